"""The per-pore shape columns against ImageJ's Analyze Particles (Debian's imagej) on the same
masks: hand-made ones (a single pixel, diagonal lines, discs, rings with a pore in the hole,
pores cut by the border, ragged blobs) and the pore masks that the analysis itself made of real
micrographs. Every value must equal ImageJ's at the 9 decimals it prints.

usage: test_imagej_measures.py PORE_PROBE KELVO_PLOT   (KELVO_REAL_IMAGES: the micrographs)
"""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np
import pandas as pd

PROBE, PLOTTER = sys.argv[1], sys.argv[2]
REAL = os.environ.get("KELVO_REAL_IMAGES", "")
JAR = "/usr/share/java/ij.jar"
MACRO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "imagej_measures.ijm")
CALIBRATION = 258  # pixels per 100 µm
# Our column, ImageJ's column.
COLUMNS = [("area_um2", "Area"), ("perimeter_um", "Perim."), ("circularity", "Circ."),
           ("feret_max_um", "Feret"), ("feret_min_um", "MinFeret"), ("aspect_ratio", None),
           ("solidity", "Solidity")]


def synthetic_masks():
    """name -> 0/255 mask."""
    masks = {}
    m = np.zeros((60, 80), np.uint8)
    m[30, 40] = 255
    masks["pixel"] = m

    m = np.zeros((120, 160), np.uint8)
    for k, (a, b) in enumerate([((5, 5), (40, 40)), ((60, 5), (20, 45)), ((70, 10), (150, 30)),
                                ((10, 60), (30, 110)), ((50, 60), (51, 110)), ((80, 110), (140, 60))]):
        cv2.line(m, a, b, 255, 1, cv2.LINE_8)
    for i in range(6):  # a chain of pixels meeting at corners only
        m[100 + (i % 2), 100 + i] = 255
    masks["diagonals"] = m

    m = np.zeros((200, 300), np.uint8)
    x = 10
    for r in range(1, 16):
        cv2.circle(m, (x + r, 30 + (r % 3)), r, 255, -1)
        x += 2 * r + 4
        if x > 260:
            x = 10
    for k, angle in enumerate(range(0, 180, 20)):
        cv2.ellipse(m, (20 + 30 * k, 150), (12, 4), angle, 0, 360, 255, -1)
    masks["discs"] = m

    m = np.zeros((120, 200), np.uint8)
    cv2.circle(m, (30, 30), 20, 255, 4)
    m[40:100, 60:120] = 255
    m[50:90, 70:110] = 0
    m[62:78, 82:98] = 255  # a pore inside the hole of another
    cv2.circle(m, (160, 60), 25, 255, -1)
    cv2.circle(m, (160, 60), 8, 0, -1)
    m[56:64, 156:164] = 255
    masks["rings"] = m

    m = np.zeros((100, 140), np.uint8)
    m[0:10, 0:12] = 255             # corner
    m[40:55, 0:6] = 255             # left
    m[0:4, 60:90] = 255             # top
    cv2.circle(m, (139, 50), 12, 255, -1)  # right
    cv2.circle(m, (70, 99), 9, 255, -1)    # bottom
    m[99, 130:140] = 255           # the last row and column
    m[60:100, 139] = 255
    masks["border"] = m

    rng = np.random.default_rng(27)
    m = np.zeros((300, 400), np.uint8)
    for _ in range(220):
        c = (int(rng.integers(-5, 405)), int(rng.integers(-5, 305)))
        kind = rng.integers(0, 4)
        if kind == 0:
            cv2.circle(m, c, int(rng.integers(1, 12)), 255, -1)
        elif kind == 1:
            cv2.circle(m, c, int(rng.integers(3, 12)), 255, 1)
        elif kind == 2:
            cv2.line(m, c, (c[0] + int(rng.integers(-20, 20)), c[1] + int(rng.integers(-20, 20))), 255, 1)
        else:
            cv2.ellipse(m, c, (int(rng.integers(1, 14)), int(rng.integers(1, 6))), float(rng.integers(0, 180)),
                        0, 360, 255, -1)
    m[rng.integers(0, 256, m.shape) < 50] = 0  # ragged edges, holes, splinters
    masks["ragged"] = m
    return masks


def read_imagej(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def same(ours, theirs):
    """Equal at the 9 decimals ImageJ prints."""
    return "%.9f" % ours == "%.9f" % theirs


class ImageJAgreement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelvo-imagej-")
        masks, tables = {}, {}
        mask_dir = os.path.join(cls.dir, "masks")
        os.makedirs(mask_dir)
        for name, m in synthetic_masks().items():
            path = os.path.join(mask_dir, name + ".png")
            assert cv2.imwrite(path, m)
            masks[name] = path
            tables[name] = os.path.join(mask_dir, name + ".csv")
        run = subprocess.run([PROBE, "--masks", mask_dir, str(CALIBRATION)] + list(masks.values()),
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr

        # The analysis' own masks of real micrographs (or, without them, of a made-up picture),
        # with the per-pore tables the workflow wrote for them.
        pictures = [os.path.join(REAL, n) for n in ("test_pore1.bmp", "test_pore2.bmp")]
        pictures = [p for p in pictures if os.path.exists(p)] or [cls.made_up_picture()]
        for k, (picture, image_type, appearance) in enumerate(
                [(p, t, a) for p in pictures for t, a in ((1, 2), (2, 1))]):
            out = os.path.join(cls.dir, "real%d" % k)
            run = subprocess.run([PROBE, picture, out, PLOTTER, str(image_type), str(appearance), str(CALIBRATION)],
                                 capture_output=True, text=True)
            assert run.returncode == 0, run.stderr
            name = "%s-type%d" % (os.path.basename(picture), image_type)
            masks[name] = os.path.join(out, "OutFiles", "LastRun", "LastExtractWhite.png")
            tables[name] = os.path.join(out, "OutFiles", "Pores", run.stdout.strip() + ".csv")

        # One ImageJ for all masks.
        jobs = os.path.join(cls.dir, "jobs.txt")
        results = {name: os.path.join(cls.dir, name + ".imagej.csv") for name in masks}
        with open(jobs, "w") as f:
            for name, path in masks.items():
                f.write("%s|%s\n" % (path, results[name]))
        run = subprocess.run(["java", "-Xmx1g", "-cp", JAR, "ij.ImageJ", "-batch", MACRO,
                              "%s|%d" % (jobs, CALIBRATION)], capture_output=True, text=True, timeout=300)
        missing = [n for n, p in results.items() if not os.path.exists(p)]
        assert not missing, "ImageJ wrote no results for %s (it needs a display):\n%s%s" % (
            missing, run.stdout, run.stderr)
        cls.masks, cls.tables, cls.results = masks, tables, results

    @classmethod
    def made_up_picture(cls):
        rng = np.random.default_rng(20)
        image = np.full((950, 1280), 170, np.uint8)
        for _ in range(700):
            cv2.circle(image, (int(rng.integers(0, 1280)), int(rng.integers(0, 950))),
                       int(rng.integers(2, 14)), int(rng.integers(0, 40)), -1)
        path = os.path.join(cls.dir, "made-up.tif")
        assert cv2.imwrite(path, image)
        return path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_every_column_equals_imagej(self):
        equal = {c: 0 for c, _ in COLUMNS}
        total = 0
        failures = []
        for name, mask_path in self.masks.items():
            mask = cv2.imread(mask_path, cv2.IMREAD_GRAYSCALE) > 0
            count, labels, stats, centroids = cv2.connectedComponentsWithStats(mask.astype(np.uint8), connectivity=8)
            ours = pd.read_csv(self.tables[name])
            theirs = read_imagej(self.results[name])
            self.assertEqual(len(theirs), count - 1, name)
            self.assertEqual(len(ours), count - 1, name)
            # Our rows by label: a pore's pixel count and centroid name its label.
            by_area = {}
            for label in range(1, count):
                by_area.setdefault(int(stats[label, cv2.CC_STAT_AREA]), []).append(label)
            row_of = {}
            for row in ours.itertuples():
                label = min(by_area[int(row.area_px)],
                            key=lambda j: math.hypot(centroids[j][0] - row.x_px, centroids[j][1] - row.y_px))
                self.assertLess(math.hypot(centroids[label][0] - row.x_px, centroids[label][1] - row.y_px), 1e-6)
                row_of[label] = row
            self.assertEqual(len(row_of), count - 1, name)
            for ij in theirs:
                row = row_of[labels[int(ij["YStart"]), int(ij["XStart"])]]
                total += 1
                for ours_name, ij_name in COLUMNS:
                    value = getattr(row, ours_name)
                    if ij_name:
                        ok = same(value, float(ij[ij_name]))
                        wanted = ij[ij_name]
                    else:  # Feret over MinFeret, from ImageJ's printed values
                        feret, min_feret = float(ij["Feret"]), float(ij["MinFeret"])
                        wanted = feret / min_feret
                        ok = abs(value - wanted) <= 0.5e-9 * (1 + wanted) / min_feret + 1e-12
                    equal[ours_name] += ok
                    if not ok and len(failures) < 20:
                        failures.append("%s pore %d (%s,%s): %s %r, ImageJ %s" % (
                            name, row.pore, ij["XStart"], ij["YStart"], ours_name, value, wanted))
        print("pores compared with ImageJ: %d" % total)
        for c, _ in COLUMNS:
            print("  %-13s %6.2f %% equal" % (c, 100.0 * equal[c] / total))
        self.assertGreater(total, 1000)
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
