"""The converter read back by a real spreadsheet reader (pandas with openpyxl).

Run as: /usr/bin/python3 test_csvcnv.py PATH_TO_CSVCNV
"""
import math
import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pandas as pd

CSVCNV = None

FREQ_TYPES = "/TYPES:Bin1:N,Bin2:N,Bin3:N,Bin4:N,Bin5:N,Bin6:N,Bin7:N,Bin8:N,Image:C,Class:N"
FREQ_HEADER = "Bin1 Bin2 Bin3 Bin4 Bin5 Bin6 Bin7 Bin8 Image Class"


def load(path):
    # openpyxl judges by the suffix; the content of every target is Office Open XML.
    with open(path, "rb") as f:
        return openpyxl.load_workbook(f).active


def freq_line(values, path, cls):
    return "".join(f"{v:g} " for v in values) + path + " " + cls


class ConverterCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def table(self, name, lines, end="\r\n", data=None):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data if data is not None else "".join(l + end for l in lines).encode())
        return path

    def convert(self, *args):
        return subprocess.run([CSVCNV, *args], capture_output=True, text=True, cwd=self.dir)

    def convert_ok(self, source, types=FREQ_TYPES, extra=("/SKIPDUPS",)):
        target = os.path.join(self.dir, "out.xls")
        r = self.convert(source, target, "/SRCSEPSPACE", types, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return target, r


class TableContent(ConverterCase):
    def test_header_numbers_and_path_with_blanks(self):
        paths = ["/data/run 1/membrane  A.tif", "/data/plain.tif"]
        rows = [[12.5, 33.3333, 100, 1e-05, 0, 1.23457e+06, 2, 3], [1, 2, 3, 4, 5, 6, 7, 8]]
        src = self.table("_AreaFreq%.txt", [FREQ_HEADER,
                                             freq_line(rows[0], paths[0], "07"),
                                             freq_line(rows[1], paths[1], "15")])
        target, _ = self.convert_ok(src)
        df = pd.read_excel(target)  # a ".xls" name with Office Open XML content
        self.assertEqual(list(df.columns), FREQ_HEADER.split())
        self.assertEqual(list(df["Image"]), paths)
        self.assertEqual(list(df["Class"]), [7, 15])
        for i, row in enumerate(rows):
            self.assertEqual(list(df.iloc[i, :8]), row)
        for col in df.columns:
            if col != "Image":
                self.assertTrue(pd.api.types.is_numeric_dtype(df[col]), col)

    def test_cells_are_typed_in_the_file(self):
        src = self.table("t.txt", [FREQ_HEADER, freq_line([1] * 8, "/a b.tif", "02")])
        target, _ = self.convert_ok(src)
        ws = load(target)
        self.assertEqual([c.value for c in ws[1]], FREQ_HEADER.split())
        data = [c.data_type for c in ws[2]]
        self.assertEqual(data, ["n"] * 8 + ["s", "n"])

    def test_duplicates_skipped_only_with_skipdups(self):
        a = freq_line([1] * 8, "/a.tif", "01")
        b = freq_line([2] * 8, "/b.tif", "02")
        src = self.table("t.txt", [FREQ_HEADER, a, b, a, a + " ", b, a])
        target, _ = self.convert_ok(src)
        self.assertEqual(list(pd.read_excel(target)["Image"]), ["/a.tif", "/b.tif"])
        target, _ = self.convert_ok(src, extra=())
        self.assertEqual(len(pd.read_excel(target)), 6)

    def test_line_ends_blank_lines_and_last_line_without_end(self):
        a = freq_line([1] * 8, "/a.tif", "01")
        b = freq_line([2] * 8, "/b.tif", "02")
        for data in [(FREQ_HEADER + "\n" + a + "\n\n" + b).encode(),
                     (FREQ_HEADER + "\r\n" + a + "\r\n \r\n" + b + "\r\n").encode(),
                     ("\ufeff" + FREQ_HEADER + "\n" + a + "\n" + b + "\n").encode()]:
            target, _ = self.convert_ok(self.table("t.txt", [], data=data))
            df = pd.read_excel(target)
            self.assertEqual(list(df["Image"]), ["/a.tif", "/b.tif"], data)

    def test_file_without_header_keeps_its_first_line(self):
        # A table created empty before the first run gets no header.
        a = freq_line([1] * 8, "/a.tif", "01")
        target, _ = self.convert_ok(self.table("t.txt", [a]))
        df = pd.read_excel(target)
        self.assertEqual(list(df.columns), FREQ_HEADER.split())
        self.assertEqual(list(df["Image"]), ["/a.tif"])

    def test_header_only_gives_header_row(self):
        target, _ = self.convert_ok(self.table("t.txt", [FREQ_HEADER]))
        df = pd.read_excel(target)
        self.assertEqual(list(df.columns), FREQ_HEADER.split())
        self.assertEqual(len(df), 0)

    def test_broken_lines_kept_as_text_in_their_row(self):
        good = freq_line([1] * 8, "/a.tif", "01")
        short = "12.5 33 /cut"
        src = self.table("t.txt", [FREQ_HEADER, good, short, good.replace("01", "03")])
        target, r = self.convert_ok(src, extra=())
        self.assertIn("line 3", r.stderr)
        ws = load(target)
        self.assertEqual(ws.cell(3, 1).value, short)
        self.assertIsNone(ws.cell(3, 2).value)
        self.assertEqual(ws.cell(4, 10).value, 3)

    def test_non_numbers_in_number_columns_stay_visible(self):
        # The batch statistics of a single image have no deviation.
        types = "/TYPES:Ave1:N,Std1:N,Std/Ave_1:N,Folder:C"
        src = self.table("b.txt", ["Ave1 Std1 Std/Ave_1 Folder",
                                   "12.50 -nan -nan /data/one image",
                                   "12.50 0.00 inf /data/two"])
        target, _ = self.convert_ok(src, types=types)
        ws = load(target)
        self.assertEqual([c.value for c in ws[1]], ["Ave1", "Std1", "Std/Ave_1", "Folder"])
        self.assertEqual([c.value for c in ws[2]], [12.5, "-nan", "-nan", "/data/one image"])
        self.assertEqual([c.value for c in ws[3]], [12.5, 0, "inf", "/data/two"])

    def test_text_that_is_not_utf8_or_has_control_characters(self):
        data = (FREQ_HEADER + "\n").encode() + b"1 1 1 1 1 1 1 1 /d/\xb3\xf3d\x01z.tif 01\n"
        target, _ = self.convert_ok(self.table("t.txt", [], data=data))
        ws = load(target)
        self.assertEqual(ws.cell(2, 9).value, "/d/\u00b3\u00f3d\ufffdz.tif")

    def test_characters_xml_forbids_are_replaced(self):
        # U+FFFE and U+FFFF in good UTF-8; then with a C0 control and two lone surrogates (as
        # their three-byte forms): each name keeps its other characters, the file parses as XML.
        names = [b"/d/a\xef\xbf\xbeb\xef\xbf\xbf.tif",
                 b"/d/Z\xc3\xbcrich c\x0b\xed\xa0\x80\xed\xbf\xbf\xf0\x9f\x98\x80.tif"]
        data = (FREQ_HEADER + "\n").encode() + b"".join(b"1 1 1 1 1 1 1 1 " + n + b" 01\n" for n in names)
        target, _ = self.convert_ok(self.table("t.txt", [], data=data))
        ws = load(target)
        self.assertEqual(ws.cell(2, 9).value, "/d/a\ufffdb\ufffd.tif")
        self.assertEqual(ws.cell(3, 9).value, "/d/Z\u00fcrich c\ufffd\ufffd\ufffd\U0001f600.tif")
        # Two more XML readers over every part of the workbook: libxml2 and expat.
        with zipfile.ZipFile(target) as z:
            for part in z.namelist():
                if not part.endswith(".xml") and not part.endswith(".rels"):
                    continue
                body = z.read(part)
                ET.fromstring(body)
                r = subprocess.run(["xmllint", "--noout", "-"], input=body, capture_output=True)
                self.assertEqual(r.returncode, 0, part + ": " + r.stderr.decode(errors="replace"))

    def test_comma_separated_without_srcsepspace(self):
        src = self.table("c.csv", ["A,B,Name", "1,,x y", "2.5,3,z"])
        target = os.path.join(self.dir, "c.xlsx")
        r = self.convert(src, target, "/TYPES:A:N,B:N,Name:C")
        self.assertEqual(r.returncode, 0, r.stderr)
        ws = load(target)
        self.assertEqual([[c.value for c in row] for row in ws.iter_rows()],
                         [["A", "B", "Name"], [1, None, "x y"], [2.5, 3, "z"]])

    def test_without_types_header_gives_names_and_cells_choose(self):
        src = self.table("t.txt", ["X Label", "1.5 abc", "2 7"])
        target, _ = self.convert_ok(src, types="/SKIPDUPS", extra=())
        ws = load(target)
        self.assertEqual([[c.value for c in row] for row in ws.iter_rows()],
                         [["X", "Label"], [1.5, "abc"], [2, 7]])


class Failures(ConverterCase):
    def test_missing_source_gives_error_and_no_target(self):
        target = os.path.join(self.dir, "out.xls")
        r = self.convert(os.path.join(self.dir, "absent.txt"), target, "/SRCSEPSPACE", FREQ_TYPES)
        self.assertEqual(r.returncode, 1)
        self.assertIn("absent.txt", r.stderr)
        self.assertFalse(os.path.exists(target))

    def test_source_folder_is_an_error(self):
        target = os.path.join(self.dir, "out.xls")
        r = self.convert(self.dir, target, "/SRCSEPSPACE")
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(target))

    def test_missing_target_folder_keeps_nothing_behind(self):
        src = self.table("t.txt", [FREQ_HEADER])
        r = self.convert(src, os.path.join(self.dir, "no", "out.xls"), "/SRCSEPSPACE", FREQ_TYPES)
        self.assertEqual(r.returncode, 1)
        self.assertIn("out.xls", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.txt"])

    def test_failed_write_leaves_earlier_file(self):
        src = self.table("t.txt", [FREQ_HEADER, freq_line([1] * 8, "/a.tif", "01")])
        target, _ = self.convert_ok(src)
        before = open(target, "rb").read()
        os.remove(src)
        self.assertEqual(self.convert(src, target, "/SRCSEPSPACE", FREQ_TYPES).returncode, 1)
        self.assertEqual(open(target, "rb").read(), before)

    def test_bad_command_lines(self):
        src = self.table("t.txt", [FREQ_HEADER])
        for args in [[], [src], [src, "a.xls", "b.xls"], [src, "a.xls", "/TYPES:Bin1"],
                     [src, "a.xls", "/TYPES:Bin1:X"], [src, "a.xls", "/TYPES:Bin1:N,,Image:C"]]:
            r = self.convert(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: csvcnv", r.stderr)


if __name__ == "__main__":
    CSVCNV = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
