#!/usr/bin/env bash
# KelvoExplorer's one entry script: ./do run | test | bench | deps | build | docs | check | style | fuzz | package
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")"

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5opengl5-dev qt5-image-formats-plugins
  libopencv-dev libhpdf-dev libcurl4-openssl-dev libxlsxwriter-dev libssl-dev libtiff-dev
  libgtest-dev libbenchmark-dev fonts-dejavu-core locales
  xvfb xauth openbox x11-utils libgl1-mesa-dri poppler-utils qpdf libxml2-utils valgrind libfontconfig-dev
  python3 python3-pyftpdlib python3-openssl python3-openpyxl python3-pandas python3-opencv
  clang libclang-rt-dev strace clang-format clang-tidy
  libqt5charts5-dev libqt5svg5-dev python3-skimage python3-pil libpng-dev libdeflate-dev
  slurm-wlm munge
  imagej
  lintian pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib nlohmann-json3-dev
)
# Only the benchmarks need these; ImageJ, the peer they are measured against, is in PACKAGES
# since a test compares the per-pore measures with its own.
BENCH_PACKAGES=()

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
  # CI: warnings are errors.
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DKELVO_WERROR="$([ -n "${CI:-}" ] && echo ON || echo OFF)"
  cmake --build "$BUILD_DIR" -j"$JOBS"
}

# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer with Debian's GCC, in
# its own build folder, running every test that needs no OpenGL. Leaks of Qt's and Mesa's own
# are suppressed by tests/sanitizer/lsan.supp; ours are not.
CHECK_DIR=${KELVO_CHECK_DIR:-build-check}
# Left out: the tests that draw with OpenGL (the 3D window, also opened by ReliefCalls), the
# Python oracle and the module kelvo, which load the library into an interpreter built without the
# sanitizers, the Debian package (made of the normal build), and
# the restarter's screen watch, whose fixed wall-clock window the sanitizers' slowdown overruns,
# and the tests run under valgrind, which cannot run a sanitized program (the sanitizers check
# the same runs for leaks here), and the batch within a memory limit that the sanitizers' own
# memory overruns.
CHECK_SKIP='^(python\.|package\.|viewer3d\.(Lifecycle|Window|Rendering|Colourings|WithoutGlIntegration)|ReliefCalls\.|reference\.|RestarterScreen\.|reportpdf\.failed_chart_leaks_nothing$|NodeShare\.test_whole_pictures)'
check() {
  local flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  mkdir -p "$CHECK_DIR"
  local keep; keep="$(realpath "$CHECK_DIR")/keep_loaded.o"
  gcc -c -O1 -o "$keep" tests/sanitizer/keep_loaded.c
  CC=gcc CXX=g++ cmake -S . -B "$CHECK_DIR" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_BENCH=OFF -DKELVO_DOCSHOTS=OFF \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $keep -Wl,--export-dynamic-symbol=dlclose" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  # The build runs its own tools (guides, patterns) under the sanitizers too.
  export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/sanitizer/ubsan.supp"
  # No GL in the windows under Xvfb: Mesa would be unloaded before the leak check, leaving
  # its allocations without a library name to suppress them by.
  export QT_XCB_GL_INTEGRATION=none
  cmake --build "$CHECK_DIR" -j"$JOBS"
  with_display ctest --test-dir "$CHECK_DIR" --output-on-failure --timeout 900 -j"$(( JOBS < 4 ? JOBS : 4 ))" \
    -E "$CHECK_SKIP" "$@"
}

# The fuzz targets of fuzz/ with libFuzzer and Debian's clang, each run for SECONDS over a
# working corpus seeded from fuzz/corpus and fuzz/regressions. A crash leaves its input in
# build-fuzz/crashes/NAME/; put it into fuzz/regressions/NAME/ with the fix, where the normal
# test run replays it. KELVO_FUZZ_SEED fixes libFuzzer's seed (CI sets it, so that a run there
# explores the same inputs, in the same order, as one that passed here); unset, every run differs.
FUZZ_DIR=${KELVO_FUZZ_DIR:-build-fuzz}
fuzz() {
  local seconds=${1:-60}
  local flags="-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
  CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -DCMAKE_BUILD_TYPE=Release -DKELVO_FUZZ=ON -DKELVO_DOCSHOTS=OFF \
    -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build "$FUZZ_DIR" -j"$JOBS" --target fuzz_targets
  local status=0 target name seeds seed=()
  [ -n "${KELVO_FUZZ_SEED:-}" ] && seed=(-seed="$KELVO_FUZZ_SEED")
  mkdir -p "$FUZZ_DIR/logs"
  for target in "$FUZZ_DIR"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    mkdir -p "$FUZZ_DIR/corpus/$name" "$FUZZ_DIR/crashes/$name"
    seeds=(fuzz/corpus/"$name")
    [ -d fuzz/regressions/"$name" ] && seeds+=(fuzz/regressions/"$name")
    echo "== fuzz_$name for ${seconds}s (log: $FUZZ_DIR/logs/$name.log)"
    if ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp" \
       QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
       -print_final_stats=1 "${seed[@]}" -artifact_prefix="$FUZZ_DIR/crashes/$name/" \
       "$FUZZ_DIR/corpus/$name" "${seeds[@]}" >"$FUZZ_DIR/logs/$name.log" 2>&1; then
      grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$FUZZ_DIR/logs/$name.log" || true
    else
      status=1
      grep -v '^TIFF' "$FUZZ_DIR/logs/$name.log" | tail -n 60
    fi
  done
  return $status
}

# The tree's style: every tracked C and C++ file as .clang-format has it, and clang-tidy's
# checks of real faults (use after move, dangling handles, sizeof mistakes, ...) on the files
# that the last commit changed (all of them with --all), warnings as errors.
TIDY_CHECKS='-*,bugprone-use-after-move,bugprone-dangling-handle,bugprone-undefined-memory-manipulation,bugprone-sizeof-expression,bugprone-infinite-loop,bugprone-string-constructor,bugprone-suspicious-memset-usage,performance-move-const-arg,clang-analyzer-core.*'
style() {
  git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
  echo "clang-format: every file as .clang-format has it"
  local files
  if [ "${1:-}" = "--all" ]; then
    files=$(git ls-files '*.cpp' | grep -v '^fuzz/' || true)
  else
    files=$(git diff --name-only --diff-filter=AM HEAD~1 -- '*.cpp' 2>/dev/null | grep -v '^fuzz/' || true)
  fi
  [ -n "$files" ] || { echo "clang-tidy: no changed C++ file"; return 0; }
  [ -f "$BUILD_DIR/compile_commands.json" ] || build
  echo "$files" | xargs -P"$JOBS" -n4 clang-tidy -p "$BUILD_DIR" --quiet --checks="$TIDY_CHECKS" --warnings-as-errors='*'
  echo "clang-tidy: $(echo "$files" | wc -l) files, no finding"
}

# An X server resets when its last client leaves, and drops a client that connects during the
# reset ("could not connect to display", Qt aborts): parallel window tests leave it without a
# client many times a run. -noreset keeps it as it is for the whole run.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$@"; fi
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
    # The pictures of the README and the guides: the build takes them from the real window
    # (kelvo-docshots under xvfb-run) and renders the guides with them; here they are kept
    # in docs/images too, where the README shows them.
    deps; build
    if [ -d "$BUILD_DIR/guides/docs/images" ]; then
      cp "$BUILD_DIR"/guides/docs/images/*.png docs/images/
    else
      with_display "$BUILD_DIR/tools/docshots/kelvo-docshots" "$BUILD_DIR/KelvoExplorer" docs/images
    fi
    ;;
  check) deps; check "${@:2}" ;;
  style) deps; style "${@:2}" ;;
  package)
    # The Debian package kelvoexplorer_<version>_amd64.deb in the build folder (packaging/).
    deps; build
    (cd "$BUILD_DIR" && cpack -G DEB)
    ;;
  fuzz) deps; fuzz "${@:2}" ;;
  *)
    echo "usage: ./do run | test | bench | deps | build | docs | check | style [--all] | fuzz [SECONDS] | package" >&2
    exit 2
    ;;
esac
