"""The README, the publishing notes and the user guides: every picture they show exists and is
taken by kelvo-docshots (but the segmentation comparison of the real micrographs), and they name
every file the program writes into OutFiles."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, PROGRAM, DOCSHOTS, BATCH = sys.argv[1:5]
DOCUMENTS = ["README.md", "docs/publishing-updates.md", "assets/guide-en.md", "assets/guide-pl.md"]
IMAGES = os.path.join(SOURCE, "docs", "images")


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def pictures(name):
    """The pictures a Markdown document shows, as paths relative to the repository."""
    folder = os.path.dirname(name)
    return [os.path.normpath(os.path.join(folder, p)) for p in re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", read(name))]


class Pictures(unittest.TestCase):
    def test_every_picture_named_exists(self):
        for doc in DOCUMENTS:
            for picture in pictures(doc):
                self.assertTrue(os.path.isfile(os.path.join(SOURCE, picture)), f"{doc}: {picture}")

    def test_readme_and_both_guides_show_pictures(self):
        for doc in ["README.md", "assets/guide-en.md", "assets/guide-pl.md"]:
            self.assertTrue(pictures(doc), doc)
        # Both guides show the same pictures: every page and window in both languages.
        self.assertEqual(sorted(pictures("assets/guide-en.md")), sorted(pictures("assets/guide-pl.md")))

    def test_docshots_takes_every_picture_of_docs_images(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs the X server of ./do test")
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run([DOCSHOTS, PROGRAM, out], capture_output=True, text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            taken = sorted(os.listdir(out))
        kept = sorted(f for f in os.listdir(IMAGES) if f.endswith(".png"))
        self.assertEqual(taken, kept, "run ./do docs to bring docs/images up to date")
        # docs/images/segmentation holds the real micrographs analysed by both segmentations,
        # made by bench/accuracy/real_micrographs.py rather than taken from the window.
        shown = {os.path.basename(p) for doc in DOCUMENTS for p in pictures(doc)
                 if not p.startswith(os.path.join("docs", "images", "segmentation") + os.sep)}
        self.assertEqual(sorted(shown), kept, "a picture is taken but shown nowhere, or shown but not taken")


def generic(relative):
    """A written file's name as the documents give it: dated report names and per-image names
    stand for their kind."""
    name = relative.replace(os.sep, "/")
    name = re.sub(r"\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d", "<date>_<time>", name)
    name = re.sub(r"\d{8}-\d{6}-[0-9a-f]{4}", "<run id>", name)
    return name


class OutputFiles(unittest.TestCase):
    def test_documents_name_every_file_a_batch_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            images = os.path.join(tmp, "images")
            os.mkdir(images)
            for n in ("01", "11"):
                shutil.copy(os.path.join(PROGRAM, "RefPatterns", f"Pattern{n}.tif"), os.path.join(images, f"sample{n}.tif"))
            out = os.path.join(tmp, "out")
            r = subprocess.run([BATCH, "--quiet", "--out", out, images], capture_output=True, text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            written = set()
            for folder, _, files in os.walk(os.path.join(out, "OutFiles")):
                for f in files:
                    rel = os.path.relpath(os.path.join(folder, f), os.path.join(out, "OutFiles"))
                    written.add(generic(rel).replace("sample01", "<image>").replace("sample11", "<image>"))
        self.assertIn("_AreaFreq%.txt", written)
        readme = read("README.md")
        for name in sorted(written):
            base = name.rsplit("/", 1)[-1]
            self.assertTrue(name in readme or base in readme, f"README.md does not name {name}")
        for guide in ["assets/guide-en.md", "assets/guide-pl.md"]:
            text = read(guide)
            for name in sorted(written):
                base = name.rsplit("/", 1)[-1].replace("<date>_<time>", "yyyy-mm-dd_hh-nn-ss")
                self.assertTrue(base in text or name in text, f"{guide} does not name {name}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
