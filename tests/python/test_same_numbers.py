"""kelvo.analyse and kelvo.batch give kelvo-batch's numbers, bit for bit, on the samples and
the real micrographs: every column of every pore, the summary row, the overlay."""

import glob
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pandas as pd
import pytest

import kelvo
from kelvo._tables import row_dict

from conftest import REAL_IMAGES, SAMPLES

# kelvo-batch's options and the same as keywords of kelvo.analyse. The real micrographs are
# smaller than the default cut: they are analysed whole.
FOLDERS = [pytest.param(SAMPLES, (), {}, id="samples"),
           pytest.param(SAMPLES, ("--segmentation", "contrast"), {"segmentation": "contrast"}, id="samples-contrast"),
           pytest.param(REAL_IMAGES, ("--whole-picture",), {"whole_picture": True}, id="real")]

# What differs between any two runs: the run's id and the time of processing.
RUN_FIELDS = {"run_id", "time"}


def summary_rows(outfiles):
    """The rows of Summary.csv as dicts of values, without what differs between runs."""
    with open(os.path.join(outfiles, "Summary.csv"), newline="", encoding="utf-8") as f:
        header, *rows = f.read().split("\r\n")[:-1]
    return [without_run(row_dict(header, row)) for row in rows]


def without_run(summary):
    return {k: v for k, v in summary.items() if k not in RUN_FIELDS}


def read_table(path):
    """As a user reads it: pandas, with every number read back to the double written."""
    return pd.read_csv(path, float_precision="round_trip")


def assert_same_columns(ours, theirs):
    assert list(ours.columns) == list(theirs.columns)
    assert list(ours.dtypes) == list(theirs.dtypes)
    assert len(ours) == len(theirs)
    for column in theirs.columns:
        a, b = ours[column].to_numpy(), theirs[column].to_numpy()
        if a.dtype.kind == "f":
            # Bit for bit, undefined values (empty fields) in the same places.
            assert np.array_equal(a.view(np.int64), b.view(np.int64)), column
        else:
            assert (a == b).all(), column


@pytest.mark.parametrize("folder, batch_options, options", FOLDERS)
def test_analyse_gives_kelvo_batch_numbers(folder, batch_options, options, batch_of):
    outfiles = batch_of(folder, *batch_options)
    rows = summary_rows(outfiles)
    assert len(rows) == len(glob.glob(os.path.join(folder, "*.tif"))), "kelvo-batch left pictures out"
    # Side by side on threads, as a notebook's pool would run them.
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda row: kelvo.analyse(row["image"], **options), rows))
    for expected, result in zip(rows, results):
        name = os.path.splitext(os.path.basename(expected["image"]))[0]
        assert_same_columns(result.pores, read_table(os.path.join(outfiles, "Pores", name + ".csv")))
        assert without_run(result.summary) == expected
        assert result.closest_pattern == expected["closest_pattern"]
        with open(os.path.join(outfiles, "Pores", name + "-overlay.png"), "rb") as f:
            assert result._repr_png_() == f.read()
        assert result.overlay.shape[2] == 3 and result.overlay.shape[1] == result.labels.shape[1]
        assert result.mask.sum() > 0 and result.labels.max() == expected["pores"]


def test_batch_is_kelvo_batch(small_folder, tmp_path, batch_of):
    record = kelvo.batch(small_folder, tmp_path / "out", jobs=2)
    theirs = batch_of(str(small_folder))
    ours = str(tmp_path / "out" / "OutFiles")
    assert [(r["path"], r["outcome"]) for r in record["images"]] == [(r["image"], "done") for r in summary_rows(theirs)]
    assert summary_rows(ours) == summary_rows(theirs)
    for table in ("_AreaFreq%.txt", "_Raw/_AreaCum.txt", "_VolumeCum%.txt", "_BatchAreaFreq%.txt"):
        with open(os.path.join(ours, table), "rb") as a, open(os.path.join(theirs, table), "rb") as b:
            assert a.read() == b.read(), table
    for pores in glob.glob(os.path.join(theirs, "Pores", "*.csv")):
        with open(pores, "rb") as a, open(os.path.join(ours, "Pores", os.path.basename(pores)), "rb") as b:
            assert a.read() == b.read()
    assert os.path.isfile(os.path.join(ours, "Runs", record["run_id"] + ".json"))
