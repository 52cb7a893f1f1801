"""KelvoExplorer's pore analysis from Python: the same numbers as kelvo-batch.

    import kelvo
    result = kelvo.analyse("membrane.tif")
    result.pores        # one row per pore, the columns of Pores/<image>.csv
    result.summary      # the image's row of Summary.csv
    kelvo.batch("images", "results")   # kelvo-batch over a folder; the run record
"""

import json
import math
import os
import warnings

import numpy as np

from ._tables import columns_frame, row_dict


def _program_folder():
    """The program folder this module belongs to: the one it lies in (a build's or a
    copied program folder), or the installed package's."""
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (os.environ.get("KELVO_PROGRAM_DIR"), os.path.dirname(here), "/usr/lib/kelvoexplorer"):
        if folder and os.path.isfile(os.path.join(folder, "KelvoExplorer.ini")):
            return folder
    raise ImportError("kelvo: no program folder with KelvoExplorer.ini beside " + here)


PROGRAM_FOLDER = _program_folder()

from . import _kelvo  # noqa: E402  (after the folder is known: it loads the libraries there)

_kelvo.set_program_folder(PROGRAM_FOLDER)

Error = _kelvo.Error
SettingsError = _kelvo.SettingsError
PictureError = _kelvo.PictureError


class Settings(_kelvo.Settings):
    """The values of a settings file, as the window's Settings page shows them.

    ``Settings()`` holds the defaults, ``Settings.read(path)`` a file's values (SettingsError
    for a value that cannot be right, as kelvo-batch refuses it), ``Settings.shipped()`` the
    program's own KelvoExplorer.ini. Every key of the file is ``get("Section/Key")`` and
    ``set("Section/Key", value)`` (``Settings.keys()`` lists them), checked as the window
    checks a typed value; the usual ones are attributes. ``write(path)`` writes them as the
    window does when it closes; a new file starts as a copy of the file they were read from."""

    @staticmethod
    def read(path):
        return _adopt(_kelvo.Settings.read(os.fspath(path)))

    @staticmethod
    def shipped():
        return Settings.read(os.path.join(PROGRAM_FOLDER, "KelvoExplorer.ini"))

    def write(self, path):
        _kelvo.Settings.write(self, os.fspath(path))

    def copy(self):
        return _adopt(_kelvo.Settings.copy(self))

    @property
    def pixel_size_um(self):
        """Micrometres per pixel, 100 / size_calib."""
        return 100.0 / self.size_calib

    @pixel_size_um.setter
    def pixel_size_um(self, value):
        if not 0 < value < math.inf:
            raise SettingsError("the pixel size must be a positive number of micrometres, not %r" % (value,))
        self.size_calib = 100.0 / value

    @property
    def bins(self):
        """The eight size classes shown (HistoBins/bin1 ... bin8)."""
        return tuple(self.get("HistoBins/bin%d" % k) for k in range(1, 9))

    @bins.setter
    def bins(self, values):
        self._set_all(["HistoBins/bin%d" % k for k in range(1, 9)], [bool(v) for v in values])

    @property
    def class_limits(self):
        """The seven class limits in µm² (BinThrMicro/bthr1 ... bthr7), rising."""
        return tuple(self.get("BinThrMicro/bthr%d" % k) for k in range(1, 8))

    @class_limits.setter
    def class_limits(self, values):
        self._set_all(["BinThrMicro/bthr%d" % k for k in range(1, 8)], [float(v) for v in values])

    def _set_all(self, keys, values):
        if len(values) != len(keys):
            raise SettingsError("%d values are needed, not %d" % (len(keys), len(values)))
        changed = self.copy()
        for key, value in zip(keys, values):
            changed.set(key, value)
        self._assign(changed)

    def __repr__(self):
        return "kelvo.Settings(%s)" % ", ".join("%s=%r" % (name, getattr(self, name)) for name in _ATTRIBUTES)


# The usual keys as attributes.
_ATTRIBUTES = {
    "size_calib": "SizeCalib/100um", "image_type": "Basic/ImageType", "pore_size": "Methods/PoreSize",
    "pore_appear": "Methods/PoreAppear", "model_3d": "Methods/3DModel", "profile": "Basic/Profile",
    "report": "Work/Report", "remove_small": "Border/RemoveSmall", "remove_large": "Border/RemoveLarge",
    "whole_picture": "Advanced/WholePicture", "data_bar": "Advanced/DataBar",
    "scale_from_file": "Advanced/ScaleFromFile", "too_large_limit": "BinThrMicro/TooLargeThr",
    "segmentation": "Advanced/Segmentation",
}


def _attribute(key):
    return property(lambda self: self.get(key), lambda self, value: self.set(key, value), doc=key)


for _name, _key in _ATTRIBUTES.items():
    setattr(Settings, _name, _attribute(_key))


def _adopt(raw):
    """The compiled settings as this module's Settings."""
    s = Settings()
    s._assign(raw)
    return s


class Result:
    """One analysed picture: its pores, its summary row, the mask, labels and overlay."""

    def __init__(self, raw, image):
        self._raw = raw
        self.image = image
        self.pores = columns_frame(raw["pores"])
        self.summary = row_dict(raw["summary_header"], raw["summary_row"])
        self.labels = raw["labels"]
        self.mask = self.labels > 0
        self.enhanced = raw["enhanced"]
        self.overlay = raw["overlay"]
        self.closest_pattern = raw["closest_pattern"]
        self.input = raw["input"]

    def _repr_png_(self):
        return self._raw["overlay_png"]

    def __repr__(self):
        return "<kelvo.Result %s: %d pores, closest pattern %02d>" % (
            self.image, self.summary["pores"], self.closest_pattern)


def _with_options(settings, segmentation, whole_picture, data_bar, scale_from_file, pixel_size_um):
    if settings is not None and not isinstance(settings, Settings):
        raise TypeError("settings is a kelvo.Settings, not %s (a settings file: kelvo.Settings.read(path))"
                        % type(settings).__name__)
    s = (settings if settings is not None else Settings.shipped()).copy()
    if segmentation is not None:
        s.segmentation = segmentation
    if whole_picture is not None:
        s.whole_picture = bool(whole_picture)
    if data_bar is not None:
        s.data_bar = data_bar
    if scale_from_file is not None:
        s.scale_from_file = bool(scale_from_file)
    if pixel_size_um is not None:
        s.pixel_size_um = pixel_size_um
    return s


def analyse(picture, settings=None, *, pixel_size_um=None, name=None, segmentation=None, whole_picture=None,
            data_bar=None, scale_from_file=None):
    """Analyses one picture as kelvo-batch analyses each image of a batch.

    picture: a path, or a 2-D numpy array of uint8, uint16 or float values (16-bit and float
    pictures are stretched over their own range as their TIFF files would be), which needs
    its pixel size in micrometres (`pixel_size_um`); `name` names it in the tables.
    settings: a kelvo.Settings (None: the shipped settings file's values); the keywords
    replace single choices of it. Threads may analyse pictures side by side.
    Raises PictureError (unreadable, too small, refused) and SettingsError."""
    s = _with_options(settings, segmentation, whole_picture, data_bar, scale_from_file, pixel_size_um)
    if isinstance(picture, (str, bytes, os.PathLike)):
        path = os.path.abspath(os.fsdecode(picture))
        if "\0" in path:  # the program would read the name only up to it
            raise ValueError("a picture's path holds no NUL character")
        return Result(_kelvo.analyse_file(path, s), path)
    array = np.asarray(picture)
    if array.dtype.kind == "f":
        array = array.astype(np.float32, copy=False)
    if pixel_size_um is None:
        raise ValueError("a picture given as an array needs its pixel size: analyse(array, pixel_size_um=...)")
    array = np.ascontiguousarray(array)
    shown = name if name is not None else "array"
    result = Result(_kelvo.analyse_array(array, s, shown), shown)
    _rename(result, shown)
    return result


def _rename(result, shown):
    """The tables name the picture by `shown` in place of its scratch file."""
    if isinstance(result.pores, dict):
        result.pores["image"] = np.array([shown] * len(result.pores["image"]), dtype=object)
    else:
        result.pores["image"] = shown
    result.summary["image"] = shown


def batch(folder, out, jobs=None, settings=None, *, segmentation=None, whole_picture=None, data_bar=None,
          scale_from_file=None, pixel_size_um=None):
    """Runs kelvo-batch's batch over the *.tif/*.tiff files of `folder`, writing everything
    under `out`/OutFiles, and returns the run record (OutFiles/Runs/<run id>.json) as a
    dict: its "images" name each picture's outcome, and the reason of those left out."""
    s = _with_options(settings, segmentation, whole_picture, data_bar, scale_from_file, pixel_size_um)
    done = _kelvo.batch(os.fspath(folder), os.fspath(out), int(jobs or 0), s)
    record_path = os.path.join(os.fspath(out), "OutFiles", "Runs", done["run_id"] + ".json")
    with open(record_path, encoding="utf-8") as f:
        record = json.load(f)
    if done["problems"]:
        warnings.warn("kelvo.batch: " + done["problems"], RuntimeWarning, stacklevel=2)
    return record


__all__ = ["analyse", "batch", "Settings", "Result", "Error", "SettingsError", "PictureError", "PROGRAM_FOLDER"]
