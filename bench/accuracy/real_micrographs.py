#!/usr/bin/python3
"""The real micrographs analysed whole by both segmentations, as the README shows them.

Usage: real_micrographs.py PROGRAM_FOLDER MICROGRAPHS OUT

Runs PROGRAM_FOLDER/kelvo-batch over the five micrographs of MICROGRAPHS (tests/data/micrographs;
the two bitmaps as TIFFs of the same pixels) with --whole-picture --data-bar auto
--scale-from-file and image type 2, once with --segmentation legacy and once with contrast,
writes OUT/<picture>.png (the program's overlays, legacy left, contrast right) and prints each
picture's porosity (total of _AreaCum%.txt) for both.
"""
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np

PICTURES = ["Filename.tif", "Sample.tif", "sample_1.tif", "test_pore1.bmp", "test_pore2.bmp"]


def main(program, micrographs, out):
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        images = os.path.join(work, "images")
        os.makedirs(images)
        for name in PICTURES:
            stem = os.path.splitext(name)[0]
            cv2.imwrite(os.path.join(images, stem + ".tif"),
                        cv2.imread(os.path.join(micrographs, name), cv2.IMREAD_UNCHANGED))
            if name.endswith(".tif"):  # the TIFF itself, with its scale and tags
                with open(os.path.join(micrographs, name), "rb") as src, \
                        open(os.path.join(images, name), "wb") as dst:
                    dst.write(src.read())
        ini = os.path.join(work, "k.ini")
        with open(ini, "w") as f:
            f.write("[SizeCalib]\n100um=258\n[Basic]\nImageType=2\nProfile=5\n")
        porosity = {}
        for method in ("legacy", "contrast"):
            subprocess.run([os.path.join(program, "kelvo-batch"), "--ini", ini, "--whole-picture", "--data-bar",
                            "auto", "--scale-from-file", "--segmentation", method, "--quiet", "--out",
                            os.path.join(work, method), images], check=True)
            with open(os.path.join(work, method, "OutFiles", "_AreaCum%.txt")) as f:
                for line in f.read().splitlines()[1:]:
                    fields = line.split()
                    porosity[(method, os.path.basename(fields[9]))] = fields[8]
        for name in PICTURES:
            stem = os.path.splitext(name)[0]
            sides = []
            for method in ("legacy", "contrast"):
                img = cv2.imread(os.path.join(work, method, "OutFiles", "Pores", stem + "-overlay.png"))
                sides.append(cv2.resize(img, (400, int(img.shape[0] * 400 / img.shape[1])), interpolation=cv2.INTER_AREA))
            h = max(s.shape[0] for s in sides)
            sides = [cv2.copyMakeBorder(s, 0, h - s.shape[0], 0, 0, cv2.BORDER_CONSTANT, value=(255, 255, 255))
                     for s in sides]
            both = np.hstack([sides[0], np.full((h, 8, 3), 255, np.uint8), sides[1]])
            cv2.imwrite(os.path.join(out, stem.lower().replace("_", "-") + ".png"), both,
                        [cv2.IMWRITE_PNG_COMPRESSION, 9])
            tif = stem + ".tif"
            print("%-16s legacy %6s %%   contrast %6s %%" % (name, porosity[("legacy", tif)], porosity[("contrast", tif)]))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
