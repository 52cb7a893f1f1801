"""scikit-image's share of the side-by-side benchmark: the usual pipeline of a scientist's
script over every TIFF of a folder (read, Gaussian blur, Otsu threshold, label, region
properties, a CSV table per image), one process per core (multiprocessing.Pool).

usage: skimage_pool.py FOLDER OUT [PROCESSES]
"""
import os
import sys
from multiprocessing import Pool

import numpy as np
from skimage import filters, io, measure


def analyse(job):
    path, out = job
    grey = io.imread(path)
    if grey.ndim > 2:
        grey = grey[..., 0]
    smooth = filters.gaussian(grey, sigma=2, preserve_range=True)
    pores = smooth < filters.threshold_otsu(smooth)
    labels = measure.label(pores, connectivity=2)
    table = measure.regionprops_table(labels, intensity_image=grey,
                                      properties=("label", "area", "centroid", "intensity_mean"))
    columns = list(table)
    rows = np.column_stack([np.asarray(table[c], dtype=float) for c in columns])
    np.savetxt(os.path.join(out, os.path.basename(path) + ".csv"), rows, delimiter=",",
               header=",".join(columns), comments="", fmt="%.6g")
    return len(rows)


def main():
    folder, out = sys.argv[1], sys.argv[2]
    processes = int(sys.argv[3]) if len(sys.argv) > 3 else os.cpu_count()
    os.makedirs(out, exist_ok=True)
    jobs = [(os.path.join(folder, f), out) for f in sorted(os.listdir(folder)) if f.endswith(".tif")]
    with Pool(processes) as pool:
        pool.map(analyse, jobs, chunksize=1)


if __name__ == "__main__":
    main()
