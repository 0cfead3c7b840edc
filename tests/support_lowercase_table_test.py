#!/usr/bin/env python3
"""support/lowercase_table.cc is what scripts/generate_lowercase_table.py writes from the
Unicode data installed here, and the script refuses data it cannot represent."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("SPINDREL_SOURCE_DIR", Path(__file__).resolve().parent.parent))
GENERATOR = SOURCE_DIR / "scripts" / "generate_lowercase_table.py"
TABLE = SOURCE_DIR / "support" / "lowercase_table.cc"
UNICODE_DATA = Path("/usr/share/unicode")


def generate(*arguments):
    return subprocess.run([sys.executable, str(GENERATOR), *arguments],
                          capture_output=True, text=True)


class LowercaseTableTest(unittest.TestCase):
    def test_committed_table_matches_the_generator(self):
        result = generate("--check", str(TABLE))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_check_names_a_table_that_differs(self):
        with tempfile.TemporaryDirectory() as folder:
            stale = Path(folder) / "lowercase_table.cc"
            stale.write_text(TABLE.read_text(encoding="utf-8").replace("0x0130", "0x0131", 1),
                             encoding="utf-8")
            result = generate("--check", str(stale))
            self.assertEqual(result.returncode, 1)
            self.assertIn(str(stale), result.stderr)

    def test_unknown_condition_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            data = Path(folder)
            for name in ("UnicodeData.txt", "DerivedCoreProperties.txt"):
                shutil.copy(UNICODE_DATA / name, data / name)
            special = (UNICODE_DATA / "SpecialCasing.txt").read_text(encoding="utf-8")
            (data / "SpecialCasing.txt").write_text(
                special + "0041; 0061 0301; 0041; 0041; Before_Dot; # made up\n", encoding="utf-8")
            result = generate("--data", str(data), "--output", str(data / "table.cc"))
            self.assertEqual(result.returncode, 1)
            self.assertIn("Before_Dot", result.stderr)
            self.assertIn("SpecialCasing.txt:", result.stderr)
            self.assertFalse((data / "table.cc").exists())


if __name__ == "__main__":
    unittest.main()
