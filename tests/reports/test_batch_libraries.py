"""kelvo-batch runs without a window library: neither linked (ldd) nor loaded during a run.

It has no Qt Gui either, and so no libGL: the pictures microscopes write are decoded by the
workflow itself; Qt's image plugins come in as the module kelvo-picture-qt.so only for other
kinds. (libGLX.so.0 stays in ldd: Debian's OpenCV core library links it.)

Usage: test_batch_libraries.py KELVO_BATCH
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np
from PIL import Image

BATCH = sys.argv.pop(1)
# Window libraries: Qt Widgets and OpenGL, highgui, the relief viewer, the library's window half.
WINDOW_LIBRARIES = ("libQt5Widgets", "libQt5OpenGL", "libopencv_highgui", "libKelvo3dView",
                    "libKelvoLibraryWindows")
# Qt Gui, which NEEDs libGL.so.1, and the module that brings it.
GUI_LIBRARIES = ("libQt5Gui", "libGL.so", "kelvo-picture-qt")
# What a run must not load either, also over damaged and mislabelled pictures (Qt's SVG
# image plugin, which links Qt Widgets, is not probed for them).
RUN_WINDOW_LIBRARIES = WINDOW_LIBRARIES + ("libQt5Svg", "imageformats/libqsvg")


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
        for name in WINDOW_LIBRARIES + GUI_LIBRARIES:
            self.assertNotIn(name, linked)

    def run_traced(self, tmp, images, forbidden=RUN_WINDOW_LIBRARIES):
        env = dict(os.environ, LD_DEBUG="files")
        run = subprocess.run([BATCH, "--jobs", "1", "--out", os.path.join(tmp, "out"), images],
                             capture_output=True, text=True, env=env)
        self.assertIn("calling init:", run.stderr)  # the loader's trace is there
        loaded = {line.split("file=", 1)[1].split()[0] for line in run.stderr.splitlines() if "file=" in line}
        for name in forbidden:
            self.assertEqual([f for f in loaded if name in f], [], name)
        return run

    def test_a_run_loads_no_window_library_and_no_qt_gui(self):
        with tempfile.TemporaryDirectory() as tmp:
            images = os.path.join(tmp, "images")
            os.mkdir(images)
            # The kinds microscopes write: 8-bit grey, 16-bit grey, palette and colour TIFFs,
            # and an 8-bit bitmap under the batch's suffix.
            membrane(os.path.join(images, "a.tif"))
            grey = cv2.imread(os.path.join(images, "a.tif"), cv2.IMREAD_GRAYSCALE)
            cv2.imwrite(os.path.join(images, "b_deep.tif"), grey.astype(np.uint16) * 16)
            Image.fromarray(grey).convert("P").save(os.path.join(images, "c_palette.tif"))
            cv2.imwrite(os.path.join(images, "d_colour.tif"), cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR))
            cv2.imwrite(os.path.join(images, "e_bitmap.bmp"), grey)
            os.rename(os.path.join(images, "e_bitmap.bmp"), os.path.join(images, "e_bitmap.tif"))
            run = self.run_traced(tmp, images, RUN_WINDOW_LIBRARIES + GUI_LIBRARIES)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            with open(os.path.join(tmp, "out", "OutFiles", "_AreaFreq%.txt")) as f:
                self.assertEqual(len(f.read().splitlines()), 1 + 5)

    def test_damaged_and_mislabelled_pictures_load_no_window_library(self):
        with tempfile.TemporaryDirectory() as tmp:
            images = os.path.join(tmp, "images")
            os.mkdir(images)
            membrane(os.path.join(images, "a.tif"))
            membrane(os.path.join(images, "b_png.png"))
            os.rename(os.path.join(images, "b_png.png"), os.path.join(images, "b_png.tif"))
            with open(os.path.join(images, "c_junk.tif"), "wb") as f:
                f.write(b"not a picture")
            open(os.path.join(images, "d_empty.tif"), "wb").close()
            run = self.run_traced(tmp, images)
            self.assertEqual(run.returncode, 1, run.stderr[-2000:])  # two left out
            self.assertIn('c_junk.tif": Unsupported image format', run.stderr)
            self.assertIn('d_empty.tif": Unsupported image format', run.stderr)
            with open(os.path.join(tmp, "out", "OutFiles", "_AreaFreq%.txt")) as f:
                table = f.read()
            self.assertIn("a.tif", table)
            self.assertIn("b_png.tif", table)  # read by its content, as before

    def test_other_pictures_come_through_the_qt_module_or_are_refused_with_its_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            images = os.path.join(tmp, "images")
            os.mkdir(images)
            membrane(os.path.join(images, "a.png"))  # a PNG under the batch's suffix
            os.rename(os.path.join(images, "a.png"), os.path.join(images, "a.tif"))
            run = subprocess.run([BATCH, "--jobs", "1", "--out", os.path.join(tmp, "out"), images],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr[-2000:])
            with open(os.path.join(tmp, "out", "OutFiles", "_AreaFreq%.txt")) as f:
                self.assertIn("a.tif", f.read())

            # A program folder without the module: kelvo-batch still starts and names what is
            # missing for such a picture.
            program = os.path.join(tmp, "program")
            os.mkdir(program)
            shutil.copy2(BATCH, program)
            here = os.path.dirname(os.path.abspath(BATCH))
            for name in os.listdir(here):
                if name not in ("kelvo-batch", "kelvo-picture-qt.so", "OutFiles"):
                    os.symlink(os.path.join(here, name), os.path.join(program, name))
            run = subprocess.run([os.path.join(program, "kelvo-batch"), "--jobs", "1", "--out",
                                  os.path.join(tmp, "out2"), images], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("a.tif", run.stderr)
            self.assertIn("kelvo-picture-qt.so\" could not be loaded", run.stderr)


if __name__ == "__main__":
    unittest.main()
