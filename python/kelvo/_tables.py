"""The CSV tables the analysis writes (RFC 4180, "." decimals, empty = undefined) as columns."""

import csv
import io

try:
    import pandas as _pd
except ImportError:  # pandas is optional: columns are numpy arrays then
    _pd = None


def columns_frame(columns):
    """(name, numpy array) pairs as a pandas DataFrame when pandas is there, otherwise as a
    dict of the arrays, in their order."""
    if _pd is not None:
        return _pd.DataFrame({name: values for name, values in columns})
    return {name: values for name, values in columns}


def table_columns(text):
    """A table's text (header line first) as columns_frame gives them."""
    from . import _kelvo
    return columns_frame(_kelvo.table_columns(text))


def _value(text):
    if text == "":
        return None
    if text in ("true", "false"):
        return text == "true"
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return text


def row_dict(header, row):
    """One row of a table with its header, as a dict of Python values (empty: None)."""
    names = next(csv.reader(io.StringIO(header)))
    values = next(csv.reader(io.StringIO(row)))
    return {name: _value(value) for name, value in zip(names, values)}
