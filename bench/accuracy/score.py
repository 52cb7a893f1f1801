#!/usr/bin/python3
"""Scores pore masks against the generated ground truth and prints the methods side by side.

Usage: score.py SET_FOLDER [--ours NAME,NAME...] [--no-imagej]

SET_FOLDER is what kelvo-groundtruth wrote (truth.json, pictures, labels); our methods'
masks are SET_FOLDER/masks/<picture>-<NAME>.png (0 matrix, anything else pore). The peers
run here on the same pictures, with the data bar cut off as for ours:
  imagej-default   ImageJ: setAutoThreshold("Default") (dark objects), Analyze Particles
  skimage-otsu     pixels <= threshold_otsu(picture)
  skimage-local    pixels < threshold_local(picture, block_size=35, offset=10)
                   (the local Gaussian mean less 10 grey levels, scikit-image's example)

Figures per method, every pore taken with 8-connectivity:
  porosity error   |detected - true| pore share of the analysed area, percentage points,
                   the largest and the median over the pictures with pores
  F1               pores of 20 px or more; a detected pore is matched to the true pore
                   under its centroid (each true pore once); two touching pores are two
  area error       |detected - true| / true area of the matched pores, median (and the
                   largest per-picture median)
  false pores      detected pores of any size per megapixel on the pictures without pores
"""

import argparse
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import tifffile
from scipy import ndimage
from skimage.filters import threshold_local, threshold_otsu
from skimage.io import imread

EIGHT = np.ones((3, 3), int)
MIN_PORE = 20

IMAGEJ_MACRO = r"""
args = split(getArgument(), "|");
input = args[0]; output = args[1]; list = split(args[2], ",");
setBatchMode(true);
run("Set Measurements...", "area centroid redirect=None decimal=3");
for (i = 0; i < list.length; i++) {
    parts = split(list[i], ":");
    open(input + File.separator + parts[0]);
    rows = parseInt(parts[1]);
    if (rows > 0) { makeRectangle(0, 0, getWidth(), getHeight() - rows); run("Crop"); }
    run("Set Scale...", "distance=0 known=0 unit=pixel");
    setAutoThreshold("Default");
    run("Analyze Particles...", "size=0-Infinity display clear");
    saveAs("Results", output + File.separator + parts[0] + ".csv");
    close("*");
}
"""


def pores_of_mask(mask):
    """(areas, centroids (y, x)) of the 8-connected objects of a boolean mask."""
    labels, n = ndimage.label(mask, structure=EIGHT)
    if n == 0:
        return np.zeros(0), np.zeros((0, 2))
    idx = np.arange(1, n + 1)
    areas = ndimage.sum_labels(np.ones_like(labels), labels, idx)
    centroids = np.array(ndimage.center_of_mass(np.ones_like(labels), labels, idx))
    return areas, centroids


def score_picture(truth_labels, areas, centroids, detected_pixels):
    """Figures of one picture from the detected pores' areas and centroids."""
    h, w = truth_labels.shape
    n_true = int(truth_labels.max())
    true_area = np.bincount(truth_labels.ravel(), minlength=n_true + 1).astype(float)
    true_big = true_area >= MIN_PORE
    true_big[0] = False
    matched = np.zeros(n_true + 1, bool)
    tp = fp = 0
    errors = []
    for a, (cy, cx) in zip(areas, centroids):
        if a < MIN_PORE:
            continue
        y, x = int(round(cy)), int(round(cx))
        t = int(truth_labels[min(max(y, 0), h - 1), min(max(x, 0), w - 1)])
        if t > 0 and not true_big[t]:
            continue  # a true pore below the size taken: neither right nor wrong
        if t > 0 and not matched[t]:
            matched[t] = True
            tp += 1
            errors.append(abs(a - true_area[t]) / true_area[t])
        else:
            fp += 1
    fn = int(true_big.sum()) - tp
    f1 = 2 * tp / (2 * tp + fp + fn) if (2 * tp + fp + fn) else 1.0
    porosity_true = 100.0 * float((truth_labels > 0).sum()) / (h * w)
    porosity = 100.0 * detected_pixels / (h * w)
    return {"porosity_error": abs(porosity - porosity_true), "f1": f1, "errors": errors,
            "pores": len(areas), "tp": tp, "fp": fp, "fn": fn}


def run_imagej(folder, entries):
    out = tempfile.mkdtemp(prefix="kelvo-accuracy-imagej-")
    macro = os.path.join(out, "accuracy.ijm")
    with open(macro, "w") as f:
        f.write(IMAGEJ_MACRO)
    listing = ",".join("%s:%d" % (e["picture"], e["bar_rows"]) for e in entries)
    cmd = ["java", "-Xmx2g", "-cp", "/usr/share/java/ij.jar", "ij.ImageJ", "-batch", macro,
           "%s|%s|%s" % (folder, out, listing)]
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a"] + cmd
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
    results = {}
    for e in entries:
        path = os.path.join(out, e["picture"] + ".csv")
        if not os.path.exists(path):
            results[e["picture"]] = None
            continue
        areas, cents = [], []
        with open(path, newline="") as f:
            for row in csv.DictReader(f):
                areas.append(float(row["Area"]))
                # ImageJ's centroid is in pixel corners: the first pixel's centre is 0.5
                cents.append((float(row["Y"]) - 0.5, float(row["X"]) - 0.5))
        results[e["picture"]] = (np.array(areas), np.array(cents).reshape(-1, 2), float(sum(areas)))
    shutil.rmtree(out, ignore_errors=True)
    return results


def summarise(name, per_picture, empty_pictures):
    with_pores = [s for s in per_picture if s["kind"] == "pores"]
    empty = [s for s in per_picture if s["kind"] == "empty"]
    pe = [s["porosity_error"] for s in with_pores]
    f1 = [s["f1"] for s in with_pores]
    errors = [e for s in with_pores for e in s["errors"]]
    per_median = [float(np.median(s["errors"])) for s in with_pores if s["errors"]]
    false = sum(s["pores"] for s in empty)
    mp = sum(s["megapixels"] for s in empty)
    return {
        "method": name,
        "porosity_max": max(pe) if pe else float("nan"),
        "porosity_median": float(np.median(pe)) if pe else float("nan"),
        "f1_min": min(f1) if f1 else float("nan"),
        "f1_median": float(np.median(f1)) if f1 else float("nan"),
        "area_median": 100 * float(np.median(errors)) if errors else float("nan"),
        "area_worst": 100 * max(per_median) if per_median else float("nan"),
        "false_per_mp": false / mp if mp else float("nan"),
    }


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--ours", default="")
    ap.add_argument("--no-imagej", action="store_true")
    ap.add_argument("--per-picture", action="store_true", help="also print every picture's figures")
    args = ap.parse_args(argv)
    with open(os.path.join(args.folder, "truth.json")) as f:
        entries = json.load(f)["pictures"]

    truths, pictures = {}, {}
    for e in entries:
        labels = tifffile.imread(os.path.join(args.folder, e["labels"])).astype(np.int64)
        picture = imread(os.path.join(args.folder, e["picture"]))
        rows = picture.shape[0] - e["bar_rows"]
        truths[e["picture"]] = labels[:rows]
        pictures[e["picture"]] = picture[:rows]

    methods = [m for m in args.ours.split(",") if m]
    peers = ["skimage-otsu", "skimage-local"] + ([] if args.no_imagej else ["imagej-default"])
    imagej = run_imagej(os.path.abspath(args.folder), entries) if not args.no_imagej else {}

    # The pictures of a plain matrix and the harder looks (relief, foams, faint and lobed
    # pores) are summed up apart, so that the first keep their figures as the set grows.
    groups = sorted({e.get("group", "plain") for e in entries}, key=lambda g: g != "plain")
    rows = []
    detail = []
    for name in methods + peers:
        per_picture = []
        for e in entries:
            truth = truths[e["picture"]]
            stem = os.path.splitext(e["picture"])[0]
            if name in methods:
                mask = imread(os.path.join(args.folder, "masks", "%s-%s.png" % (stem, name))) > 0
                areas, cents = pores_of_mask(mask)
                pixels = float(mask.sum())
            elif name == "skimage-otsu":
                pic = pictures[e["picture"]]
                mask = pic <= threshold_otsu(pic)
                areas, cents = pores_of_mask(mask)
                pixels = float(mask.sum())
            elif name == "skimage-local":
                pic = pictures[e["picture"]]
                mask = pic < threshold_local(pic, block_size=35, offset=10)
                areas, cents = pores_of_mask(mask)
                pixels = float(mask.sum())
            else:
                got = imagej.get(e["picture"])
                if got is None:
                    print("ImageJ gave no results for %s" % e["picture"], file=sys.stderr)
                    break
                areas, cents, pixels = got
            s = score_picture(truth, areas, cents, pixels)
            s["kind"] = "pores" if truth.max() > 0 else "empty"
            s["megapixels"] = truth.size / 1e6
            s["picture"] = stem
            s["group"] = e.get("group", "plain")
            per_picture.append(s)
            detail.append((name, s))
        else:
            for group in groups:
                rows.append((group, summarise(name, [s for s in per_picture if s["group"] == group], None)))

    for group in groups:
        among = [e for e in entries if e.get("group", "plain") == group]
        print("Accuracy on %d generated pictures of the %s looks (%d without pores), pores of %d px or more:" %
              (len(among), group, sum(1 for e in among if e["pores"] == 0), MIN_PORE))
        print("  %-16s %17s %16s %18s %12s" % ("method", "porosity err pp", "F1", "area err %", "false/MP"))
        print("  %-16s %8s %8s %8s %8s %9s %8s %12s" % ("", "max", "median", "min", "median", "median", "worst",
                                                        "no pores"))
        for g, r in rows:
            if g != group:
                continue
            print("  %-16s %8.2f %8.2f %8.3f %8.3f %9.2f %8.2f %12.1f" % (
                r["method"], r["porosity_max"], r["porosity_median"], r["f1_min"], r["f1_median"], r["area_median"],
                r["area_worst"], r["false_per_mp"]))
        print()
    if args.per_picture:
        print("\nPer picture (porosity error pp, F1, tp/fp/fn, median area error %, pores):")
        for name, s in detail:
            med = 100 * float(np.median(s["errors"])) if s["errors"] else float("nan")
            print("  %-16s %-22s %6.2f %6.3f %4d/%4d/%4d %7.2f %6d" % (name, s["picture"], s["porosity_error"], s["f1"],
                                                                   s["tp"], s["fp"], s["fn"], med, s["pores"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
