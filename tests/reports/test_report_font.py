"""The reports' face: DejaVu Sans shipped in the program folder's "fonts", found there by the
programs that run from it; without that copy, DejaVu Sans wherever fontconfig finds it. Read
back with pdffonts and pdftotext from batch reports of a copied program folder.

Usage: test_report_font.py KELVO_BATCH OTHER_TTF
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BATCH, OTHER_FACE = sys.argv.pop(1), sys.argv.pop(1)


def embedded_fonts(pdf):
    out = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout
    # name type encoding emb sub uni object ID; a name may carry a subset prefix "ABCDEF+"
    # and its style after a comma ("DejaVuSans,Book").
    return [(line.split()[0].split("+")[-1].split(",")[0], line.split()[-5]) for line in out.splitlines()[2:]]


class ReportFont(unittest.TestCase):
    def batch_report(self, prepare):
        """Runs kelvo-batch from a copy of its program folder, changed by `prepare`, over two
        reference pictures; returns the batch report's path."""
        tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tmp)
        program = os.path.join(tmp, "program")
        shutil.copytree(os.path.dirname(BATCH), program, symlinks=True,
                        ignore=shutil.ignore_patterns("OutFiles"))
        prepare(os.path.join(program, "fonts"))
        images = os.path.join(tmp, "images")
        os.mkdir(images)
        for n in ("01", "11"):
            shutil.copy(os.path.join(program, "RefPatterns", f"Pattern{n}.tif"), os.path.join(images, f"p{n}.tif"))
        out = os.path.join(tmp, "out")
        r = subprocess.run([os.path.join(program, "kelvo-batch"), "--quiet", "--out", out, images],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        reports = glob.glob(os.path.join(out, "OutFiles", "Reports", "BatchRun", "BatchReport_*.pdf"))
        self.assertEqual(len(reports), 1, reports)
        text = subprocess.run(["pdftotext", reports[0], "-"], capture_output=True, text=True, check=True).stdout
        self.assertIn("<start of report>", text)
        self.assertIn("p11.tif", text)
        return reports[0]

    def test_the_program_folder_copy_is_used(self):
        # Another face in the shipped file's place shows which file was read.
        def other(fonts):
            shutil.copy(OTHER_FACE, os.path.join(fonts, "DejaVuSans.ttf"))
        self.assertEqual(embedded_fonts(self.batch_report(other)), [("DejaVuSans-Bold", "yes")])
        self.assertEqual(embedded_fonts(self.batch_report(lambda fonts: None)), [("DejaVuSans", "yes")])

    def test_without_the_copy_fontconfig_finds_the_face(self):
        self.assertEqual(embedded_fonts(self.batch_report(shutil.rmtree)), [("DejaVuSans", "yes")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
