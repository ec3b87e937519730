#!/usr/bin/env python3
"""End-to-end tests of the vldb host tool.

The tool runs as a user runs it (natively, or the Windows build under Wine)
and its JSON output and exit status are checked against the truth: for the
tiny legacy libraries, the description they were built from
(vldb_tool_tiny_libraries.json) and the rules by which the driver chooses
and answers; for the sample database, SQLite's own catalog of the file.

    vldb_tool_test.py --tool PATH --dir DIR --libraries JSON --suffix .so
                      [--wine SCRIPT --wine-prefix DIR]
                      [--sqlite-driver PATH --sample-db PATH] [GROUP ...]
"""
import argparse
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

CONFIG = None

# Info type -> legacy capability, as the driver maps its capability questions.
CAPABILITY_OF_INFO_TYPE = {1: 2, 2: 3, 3: 8, 4: 9, 5: 10, 6: 5, 7: 6, 8: 12, 9: 14,
                           11: 11, 13: 15, 22: 13, 25: 1}
# Legacy join option -> (info type, bit).
JOIN_OPTION_BITS = {3: (17, 0x04), 4: (16, 0x02), 5: (16, 0x04), 6: (16, 0x08),
                    7: (17, 0x40), 8: (17, 0x10), 9: (17, 0x80), 10: (17, 0x20),
                    11: (17, 0x08)}
LOGON_ORDER = ["SQLLogOnSQLServerWithExtendableOptions", "SQLLogOnSQLServerVer16"]
QUERY_ORDER = ["SQLBuildAndExecSQLQueryVer70Ex", "SQLBuildAndExecSQLQueryVer70",
               "SQLBuildAndExecSQLQueryVer20", "SQLBuildAndExecSQLQueryVer110"]
READER_ORDER = ["SQLReadNextRecurringRecord20", "SQLReadNextRecurringRecord"]


def host_path(path):
    """A path as the tool's platform spells it (Wine maps / to Z:)."""
    if CONFIG.wine and path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path


def run_tool(*args, password=""):
    command = ([CONFIG.wine, CONFIG.wine_prefix] if CONFIG.wine else []) + [CONFIG.tool] + list(args)
    env = dict(os.environ)
    if password is None:
        env.pop("VLDB_PASSWORD", None)
    else:
        env["VLDB_PASSWORD"] = password
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def run_json(*args):
    status, out, err = run_tool("--format", "json", *args)
    try:
        report = json.loads(out) if out.strip() else None
    except ValueError as failure:
        raise AssertionError(f"not JSON ({failure}): {out!r}; stderr {err!r}")
    return status, report, err


def tiny_driver(name):
    return host_path(os.path.join(CONFIG.dir, "vldb_" + name + CONFIG.suffix))


def first_of(order, present):
    return next((name for name in order if name in present), None)


def expected_info(library):
    """Result, value and answer of DbGetInfo for each info type, as the driver must give them."""
    present = set(library["entry_points"])
    rows = {}
    for info_type in [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 16, 17, 18, 22, 25]:
        if "SQLGetCapability" not in present:
            rows[info_type] = (13, None)
        elif info_type in (16, 17):
            values = {16: 0, 17: 0}
            if {"SQLFetchJoinOptionInfo", "SQLFreeJoinOptionInfo"} <= present:
                values = {16: 1, 17: 0}
                for option in library["join_options"]:
                    if option in JOIN_OPTION_BITS:
                        target, bit = JOIN_OPTION_BITS[option]
                        values[target] |= bit
            rows[info_type] = (0, values[info_type])
        elif info_type == 18:
            quote = library["quote"]
            if "SQLGetQuoteCharInfoFromServer" not in present or not quote:
                rows[info_type] = (100, None)
            else:
                closing = quote[1] if len(quote) > 1 else quote[0]
                rows[info_type] = (0, ord(closing) << 16 | ord(quote[0]))
        elif CAPABILITY_OF_INFO_TYPE[info_type] in library["capabilities"]:
            rows[info_type] = (0, 1)
        else:
            rows[info_type] = (100, None)
    return rows


class Inspect(unittest.TestCase):
    """inspect over each tiny legacy library."""

    def test_reports_each_library(self):
        for name, library in CONFIG.libraries.items():
            with self.subTest(library=name):
                status, report, err = run_json("--driver", tiny_driver(name), "inspect")
                self.assertEqual(status, 0, err)
                present = set(library["entry_points"])

                legacy = report["legacy_library"]
                self.assertEqual(legacy["name"], name + CONFIG.suffix)
                self.assertTrue(legacy["loaded_from"].endswith(name + CONFIG.suffix),
                                legacy["loaded_from"])
                exported = {row["entry_point"]: row["exported"] for row in report["entry_points"]}
                self.assertEqual(len(exported), 57)
                self.assertEqual({ep for ep, yes in exported.items() if yes}, present)

                major, minor = library["version"] if "PhysSQLVersionNumber" in present else (1, 0)
                self.assertEqual(legacy["interface_version"], f"{major}.{minor}")
                compact = major == 1 and minor <= 51 and minor != 8
                self.assertEqual(legacy["field_info"], "compact" if compact else "full")
                if CONFIG.wine:  # the production layout: 32 and 36 bytes
                    self.assertEqual(legacy["field_info_stride"], 32 if compact else 36)
                self.assertEqual(legacy["logon"], first_of(LOGON_ORDER, present))
                self.assertEqual(legacy["query"], first_of(QUERY_ORDER, present))
                self.assertEqual(legacy["record_reader"], first_of(READER_ORDER, present))

                answers = report["answers"]
                thread_safe = "SQLGetThreadSafeModeForDriver" in present and library["thread_safe_mode"] == 1
                self.assertEqual(answers["IsThreadSafe"], 1 if thread_safe else 0)
                self.assertTrue(answers["DbInitialize"].startswith("0 "), answers["DbInitialize"])
                if not {"SQLFetchDatabaseNameVer17", "SQLFreeDatabaseNameVer17"} <= present:
                    self.assertTrue(answers["DbFetchDatabaseType"].startswith("13 "))
                elif not library["database"]:
                    self.assertTrue(answers["DbFetchDatabaseType"].startswith("30 "))
                else:
                    self.assertEqual(answers["DbFetchDatabaseType"], library["database"])

                expected = expected_info(library)
                got = {row["info_type"]: (row["result"], row["value"] if row["result"] == 0 else None)
                       for row in report["info"]}
                self.assertEqual(got, expected)

    def test_shows_join_bits_and_quote_characters(self):
        status, report, err = run_json("--driver", tiny_driver("tinyfull"), "inspect")
        self.assertEqual(status, 0, err)
        answers = {row["info_type"]: row["answer"] for row in report["info"]}
        self.assertEqual(answers[16], "0x01 0x02 0x08")
        self.assertEqual(answers[17], "0x04 0x08 0x10")
        self.assertEqual(answers[18], "opening [ closing ]")

    def test_text_and_csv_carry_the_same_report(self):
        status, report, _ = run_json("--driver", tiny_driver("tinyold"), "inspect")
        self.assertEqual(status, 0)
        status, text, _ = run_tool("--driver", tiny_driver("tinyold"), "inspect")
        self.assertEqual(status, 0)
        for row in report["entry_points"]:
            self.assertIn(row["entry_point"], text)
        status, csv_text, _ = run_tool("--format", "csv", "--driver", tiny_driver("tinyold"), "inspect")
        self.assertEqual(status, 0)
        self.assertIn("number,entry_point,exported", csv_text.replace("\r", ""))


def missing_exports(driver):
    """The exports the driver library lacks, as inspect reports them."""
    _, report, _ = run_json("--driver", driver, "inspect")
    return set(report["driver"]["missing_exports"].split(", "))


class ErrorExits(unittest.TestCase):
    """Exit statuses and messages of the failures a user meets first."""

    def test_failures(self):
        missing_driver = host_path(os.path.join(CONFIG.dir, "nowhere", "vldb_tinyold" + CONFIG.suffix))
        absent = host_path(os.path.join(CONFIG.dir, "absent", "vldb_vtabsent" + CONFIG.suffix))
        bare = tiny_driver("tinybare")
        lacking = missing_exports(bare)
        # A command the driver cannot serve yet fails naming the export (3).
        if "DbFetchTableList" in lacking:
            list_without_legacy = (3, "lacks the export(s) DbFetchTableList")
        else:
            list_without_legacy = (4, "DbInitialize answered 220")
        if {"DbLogonServer", "DbFetchTableInfoEx"} & lacking:
            logon_without_entry_point = (3, "lacks the export(s)")
        else:
            logon_without_entry_point = (5, "DbLogonServer (server \"x\") answered 13")
        cases = [
            # arguments, exit status, text stderr must hold
            (["--driver", missing_driver, "inspect"], 3, "cannot load the driver library"),
            (["--driver", absent, "inspect"], 4, ""),
            (["--driver", absent, "tables"],) + list_without_legacy,
            (["--driver", bare, "--server", "x", "describe", "t"],) + logon_without_entry_point,
            (["inspect"], 2, "--driver PATH is required"),
            (["--driver", absent, "frobnicate"], 2, "unknown command"),
            (["--driver", absent, "describe"], 2, "describe takes TABLE"),
            (["--driver", absent, "--format", "xml", "inspect"], 2, "--format"),
            (["--driver", absent, "tables", "--capacity"], 2, "--capacity needs a value"),
            (["--driver", absent, "inspect", "--procedure"], 2, "unknown option --procedure"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                got, out, err = run_tool(*args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertNotIn("Traceback", err)

    def test_missing_legacy_library_is_reported(self):
        absent = host_path(os.path.join(CONFIG.dir, "absent", "vldb_vtabsent" + CONFIG.suffix))
        status, report, err = run_json("--driver", absent, "inspect")
        self.assertEqual(status, 4, err)
        legacy = report["legacy_library"]
        self.assertEqual(legacy["name"], "vtabsent" + CONFIG.suffix)
        self.assertIsNone(legacy["loaded_from"])
        self.assertTrue(legacy["tried"].endswith("vtabsent" + CONFIG.suffix), legacy["tried"])
        self.assertTrue(report["answers"]["DbInitialize"].startswith("220 "))
        self.assertEqual(report["answers"]["IsThreadSafe"], 0)


class Help(unittest.TestCase):
    def test_every_command_has_help(self):
        for command in ["inspect", "tables", "describe"]:
            with self.subTest(command=command):
                status, out, err = run_tool(command, "--help")
                self.assertEqual(status, 0, err)
                self.assertIn(f"usage: vldb [global options] {command}", out)
                self.assertIn("--driver PATH", out)
        status, out, _ = run_tool("--help")
        self.assertEqual(status, 0)
        for command in ["inspect", "tables", "describe"]:
            self.assertIn(command, out)
        self.assertIn("exit status", out)


class SampleDatabase(unittest.TestCase):
    """The sample database through the SQLite legacy driver, against SQLite's catalog."""

    def setUp(self):
        if not CONFIG.sqlite_driver:
            self.skipTest("the SQLite legacy driver is not built here")
        self.db = sqlite3.connect(f"file:{CONFIG.sample_db}?mode=ro", uri=True)

    def tearDown(self):
        if hasattr(self, "db"):
            self.db.close()

    def catalog(self):
        return {name: kind for name, kind in self.db.execute(
            "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') "
            "AND name NOT LIKE 'sqlite_%'")}

    def tool(self, *args):
        return run_json("--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db, *args)

    def test_tables_are_those_of_the_catalog(self):
        status, report, err = self.tool("tables")
        self.assertEqual(status, 0, err)
        listed = {row["name"]: row["type"] for row in report["tables"]}
        self.assertEqual(listed, self.catalog())

    def test_each_table_described_as_sqlite_declares_it(self):
        for name in sorted(self.catalog()):
            with self.subTest(table=name):
                status, report, err = self.tool("describe", name)
                self.assertEqual(status, 0, err)
                self.assertEqual(report["table"]["name"], name)
                columns = [row[1] for row in self.db.execute(f'PRAGMA table_info("{name}")')]
                self.assertEqual([field["name"] for field in report["fields"]], columns)
                for field in report["fields"]:
                    self.assertNotEqual(field["value_type"], 255, field)

    def test_unknown_table(self):
        status, report, err = self.tool("describe", "no_such_table")
        self.assertEqual(status, 1, err)
        self.assertIn("DbFetchTableInfoEx", err)

    def test_bad_server_file(self):
        with tempfile.TemporaryDirectory() as directory:
            garbage = os.path.join(directory, "garbage.db")
            with open(garbage, "wb") as out:
                out.write(b"this is not a database file\n" * 200)
            for server in [os.path.join(directory, "missing", "none.db"), garbage]:
                with self.subTest(server=server):
                    status, out, err = run_tool("--driver", CONFIG.sqlite_driver, "--server", server, "tables")
                    self.assertEqual(status, 5, err)
                    self.assertIn("DbLogonServer", err)


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--libraries", required=True)
    parser.add_argument("--suffix", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--sqlite-driver")
    parser.add_argument("--sample-db")
    CONFIG, groups = parser.parse_known_args()
    with open(CONFIG.libraries, encoding="utf-8") as source:
        CONFIG.libraries = json.load(source)["libraries"]
    unittest.main(argv=[sys.argv[0], "-v"] + groups)


if __name__ == "__main__":
    main()
