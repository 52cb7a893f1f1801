"""kelvo's pictures as arrays, its errors and its settings."""

import configparser
import os
import shutil

import cv2
import numpy as np
import pandas as pd
import pytest

import kelvo

from conftest import SAMPLES, run_kelvo_batch

PATTERN = os.path.join(SAMPLES, "Pattern11.tif")
SHIPPED_PIXEL = 100 / 258  # µm per pixel of the shipped calibration


def numbers(result):
    """Everything of a result but the picture's name and the time."""
    pores = result.pores.drop(columns="image")
    summary = {k: v for k, v in result.summary.items() if k not in ("image", "time")}
    return pores, summary


def assert_same_result(a, b):
    (pa, sa), (pb, sb) = numbers(a), numbers(b)
    assert pa.equals(pb)
    assert sa == sb
    assert np.array_equal(a.labels, b.labels)


@pytest.mark.parametrize("dtype", [np.uint8, np.uint16, np.float32, np.float64])
def test_array_is_analysed_as_its_tiff_file(dtype, tmp_path):
    grey = cv2.imread(PATTERN, cv2.IMREAD_UNCHANGED)
    # Deep pictures on a range of their own: 12 bits with an offset, floats around zero.
    picture = {np.uint8: grey, np.uint16: grey.astype(np.uint16) * 13 + 500,
               np.float32: grey.astype(np.float32) / 40 - 2.5, np.float64: grey / 40.0 - 2.5}[dtype]
    file = tmp_path / "deep.tif"
    cv2.imwrite(str(file), picture.astype(np.float32) if dtype == np.float64 else picture)
    from_array = kelvo.analyse(picture, pixel_size_um=SHIPPED_PIXEL, name="deep")
    assert_same_result(from_array, kelvo.analyse(file))
    assert (from_array.pores["image"] == "deep").all() and from_array.summary["image"] == "deep"
    assert (from_array.input["grey_range"] is None) == (dtype == np.uint8)
    # The picture is left as it was given.
    assert picture.dtype == dtype


def test_pixel_size_sets_the_calibration():
    grey = cv2.imread(PATTERN, cv2.IMREAD_UNCHANGED)
    twice = kelvo.analyse(grey, pixel_size_um=2 * SHIPPED_PIXEL)
    once = kelvo.analyse(grey, pixel_size_um=SHIPPED_PIXEL)
    assert twice.summary["calibration_px_per_100um"] == pytest.approx(129)
    assert twice.summary["analysed_area_um2"] == pytest.approx(4 * once.summary["analysed_area_um2"])


def test_errors_carry_the_programs_messages(tmp_path):
    folder = tmp_path / "bad"
    folder.mkdir()
    (folder / "notes.tif").write_text("not a picture")
    cv2.imwrite(str(folder / "small.tif"), np.full((400, 600), 128, np.uint8))
    status, err = run_kelvo_batch(folder, tmp_path / "out")
    assert status == 1
    for name in ("notes.tif", "small.tif"):
        with pytest.raises(kelvo.PictureError) as e:
            kelvo.analyse(folder / name)
        assert str(e.value) in err  # word for word what kelvo-batch says of it
    with pytest.raises(kelvo.PictureError, match="could not be processed: it is 600 × 400 pixels"):
        kelvo.analyse(np.full((400, 600), 128, np.uint8), pixel_size_um=1)
    # Named as what was given, not as the calibration of 0 it would make.
    with pytest.raises(kelvo.SettingsError, match="the pixel size must be a positive number of micrometres, not inf"):
        kelvo.analyse(np.full((950, 1280), 128, np.uint8), pixel_size_um=float("inf"))
    with pytest.raises(kelvo.PictureError, match="Cannot read the image"):
        kelvo.analyse(tmp_path / "missing.tif")
    # A pipe is refused, not opened (which would wait for a writer for ever).
    os.mkfifo(tmp_path / "pipe.tif")
    with pytest.raises(kelvo.PictureError, match="it is no regular file"):
        kelvo.analyse(tmp_path / "pipe.tif")
    (tmp_path / "empty").mkdir()
    with pytest.raises(kelvo.PictureError, match="holds no \\*.tif or \\*.tiff file"):
        kelvo.batch(tmp_path / "empty", tmp_path / "out")


@pytest.mark.parametrize("picture, options, error", [
    (np.zeros((950, 1280), np.uint8), {}, ValueError),                            # no pixel size
    (np.zeros((950, 1280), np.int32), {"pixel_size_um": 1}, TypeError),
    (np.zeros((950, 1280, 3), np.uint8), {"pixel_size_um": 1}, ValueError),
    (np.zeros((950, 1280), np.uint8), {"pixel_size_um": 0}, kelvo.SettingsError),
    (np.zeros((0, 1280), np.uint8), {"pixel_size_um": 1}, kelvo.PictureError),
    (PATTERN, {"data_bar": "below"}, kelvo.SettingsError),
    (PATTERN, {"segmentation": "sideways"}, kelvo.SettingsError),
    (PATTERN + "\0.tif", {}, ValueError),                                       # read up to the NUL
    (PATTERN, {"settings": "KelvoExplorer.ini"}, TypeError),                      # a path, not a Settings
])
def test_bad_calls_are_refused(picture, options, error):
    with pytest.raises(error):
        kelvo.analyse(picture, **options)


def test_settings_read_write_and_validation(tmp_path):
    shipped = kelvo.Settings.shipped()
    s = shipped.copy()
    s.pore_size, s.data_bar, s.whole_picture, s.size_calib = 3, 40, True, 129.5
    copy = tmp_path / "mine.ini"
    s.write(copy)
    back = kelvo.Settings.read(copy)
    assert (back.pore_size, back.data_bar, back.whole_picture, back.size_calib) == (3, 40, True, 129.5)
    assert shipped.pore_size != 3  # a copy is its own
    # A new file keeps what the window never writes, such as the class limits.
    ini = configparser.ConfigParser(strict=False)
    ini.read(copy)
    assert ini["BinThrMicro"]["bthr7"] == "300"
    with pytest.raises(kelvo.SettingsError, match="SizeCalib/100um"):
        s.size_calib = "abc"
    with pytest.raises(kelvo.SettingsError, match="Methods/PoreSize"):
        s.pore_size = 4
    assert s.pore_size == 3  # a refused value changes nothing
    s.class_limits = (2, 8, 20, 80, 70, 150, 300)
    with pytest.raises(kelvo.SettingsError, match="must rise"):
        kelvo.analyse(PATTERN, s)
    s.class_limits = (2, 8, 20, 60, 100, 150, 300)
    s.write(copy)
    assert kelvo.Settings.read(copy).class_limits == (2, 8, 20, 60, 100, 150, 300)
    assert set(kelvo.Settings.keys()) >= {"SizeCalib/100um", "Advanced/DataBar", "BinThrMicro/TooLargeThr"}
    s.segmentation = "contrast"
    s.write(copy)
    assert kelvo.Settings.read(copy).segmentation == "contrast"
    text = copy.read_text().replace("bthr3=20", "bthr3=0")
    assert text != copy.read_text()
    copy.write_text(text)
    with pytest.raises(kelvo.SettingsError, match="BinThrMicro/bthr3"):
        kelvo.Settings.read(copy)
    with pytest.raises(kelvo.SettingsError):
        kelvo.Settings.read(tmp_path / "absent.ini")


def test_settings_reach_the_analysis_as_through_a_settings_file(tmp_path):
    s = kelvo.Settings.shipped()
    s.image_type = 1
    s.write(tmp_path / "type1.ini")
    folder = tmp_path / "one"
    folder.mkdir()
    shutil.copy(PATTERN, folder)
    status, err = run_kelvo_batch(folder, tmp_path / "out", "--ini", str(tmp_path / "type1.ini"))
    assert status == 0, err
    with open(tmp_path / "out" / "OutFiles" / "Summary.csv", encoding="utf-8") as f:
        header, row = f.read().splitlines()[:2]
    from_file = kelvo._tables.row_dict(header, row)
    ours = kelvo.analyse(folder / "Pattern11.tif", s)
    assert ours.summary["pores"] == from_file["pores"] != kelvo.analyse(PATTERN).summary["pores"]
    assert ours.summary["closest_distance"] == from_file["closest_distance"]


def test_without_pandas_the_pores_are_numpy_columns(monkeypatch):
    with_pandas = kelvo.analyse(PATTERN)
    monkeypatch.setattr(kelvo._tables, "_pd", None)
    columns = kelvo.analyse(PATTERN).pores
    assert isinstance(columns, dict) and list(columns) == list(with_pandas.pores.columns)
    for name, values in columns.items():
        assert isinstance(values, np.ndarray) and values.dtype == with_pandas.pores[name].dtype
        assert with_pandas.pores[name].equals(pd.Series(values, name=name))
