#!/usr/bin/python3
"""The generator's labels are its picture's pores: labelled pixels are dark, the rest bright,
the counts and porosity of truth.json are those of the labels, and the scale is in the file;
on a matrix of relief the pores are darker than every grain, and in a foam every cell is a
pore of its own, darker than the walls around it."""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import tifffile
from scipy import ndimage


def main(generator):
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["/usr/bin/python3", generator, "--out", out, "--small"], check=True,
                       stdout=subprocess.DEVNULL)
        truth = json.load(open(os.path.join(out, "truth.json")))["pictures"]
        assert [e["picture"] for e in truth] == ["gt01-noise6.tif", "gt12-empty-mid.tif", "gt14-grains.tif",
                                                 "gt17-foam-band.tif"], truth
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
            inner = ndimage.binary_erosion(pores, iterations=3)
            if "foam" in e["picture"]:
                # cells separated by walls: 8-connected, the pores are as many as the labels
                assert ndimage.label(pores, structure=np.ones((3, 3)))[1] == e["pores"], e
                assert 55 < e["porosity_pct"] < 85, e
                walls = ~ndimage.binary_dilation(pores, iterations=1)
                walls[: int(0.2 * walls.shape[0])] = False  # the featureless band above the foam
                assert picture[inner].mean() + 40 < picture[walls].mean(), (picture[inner].mean(),
                                                                              picture[walls].mean())
                continue
            # away from the edges (blur), pore pixels are far darker than matrix pixels
            outer = ~ndimage.binary_dilation(pores, iterations=6)
            assert picture[inner].mean() + 60 < picture[outer].mean(), (picture[inner].mean(), picture[outer].mean())
            assert np.percentile(picture[inner], 99) < np.percentile(picture[outer], 1), e
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
