"""Prints a spreadsheet as JSON: {"columns": [...], "rows": [[...], ...]} (pandas/openpyxl)."""
import json
import math
import sys

import pandas as pd

with open(sys.argv[1], "rb") as f:
    df = pd.read_excel(f, engine="openpyxl")
rows = [[None if isinstance(v, float) and math.isnan(v) else v for v in row]
        for row in df.astype(object).values.tolist()]
print(json.dumps({"columns": [str(c) for c in df.columns], "rows": rows}))
