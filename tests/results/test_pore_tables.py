"""The per-pore table, summary, overlay and plots of a real micrograph, read back with
pandas and checked against scikit-image's regionprops on the analysis' own mask.

usage: test_pore_tables.py PORE_PROBE KELVO_PLOT KELVO_BATCH   (KELVO_REAL_IMAGES: the micrographs)
"""
import glob
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import cv2
import numpy as np
import pandas as pd
from skimage import measure, morphology

PROBE, PLOTTER, BATCH = sys.argv[1], sys.argv[2], sys.argv[3]
REAL = os.environ.get("KELVO_REAL_IMAGES", "")
CALIBRATION = 258  # pixels per 100 µm
UM = 100.0 / CALIBRATION  # micrometres per pixel
# A folder and a name that a CSV writer must quote or keep as UTF-8.
AWKWARD = os.path.join('próby, "łódź"', 'żółw, "kot" 1.tif')

COLUMNS = ["image", "pore", "x_px", "y_px", "x_um", "y_um", "area_px", "area_um2", "ecd_um",
           "perimeter_um", "circularity", "feret_max_um", "feret_min_um", "aspect_ratio",
           "solidity", "mean_grey", "volume", "class", "touches_edge"]


def picture(path):
    """A real micrograph of the repository's test data."""
    source = os.path.join(REAL, "test_pore1.bmp")
    image = cv2.imread(source, cv2.IMREAD_GRAYSCALE)
    assert image is not None, "no real micrograph at " + source
    os.makedirs(os.path.dirname(path), exist_ok=True)
    assert cv2.imwrite(path, image)


def min_width(points):
    """Narrowest caliper width of a point set, by brute force over fine directions."""
    best = math.inf
    for angle in np.linspace(0.0, math.pi, 3600, endpoint=False):
        proj = points @ np.array([math.cos(angle), math.sin(angle)])
        best = min(best, proj.max() - proj.min())
    return best


class PoreTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kelvo-pores-")
        cls.image = os.path.join(cls.dir, AWKWARD)
        picture(cls.image)
        out = subprocess.run([PROBE, cls.image, cls.dir, PLOTTER, "2", "1", str(CALIBRATION)],
                             capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        cls.name = out.stdout.strip()
        cls.out = os.path.join(cls.dir, "OutFiles")
        cls.table = pd.read_csv(os.path.join(cls.out, "Pores", cls.name + ".csv"))
        cls.summary = pd.read_csv(os.path.join(cls.out, "Summary.csv"))
        last = os.path.join(cls.out, "LastRun")
        cls.mask = cv2.imread(os.path.join(last, "LastExtractWhite.png"), cv2.IMREAD_GRAYSCALE) > 0
        cls.grey = cv2.imread(os.path.join(last, "LastEnhance.png"), cv2.IMREAD_GRAYSCALE)
        with open(os.path.join(last, "LastAllSorted.txt"), encoding="ascii") as f:
            cls.pore_list = [tuple(float(v) for v in line.split()[1:]) for line in f]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_table_names_the_image_and_follows_the_pore_list(self):
        self.assertEqual(self.name, 'żółw, "kot" 1')
        self.assertEqual(list(self.table.columns), COLUMNS)
        self.assertGreater(len(self.table), 300)
        self.assertTrue((self.table["image"] == self.image).all())
        self.assertEqual(list(self.table["pore"]), list(range(1, len(self.table) + 1)))
        self.assertEqual(list(zip(self.table["area_px"], self.table["volume"])), self.pore_list)
        self.assertTrue(self.table["class"].between(1, 8).all())
        self.assertEqual(self.table["touches_edge"].dtype, bool)
        self.assertTrue((self.table["circularity"].dropna() <= 1.0).all())

    def test_shapes_agree_with_scikit_image(self):
        labels = measure.label(self.mask, connectivity=2)
        regions = {}
        for r in measure.regionprops(labels):
            coords = r.coords
            greys = self.grey[coords[:, 0], coords[:, 1]].astype(np.int64)
            volume = float(len(greys) if greys.max() == 0 else (256 - greys).sum())
            regions.setdefault((float(r.area), volume), []).append(r)
        self.assertEqual(sum(len(v) for v in regions.values()), len(self.table))

        checked_min = 0
        for row in self.table.itertuples():
            candidates = regions[(row.area_px, row.volume)]
            r = min(candidates, key=lambda c: math.hypot(c.centroid[1] - row.x_px, c.centroid[0] - row.y_px))
            self.assertAlmostEqual(r.centroid[1], row.x_px, delta=1e-6)
            self.assertAlmostEqual(r.centroid[0], row.y_px, delta=1e-6)
            self.assertAlmostEqual(r.centroid[1] * UM, row.x_um, delta=1e-6)
            self.assertAlmostEqual(r.equivalent_diameter * UM, row.ecd_um, delta=1e-6)
            # The shape columns are ImageJ's, over pixel corners (test_imagej_measures.py).
            self.assertTrue(0 < row.solidity <= 1)
            self.assertAlmostEqual(r.feret_diameter_max * UM, row.feret_max_um, delta=UM)
            self.assertAlmostEqual(r.area * UM * UM, row.area_um2, delta=1e-9)
            if checked_min < 200:  # the brute force is slow; the first pores suffice
                hull = morphology.convex_hull_image(r.image)
                edge = np.vstack(measure.find_contours(np.pad(hull, 1), 0.5))
                self.assertAlmostEqual(min_width(edge) * UM, row.feret_min_um, delta=UM)
                checked_min += 1
        self.assertTrue((self.table["feret_min_um"] <= self.table["feret_max_um"] + 1e-12).all())

    def test_mean_grey_and_edges(self):
        labels = measure.label(self.mask, connectivity=2)
        for r in measure.regionprops(labels, intensity_image=self.grey)[:300]:
            rows = self.table[(self.table["area_px"] == r.area)
                              & ((self.table["x_px"] - r.centroid[1]).abs() < 1e-6)
                              & ((self.table["y_px"] - r.centroid[0]).abs() < 1e-6)]
            self.assertEqual(len(rows), 1)
            row = rows.iloc[0]
            self.assertAlmostEqual(r.mean_intensity, row["mean_grey"], delta=1e-9)
            # The segmentation clears the outermost rows and columns: a pore next to them
            # reaches the border.
            r0, c0, r1, c1 = r.bbox
            self.assertEqual(bool(row["touches_edge"]), r0 <= 1 or c0 <= 1 or r1 >= 949 or c1 >= 1279)

    def test_summary_row(self):
        self.assertEqual(len(self.summary), 1)
        s = self.summary.iloc[0]
        self.assertEqual(s["image"], self.image)
        self.assertEqual(s["run_id"], "probe")
        self.assertEqual(s["pores"], len(self.table))
        analysed = 1280 * 950 * UM * UM
        self.assertAlmostEqual(s["analysed_area_um2"], analysed, delta=1e-6)
        self.assertAlmostEqual(s["porosity_pct"], self.table["area_px"].sum() / (1280 * 950) * 100, delta=1e-9)
        self.assertAlmostEqual(s["density_per_100um2"], len(self.table) / analysed * 100, delta=1e-9)
        self.assertAlmostEqual(s["ecd_mean_um"], self.table["ecd_um"].mean(), delta=1e-9)
        self.assertAlmostEqual(s["ecd_median_um"], self.table["ecd_um"].median(), delta=1e-9)
        self.assertAlmostEqual(s["ecd_sd_um"], self.table["ecd_um"].std(), delta=1e-9)
        ordered = self.table.sort_values("ecd_um", kind="stable")
        share = ordered["area_px"].cumsum() / ordered["area_px"].sum()
        for column, p in (("ecd_d10_um", 0.1), ("ecd_d50_um", 0.5), ("ecd_d90_um", 0.9)):
            self.assertAlmostEqual(s[column], ordered["ecd_um"][share >= p - 1e-12].iloc[0], delta=1e-12)
        self.assertEqual(s["calibration_px_per_100um"], CALIBRATION)
        self.assertEqual(s["calibration_source"], "settings")

    def test_overlay_and_plots(self):
        pores = os.path.join(self.out, "Pores")
        overlay = cv2.imread(os.path.join(pores, self.name + "-overlay.png"), cv2.IMREAD_UNCHANGED)
        self.assertEqual(overlay.shape, (980, 1280, 3))
        # The outlines are coloured: the picture is no longer grey.
        self.assertGreater(np.count_nonzero((overlay[..., 0] != overlay[..., 1])[:950]), 1000)
        for base in (self.name + "-distribution", "_Batch-probe-distribution"):
            png = cv2.imread(os.path.join(pores, base + ".png"))
            self.assertEqual(png.shape[:2], (800, 1200))
            svg = ET.parse(os.path.join(pores, base + ".svg")).getroot()
            self.assertTrue(svg.tag.endswith("svg"))
            text = "".join(svg.itertext())
            self.assertIn("Equivalent circular diameter (µm)", text)
            self.assertIn("Cumulative area fraction (%)", text)
        self.assertIn(os.path.basename(self.image), "".join(ET.parse(
            os.path.join(pores, self.name + "-distribution.svg")).getroot().itertext()))


def plot_block(title, base, ecd, area, kind=0):
    """One plot as the runs hand it to kelvo-plot (PlotRequest.h): "KPLT", the length of the
    rest, the kind, title and base, and the two lists of doubles, little-endian."""
    def text(s):
        b = s.encode("utf-8")
        return struct.pack("<I", len(b)) + b

    def numbers(values):
        return struct.pack("<Q", len(values)) + struct.pack("<%dd" % len(values), *values)

    body = bytes([kind]) + text(title) + text(base) + numbers(ecd) + numbers(area)
    return b"KPLT" + struct.pack("<Q", len(body)) + body


class PlotterPipe(unittest.TestCase):
    """kelvo-plot fed over its standard input, as a run feeds it: a bad plot is named and
    the plots around it are still drawn."""

    def test_bad_plot_between_good_ones(self):
        with tempfile.TemporaryDirectory(prefix="kelvo-plot-pipe-") as tmp:
            def block(name):
                return plot_block(name, os.path.join(tmp, name), [1.5, 2.0, 7.25], [1.8, 3.1, 41.3])
            blocks = [block("first"), plot_block("", "x", [1], []),
                      plot_block("t", "y", [1], [1], kind=9), block("second")]
            run = subprocess.run([PLOTTER, "-"], input=b"".join(blocks), capture_output=True,
                                 env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            stderr = run.stderr.decode("utf-8", "replace")
            self.assertEqual(run.returncode, 1, stderr)
            self.assertIn("differ in length", stderr)
            self.assertIn("plot request:", stderr)
            for name in ("first", "second"):
                self.assertEqual(cv2.imread(os.path.join(tmp, name + ".png")).shape[:2], (800, 1200))
                self.assertIn(name, "".join(ET.parse(os.path.join(tmp, name + ".svg")).getroot().itertext()))
            # The cumulative axis in quarters: 0, 25, 50, 75, 100 (not 0, 24, 49, 74, 99).
            texts = [t.strip() for t in ET.parse(os.path.join(tmp, "first.svg")).getroot().itertext()]
            for tick in ("0", "25", "50", "75", "100"):
                self.assertIn(tick, texts)
            for tick in ("24", "49", "74", "99"):
                self.assertNotIn(tick, texts)
            # Nothing sent: nothing drawn, and no failure.
            empty = subprocess.run([PLOTTER, "-"], input=b"", capture_output=True,
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(empty.returncode, 0, empty.stderr)


    def test_title_with_markup_characters_gives_well_formed_svg(self):
        title = 'Pore size distribution: a&b <c> "d" ]]>.tif'
        with tempfile.TemporaryDirectory(prefix="kelvo-plot-title-") as tmp:
            block = plot_block(title[len("Pore size distribution: "):], os.path.join(tmp, "awkward"), [1.5], [2.0])
            run = subprocess.run([PLOTTER, "-"], input=block, capture_output=True,
                                 env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(run.returncode, 0, run.stderr)
            svg = ET.parse(os.path.join(tmp, "awkward.svg")).getroot()
            self.assertEqual(svg.find("{http://www.w3.org/2000/svg}title").text, title)


class BatchResults(unittest.TestCase):
    """kelvo-batch over a folder: every image's files, one summary row each, one run record."""

    def test_batch_over_an_awkward_folder(self):
        with tempfile.TemporaryDirectory(prefix="kelvo-batch-pores-") as tmp:
            folder = os.path.join(tmp, 'próby, "łódź"')
            for name in ("a 1.tif", 'b, "c".tif'):
                picture(os.path.join(folder, name))
            small = np.full((480, 640), 120, np.uint8)
            assert cv2.imwrite(os.path.join(folder, "small.tif"), small)
            ini = os.path.join(tmp, "k.ini")
            with open(ini, "w") as f:
                f.write("[SizeCalib]\n100um=%d\n[Basic]\nImageType=2\n" % CALIBRATION)
            out = os.path.join(tmp, "out")
            run = subprocess.run([BATCH, "--ini", ini, "--jobs", "2", "--out", out, folder],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1, run.stderr)  # small.tif is left out
            files = os.path.join(out, "OutFiles")
            records = glob.glob(os.path.join(files, "Runs", "*.json"))
            self.assertEqual(len(records), 1)
            with open(records[0], encoding="utf-8") as f:
                record = json.load(f)
            run_id = record["run_id"]
            self.assertIn("; run " + run_id, run.stderr)
            self.assertEqual(set(record), {"run_id", "version", "started", "finished", "settings", "images"})
            self.assertEqual(record["settings"]["class_limits_um2"], [3, 8, 20, 80, 100, 150, 300])
            self.assertEqual(record["settings"]["image_type"], 2)
            images = record["images"]
            self.assertEqual([i["outcome"] for i in images], ["done", "done", "refused"])
            self.assertIn("640", images[2]["reason"])
            for image in images:
                with open(image["path"], "rb") as f:
                    self.assertEqual(image["sha256"], hashlib.sha256(f.read()).hexdigest())
            self.assertEqual((images[2]["width"], images[2]["height"]), (640, 480))

            summary = pd.read_csv(os.path.join(files, "Summary.csv"))
            self.assertEqual(list(summary["image"]), [images[0]["path"], images[1]["path"]])
            self.assertTrue((summary["run_id"] == run_id).all())
            pores = os.path.join(files, "Pores")
            for stem, row in zip(("a 1", 'b, "c"'), summary.itertuples()):
                table = pd.read_csv(os.path.join(pores, stem + ".csv"))
                self.assertEqual(len(table), row.pores)
                self.assertTrue((table["image"] == row.image).all())
                self.assertAlmostEqual(table["area_um2"].sum(), row.total_pore_area_um2, delta=1e-6)
                for suffix in ("-overlay.png", "-distribution.png", "-distribution.svg"):
                    self.assertTrue(os.path.exists(os.path.join(pores, stem + suffix)), stem + suffix)
            for ext in (".png", ".svg"):
                self.assertTrue(os.path.exists(os.path.join(pores, "_Batch-%s-distribution%s" % (run_id, ext))))
            self.assertFalse(os.path.exists(os.path.join(pores, "small.csv")))
            # The last image's table follows the last run's per-pore list.
            with open(os.path.join(files, "LastRun", "LastAllSorted.txt"), encoding="ascii") as f:
                pore_list = [tuple(float(v) for v in line.split()[1:]) for line in f]
            last = pd.read_csv(os.path.join(pores, 'b, "c".csv'))
            self.assertEqual(list(zip(last["area_px"], last["volume"])), pore_list)
            pdf = glob.glob(os.path.join(files, "Reports", "BatchRun", "*.pdf"))
            text = subprocess.run(["pdftotext", pdf[0], "-"], capture_output=True, text=True).stdout
            self.assertIn("Run id: " + run_id, text)




class TouchesEdge(unittest.TestCase):
    """touches_edge in kelvo-batch's tables: a pore reaching the row above a data bar that is
    left out touches the analysed area's border; pores inside it do not."""

    def test_pore_above_the_data_bar(self):
        with tempfile.TemporaryDirectory(prefix="kelvo-edge-") as tmp:
            rng = np.random.default_rng(30)
            image = np.clip(170 + rng.normal(0, 3, (1010, 1280)), 0, 255).astype(np.uint8)
            image[950:] = 255  # the data bar: white, with black text
            cv2.putText(image, "20 kV  x300  50 um", (20, 990), cv2.FONT_HERSHEY_SIMPLEX, 1.0, 0, 2)
            pores = {"above the bar": (300, 890, 70, 60), "inside": (600, 400, 70, 60),
                     "near the bar": (900, 860, 70, 60), "at the left": (0, 300, 70, 60)}
            for x, y, w, h in pores.values():
                image[y:y + h, x:x + w] = 20
            folder = os.path.join(tmp, "in")
            os.makedirs(folder)
            assert cv2.imwrite(os.path.join(folder, "bar.tif"), image)
            ini = os.path.join(tmp, "k.ini")
            with open(ini, "w") as f:
                f.write("[SizeCalib]\n100um=%d\n[Basic]\nImageType=1\n" % CALIBRATION)
            out = os.path.join(tmp, "out")
            run = subprocess.run([BATCH, "--ini", ini, "--data-bar", "60", "--out", out, folder],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            table = pd.read_csv(os.path.join(out, "OutFiles", "Pores", "bar.csv"))
            for name, (x, y, w, h) in pores.items():
                inside = table[(table["x_px"] > x) & (table["x_px"] < x + w) & (table["y_px"] > y) & (table["y_px"] < y + h)
                               & (table["area_px"] > 1000)]
                self.assertEqual(len(inside), 1, name)
                self.assertEqual(bool(inside.iloc[0]["touches_edge"]), name in ("above the bar", "at the left"), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
