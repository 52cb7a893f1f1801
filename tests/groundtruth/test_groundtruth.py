#!/usr/bin/python3
"""The generator's labels are its picture's pores: labelled pixels are dark, the rest bright,
the counts and porosity of truth.json are those of the labels, and the scale is in the file."""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import tifffile


def main(generator):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["/usr/bin/python3", generator, "--out", out, "--small"], check=True,
                       stdout=subprocess.DEVNULL)
        truth = json.load(open(os.path.join(out, "truth.json")))["pictures"]
        assert len(truth) == 2, truth
        for e in truth:
            with tifffile.TiffFile(os.path.join(out, e["picture"])) as tif:
                picture = tif.asarray()
                page = tif.pages[0]
                xres = page.tags["XResolution"].value
                assert page.tags["ResolutionUnit"].value == 3, e  # centimetre
                assert abs(xres[0] / xres[1] / 100.0 - e["px_per_100um"]) < 1e-6 * e["px_per_100um"], xres
            labels = tifffile.imread(os.path.join(out, e["labels"]))
            assert picture.shape == labels.shape == (e["height"], e["width"]), e
            pores = labels > 0
            assert len(np.unique(labels[pores])) == e["pores"], e
            area = e["width"] * (e["height"] - e["bar_rows"])
            assert abs(100.0 * pores.sum() / area - e["porosity_pct"]) < 1e-3, e
            if e["pores"] == 0:
                assert not pores.any()
                continue
            # away from the edges (blur), pore pixels are far darker than matrix pixels
            from scipy import ndimage
            inner = ndimage.binary_erosion(pores, iterations=3)
            outer = ~ndimage.binary_dilation(pores, iterations=6)
            assert picture[inner].mean() + 60 < picture[outer].mean(), (picture[inner].mean(), picture[outer].mean())
            assert np.percentile(picture[inner], 99) < np.percentile(picture[outer], 1), e
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
