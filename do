#!/usr/bin/env bash
# KelvoExplorer's one entry script: ./do run | test | bench | deps | build | docs
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5opengl5-dev qt5-image-formats-plugins
  libopencv-dev libhpdf-dev libcurl4-openssl-dev libxlsxwriter-dev libssl-dev libtiff-dev
  libgtest-dev libbenchmark-dev fonts-dejavu-core locales
  xvfb xauth libgl1-mesa-dri poppler-utils libxml2-utils valgrind libfontconfig-dev
  python3 python3-pyftpdlib python3-openssl python3-openpyxl python3-pandas python3-opencv
  libqt5charts5-dev libqt5svg5-dev python3-skimage
  slurm-wlm munge
)
# Only the benchmarks need these: the peer they are measured against (ImageJ brings a Java
# runtime, far larger than anything the tests need), so ./do bench installs them itself.
BENCH_PACKAGES=(imagej)

BUILD_DIR=${KELVO_BUILD_DIR:-build}
JOBS=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

deps() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$BUILD_DIR" -j"$JOBS"
}

with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1200x24" "$@"; fi
}

case "${1:-}" in
  deps) deps ;;
  build) deps; build ;;
  test)
    deps; build
    with_display ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 -j"$(( JOBS < 4 ? JOBS : 4 ))" "${@:2}"
    ;;
  run)
    deps; build
    cd "$BUILD_DIR/KelvoExplorer"
    exec ./KelvoExplorer
    ;;
  bench)
    deps "${BENCH_PACKAGES[@]}"; build
    status=0
    for b in "$BUILD_DIR"/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $(basename "$b")"
      with_display "$b" || status=1
    done
    exit $status
    ;;
  docs)
    # The pictures of the README and the guides, taken from the real window; the build then
    # puts them into the guides.
    deps; build
    with_display "$BUILD_DIR/tools/docshots/kelvo-docshots" "$BUILD_DIR/KelvoExplorer" docs/images
    cmake --build "$BUILD_DIR" -j"$JOBS"
    ;;
  *)
    echo "usage: ./do run | test | bench | deps | build | docs" >&2
    exit 2
    ;;
esac
