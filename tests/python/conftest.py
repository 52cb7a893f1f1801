"""Shared fixtures: the program folder of the build, its samples, and kelvo-batch runs."""

import os
import shutil
import subprocess

import pytest

import kelvo

PROGRAM = kelvo.PROGRAM_FOLDER
KELVO_BATCH = os.path.join(PROGRAM, "kelvo-batch")
SAMPLES = os.path.join(PROGRAM, "RefPatterns")


# The real micrographs of the repository (tests/data/micrographs).
REAL_IMAGES = os.environ["KELVO_REAL_IMAGES"]


def run_kelvo_batch(folder, out, *options):
    """kelvo-batch over `folder` into `out`; its exit status and standard error."""
    done = subprocess.run([KELVO_BATCH, "--quiet", "--jobs", "4", "--out", str(out), *options, str(folder)],
                          capture_output=True, text=True, timeout=300)
    return done.returncode, done.stderr


@pytest.fixture(scope="session")
def batch_of(tmp_path_factory):
    """kelvo-batch's output folder for a picture folder, made once per folder."""
    made = {}

    def run(folder, *options):
        key = (str(folder), options)
        if key not in made:
            out = tmp_path_factory.mktemp("kelvo-batch")
            status, err = run_kelvo_batch(folder, out, *options)
            assert status == 0, err
            made[key] = str(out / "OutFiles")
        return made[key]

    return run


@pytest.fixture
def small_folder(tmp_path):
    """Three samples in a folder of their own."""
    folder = tmp_path / "pictures"
    folder.mkdir()
    for n in ("01", "11", "14"):
        shutil.copy(os.path.join(SAMPLES, "Pattern%s.tif" % n), folder)
    return folder
