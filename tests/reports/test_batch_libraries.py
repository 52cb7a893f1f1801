"""kelvo-batch runs without a window library: neither linked (ldd) nor loaded during a run.

Usage: test_batch_libraries.py KELVO_BATCH
"""
import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

BATCH = sys.argv.pop(1)
# Window libraries: Qt Widgets and OpenGL, highgui, the relief viewer, the library's window half.
WINDOW_LIBRARIES = ("libQt5Widgets", "libQt5OpenGL", "libopencv_highgui", "libKelvo3dView",
                    "libKelvoLibraryWindows")
# What a run must not load either. Qt Widgets is left out here: Qt's own SVG image plugin
# links it, and Qt loads its image plugins when the first picture is read.
RUN_WINDOW_LIBRARIES = ("libQt5OpenGL", "libopencv_highgui", "libKelvo3dView", "libKelvoLibraryWindows")


def membrane(path):
    rng = np.random.default_rng(7)
    img = np.full((950, 1280), 200, np.uint8)
    for _ in range(150):
        x, y = int(rng.integers(20, 1260)), int(rng.integers(20, 930))
        cv2.circle(img, (x, y), int(rng.integers(3, 12)), 40, -1)
    cv2.imwrite(path, img)


class BatchLibraries(unittest.TestCase):
    def test_no_window_library_is_linked(self):
        linked = subprocess.run(["ldd", BATCH], capture_output=True, text=True, check=True).stdout
        for name in WINDOW_LIBRARIES:
            self.assertNotIn(name, linked)

    def test_a_run_loads_no_window_library(self):
        with tempfile.TemporaryDirectory() as tmp:
            images = os.path.join(tmp, "images")
            os.mkdir(images)
            membrane(os.path.join(images, "a.tif"))
            env = dict(os.environ, LD_DEBUG="files")
            run = subprocess.run([BATCH, "--jobs", "1", "--out", os.path.join(tmp, "out"), images],
                                 capture_output=True, text=True, env=env)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            self.assertIn("calling init:", run.stderr)  # the loader's trace is there
            loaded = {line.split("file=", 1)[1].split()[0] for line in run.stderr.splitlines() if "file=" in line}
            for name in RUN_WINDOW_LIBRARIES:
                self.assertEqual([f for f in loaded if name in f], [], name)
            self.assertTrue(os.path.exists(os.path.join(tmp, "out", "OutFiles", "_AreaFreq%.txt")))


if __name__ == "__main__":
    unittest.main()
