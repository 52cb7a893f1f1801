"""Synthetic grey micrographs for the batch tests: a light noisy membrane with dark pores,
mostly small with a tail of large ones, different for every seed."""
import os

import cv2
import numpy as np


def write_micrograph(path, seed, width=1280, height=950, deep=False):
    rng = np.random.default_rng(seed)
    image = rng.integers(165, 200, size=(height, width), dtype=np.uint8)
    for _ in range(150 + (seed % 7) * 20):
        centre = (int(rng.integers(0, width)), int(rng.integers(0, height)))
        radius = 2 + int(rng.random() ** 3 * 40)
        cv2.circle(image, centre, radius, int(rng.integers(20, 70)), thickness=-1, lineType=cv2.LINE_8)
    if deep:  # 16 bits a pixel, as some cameras write them
        image = image.astype(np.uint16) * 256 + rng.integers(0, 256, size=image.shape, dtype=np.uint16)
    if not cv2.imwrite(path, image):
        raise OSError("cannot write " + path)


def write_folder(folder, count, first_seed=100):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        write_micrograph(os.path.join(folder, "img_%03d.tif" % i), first_seed + i)
