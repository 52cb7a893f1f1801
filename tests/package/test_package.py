"""The Debian package: made by cpack from this build, free of lintian errors, and working
unpacked into a root of its own (dpkg -x): kelvo-batch, the window (offscreen) and the
Python module, each writing only into the user's folders.

usage: test_package.py BUILD_DIR"""

import csv
import glob
import gzip
import os
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = sys.argv.pop(1)


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        out = os.path.join(cls.tmp.name, "cpack")
        # A staging folder of its own, so that ./do package may run beside it.
        made = run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        assert made.returncode == 0, made.stdout + made.stderr
        (cls.deb,) = glob.glob(os.path.join(out, "kelvoexplorer_*_amd64.deb"))
        cls.root = os.path.join(cls.tmp.name, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)
        cls.program = os.path.join(cls.root, "usr/lib/kelvoexplorer")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def user_env(self, home):
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            env.pop(name, None)
        return env

    def assert_program_folder_untouched(self):
        for name in ("OutFiles", "tmp.bmp"):
            self.assertFalse(os.path.lexists(os.path.join(self.program, name)), name)

    def test_name_fields_and_lintian(self):
        self.assertRegex(os.path.basename(self.deb), r"^kelvoexplorer_\d+\.\d+\.\d+\.\d+_amd64\.deb$")
        fields = run("dpkg-deb", "--field", self.deb, "Depends").stdout
        for needed in ("libqt5core5a", "libopencv-core", "libhpdf", "python3-numpy"):
            self.assertIn(needed, fields)
        checked = run("lintian", "--tag-display-limit", "0", self.deb)
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)

    def test_layout(self):
        for path in ("usr/bin/kelvo-explorer", "usr/bin/kelvo-batch", "usr/share/applications/kelvoexplorer.desktop",
                     "usr/share/icons/hicolor/scalable/apps/kelvoexplorer.svg", "usr/share/kelvoexplorer/KelvoExplorer.pdf",
                     "usr/share/kelvoexplorer/RefPatterns/Pattern11.tif", "usr/share/man/man1/kelvo-batch.1.gz",
                     "usr/share/man/man1/csvcnv.1.gz", "usr/share/doc/kelvoexplorer/copyright",
                     "usr/lib/kelvoexplorer/installed-by-package", "usr/lib/kelvoexplorer/RefPatterns/Pattern11.tif",
                     "usr/lib/kelvoexplorer/KelvoExplorer.pdf"):
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        self.assertTrue(glob.glob(os.path.join(self.root, "usr/lib/python3/dist-packages/kelvo/_kelvo*.so")))
        # Each manual page says word for word what --help says.
        for program in ("kelvo-batch", "csvcnv"):
            with gzip.open(os.path.join(self.root, "usr/share/man/man1", program + ".1.gz"), "rt") as f:
                page = [line.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\")
                        for line in f.read().splitlines()]
            self.assertEqual(page[0].split()[:2], [".TH", program.upper()])
            usage = run(os.path.join(self.program, program), "--help")
            self.assertEqual(usage.returncode, 0)
            description = page[page.index(".SH DESCRIPTION") + 2:page.index(".SH SEE ALSO") - 1]
            self.assertEqual(usage.stdout.splitlines()[-len(description):], description)

    def test_kelvo_batch_writes_into_the_users_folder(self):
        home = os.path.join(self.tmp.name, "batch-home")
        samples = os.path.join(self.root, "usr/share/kelvoexplorer/RefPatterns")
        done = run(os.path.join(self.root, "usr/bin/kelvo-batch"), "--quiet", "--jobs", "2", samples,
                   env=self.user_env(home))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(home, ".local/share/kelvoexplorer/OutFiles/Summary.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        self.assertEqual(len(rows), 15)
        self.assert_program_folder_untouched()

    def test_window_starts_in_the_users_folders(self):
        home = os.path.join(self.tmp.name, "window-home")
        window = subprocess.Popen([os.path.join(self.root, "usr/bin/kelvo-explorer")], env=self.user_env(home),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        settings = os.path.join(home, ".config/kelvoexplorer/KelvoExplorer.ini")
        data = os.path.join(home, ".local/share/kelvoexplorer")
        try:
            # It makes the user's folders, then waits in the dialog that chooses the settings.
            until = time.monotonic() + 60
            while not os.path.exists(os.path.join(data, "kelvo-plot")) and window.poll() is None:
                self.assertLess(time.monotonic(), until, "the window made no user folders")
                time.sleep(0.1)
            time.sleep(1)
            ended = window.poll()
        finally:
            window.kill()
            said = window.communicate()[0].decode(errors="replace")
        self.assertIsNone(ended, said)
        with open(settings) as mine, open(os.path.join(self.program, "KelvoExplorer.ini")) as shipped:
            self.assertEqual(mine.read(), shipped.read())
        self.assertTrue(os.path.isdir(os.path.join(data, "OutFiles/Reports/BatchRun")))
        self.assertEqual(os.path.realpath(os.path.join(data, "RefPatterns")),
                         os.path.realpath(os.path.join(self.program, "RefPatterns")))
        self.assert_program_folder_untouched()

    def test_python_module_from_the_system_path(self):
        # Unpacked, not installed: the module's libraries and program folder are told where
        # the root holds them (installed, /usr/lib/kelvoexplorer is where they are).
        env = dict(os.environ, PYTHONPATH=os.path.join(self.root, "usr/lib/python3/dist-packages"),
                   LD_LIBRARY_PATH=self.program, KELVO_PROGRAM_DIR=self.program)
        code = ("import kelvo; r = kelvo.analyse(kelvo.PROGRAM_FOLDER + '/RefPatterns/Pattern11.tif');"
                "print(kelvo.__file__, r.summary['pores'], r.closest_pattern)")
        done = run("/usr/bin/python3", "-c", code, env=env, cwd=self.tmp.name)
        self.assertEqual(done.returncode, 0, done.stderr)
        path, pores, closest = done.stdout.split()
        self.assertTrue(path.startswith(self.root), path)
        self.assertEqual((int(pores) > 0, closest), (True, "11"))


if __name__ == "__main__":
    unittest.main()
