"""`cmake --install` into an empty prefix installs the program folder's own files only.

Files a run leaves in the build's program folder (results, the exchange picture, update
downloads) stay behind, and every installed program and library finds its libraries
through $ORIGIN alone.

Usage: test_install.py CMAKE BUILD_DIR PROGRAM_DIR
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, PROGRAM = sys.argv[1:4]
del sys.argv[1:4]

PROGRAM_FILES = ["KelvoExplorer", "KelvoRestart", "kelvo-batch", "csvcnv", "libKelvoLibrary.so",
                 "libKelvoLibraryWindows.so", "libKelvo3dView.so", "kelvo-picture-qt.so", "KelvoExplorer.ini", "update.ini",
                 "KelvoExplorer.pdf", "KelvoExplorerPL.pdf", "KelvoExplorer.svg", "KelvoExplorer.desktop"]
PROGRAM_FILES += ["RefPatterns/Pattern%02d.tif" % n for n in range(1, 16)]
OUTPUT_FOLDERS = ["OutFiles/_Raw", "OutFiles/LastRun", "OutFiles/Excel", "OutFiles/Excel/_Raw",
                  "OutFiles/Reports", "OutFiles/Reports/BatchRun", "OutFiles/Reports/SingleRun"]
# What runs leave in a program folder, under names of this test's own so that nothing
# another test uses is touched.
LEFT_BY_RUNS = ["OutFiles/_Raw/install-probe.txt", "OutFiles/Reports/SingleRun/install-probe.pdf",
                "KelvoUpdate/install-probe.ex", "install-probe.bmp"]


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def run_paths(path):
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
            if "(RUNPATH)" in line or "(RPATH)" in line]


class Install(unittest.TestCase):
    def test_an_install_after_runs_holds_the_program_files_only(self):
        planted = []
        try:
            for name in LEFT_BY_RUNS:
                path = os.path.join(PROGRAM, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("left by a run\n")
                planted.append(path)
            with tempfile.TemporaryDirectory() as tmp:
                prefix = os.path.join(tmp, "Kelvo")
                subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                               capture_output=True)
                installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                                   for d, _, files in os.walk(prefix) for f in files)
                for name in PROGRAM_FILES:
                    self.assertIn(name, installed)
                for name in installed:
                    self.assertFalse(name.startswith("OutFiles/") or name.startswith("KelvoUpdate/")
                                     or "install-probe" in name or name in ("UpdatePending", "tmp.bmp"),
                                     name)
                for folder in OUTPUT_FOLDERS:
                    self.assertTrue(os.path.isdir(os.path.join(prefix, folder)), folder)
                self.assertFalse(os.path.exists(os.path.join(prefix, "KelvoUpdate")))
                mode = stat.S_IMODE(os.stat(os.path.join(prefix, "update.ini")).st_mode)
                self.assertEqual(mode, 0o600)  # it may hold an account password

                elves = [n for n in installed if is_elf(os.path.join(prefix, n))]
                self.assertGreaterEqual(len(elves), 7)
                for name in elves:
                    # The program folder's libraries through $ORIGIN alone, from a sub-folder
                    # (the Python module's) one level up.
                    up = "/.." * name.count("/")
                    self.assertEqual(run_paths(os.path.join(prefix, name)), ["$ORIGIN" + up], name)
                # The installed tool runs on the installed libraries.
                linked = subprocess.run(["ldd", os.path.join(prefix, "kelvo-batch")], capture_output=True,
                                        text=True, check=True).stdout
                self.assertIn(os.path.join(prefix, "libKelvoLibrary.so"), linked)
                self.assertNotIn(BUILD, linked)
                usage = subprocess.run([os.path.join(prefix, "kelvo-batch"), "--help"], capture_output=True,
                                       text=True)
                self.assertEqual(usage.returncode, 0, usage.stderr)
        finally:
            for path in planted:
                os.remove(path)
            try:
                os.rmdir(os.path.join(PROGRAM, "KelvoUpdate"))
            except OSError:
                pass


if __name__ == "__main__":
    unittest.main()
