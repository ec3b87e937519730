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
import csv
import io
import json
import os
import re
import select
import sqlite3
import subprocess
import sys
import tempfile
import time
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


def cell_text(value):
    """A JSON value as the CSV form writes it."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, list):
        return "; ".join(value)
    return str(value)


def csv_sections(text):
    """The CSV form's sections: (name, header, rows) each, split at the empty lines between them."""
    sections, current = [], []
    for row in csv.reader(io.StringIO(text, newline="")):
        if row:
            current.append(row)
        elif current:
            sections.append(current)
            current = []
    if current:
        sections.append(current)
    return [(section[0], section[1], section[2:]) for section in sections]


def json_sections(report):
    """The JSON report's sections in the same shape, every value as CSV text."""
    sections = []
    for name, value in report.items():
        if isinstance(value, dict):
            sections.append(([name], ["name", "value"], [[key, cell_text(v)] for key, v in value.items()]))
        else:
            header = list(value[0].keys()) if value else []
            sections.append(([name], header, [[cell_text(row[c]) for c in header] for row in value]))
    return sections


def one_line(text):
    """A value as the text form shows it: runs of control characters and the spaces around them as one space."""
    return re.sub(r" *[\x00-\x1f\x7f][ \x00-\x1f\x7f]*", " ", text).strip(" ")


def text_table(out, title):
    """The cells of the text form's table `title`, cut at the columns its rule shows."""
    lines = out.split("\n")
    start = lines.index(title)
    header, rule = lines[start + 1], lines[start + 2]
    spans = [m.span() for m in re.finditer(r"-+", rule)]
    rows = []
    for line in lines[start + 3:]:
        if not line:
            break
        rows.append([line[a:b if i + 1 < len(spans) else None].rstrip()
                     for i, (a, b) in enumerate(spans)])
    return [header[a:b].strip() for a, b in spans], spans, rows


def run_on_terminal(args, typed):
    """The tool with a terminal as its standard input and no VLDB_PASSWORD; `typed` is
    entered once the tool has turned echo off. The terminal is the tool's controlling
    terminal, so that Ctrl-C typed there interrupts it. Returns status, stdout, stderr,
    what the terminal showed and whether it echoes again afterwards."""
    import pty
    import termios
    master, slave = pty.openpty()
    env = dict(os.environ)
    env.pop("VLDB_PASSWORD", None)
    import fcntl

    def own_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    tool = subprocess.Popen([CONFIG.tool] + list(args), stdin=slave, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, preexec_fn=own_terminal)
    os.close(slave)
    prompt = b""
    deadline = time.monotonic() + 30
    while b"Password: " not in prompt and time.monotonic() < deadline:
        if select.select([tool.stderr], [], [], 1)[0]:
            chunk = os.read(tool.stderr.fileno(), 256)
            if not chunk:
                break
            prompt += chunk
    while termios.tcgetattr(master)[3] & termios.ECHO and time.monotonic() < deadline:
        time.sleep(0.01)
    os.write(master, typed)
    out, err = tool.communicate(timeout=60)
    echo = bool(termios.tcgetattr(master)[3] & termios.ECHO)
    shown = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 1024)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return tool.returncode, out.decode("utf-8"), (prompt + err).decode("utf-8", "replace"), \
        shown.decode("utf-8", "replace"), echo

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

    def test_export_needs_agree_with_the_answers(self):
        """Where inspect says an export answers 13, the driver answers 13, and the other way round."""
        commands = {"DbLogonServer": ["describe", "t"], "DbFetchTableList": ["tables"],
                    "DbFetchTableInfoEx": ["describe", "t"]}
        for name, library in CONFIG.libraries.items():
            with self.subTest(library=name):
                status, report, err = run_json("--driver", tiny_driver(name), "inspect")
                self.assertEqual(status, 0, err)
                present = set(library["entry_points"])
                needs = report["export_needs"]
                for export, explanation in needs.items():
                    self.assertRegex(explanation, r"^(ready: has |answers 13: )", export)
                    named = set(re.findall(r"\b(?:SQL|Phys)\w+", explanation))
                    if explanation.startswith("ready"):
                        self.assertLessEqual(named, present, explanation)
                    elif "lacks all of them" not in explanation:
                        lacked = set(re.findall(r"\b(?:SQL|Phys)\w+", explanation.split("lacks", 1)[1]))
                        self.assertTrue(lacked and not lacked & present, explanation)
                    else:
                        self.assertFalse(named & present, explanation)
                says_13 = {export: text.startswith("answers 13") for export, text in needs.items()}
                answers = report["answers"]
                self.assertEqual(says_13["DbInitialize"], answers["DbInitialize"].startswith("13 "))
                self.assertEqual(says_13["DbFetchDatabaseType"],
                                 answers["DbFetchDatabaseType"].startswith("13 "))
                self.assertEqual(says_13["DbGetInfo"], all(row["result"] == 13 for row in report["info"]))
                for export, command in commands.items():
                    if says_13["DbLogonServer"] and export != "DbLogonServer":
                        continue  # the logon answers first
                    got, _, err = run_tool("--driver", tiny_driver(name), "--server", "x", *command)
                    self.assertEqual(f"{export} " in err and err.rstrip().endswith("(code 13)"),
                                     says_13[export],
                                     (export, err))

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
    return set(report["driver"]["missing_exports"])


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
            list_without_legacy = (4, ("DbInitialize failed: not found: the legacy library cannot be "
                                       "loaded", "(code 220)"))
        if {"DbLogonServer", "DbFetchTableInfoEx"} & lacking:
            logon_without_entry_point = (3, "lacks the export(s)")
        else:
            logon_without_entry_point = (5, ("DbLogonServer (server \"x\") failed: not supported",
                                             "(code 13)"))
        cases = [
            # arguments, exit status, text (or texts) stderr must hold
            (["--driver", missing_driver, "inspect"], 3, "cannot load the driver library"),
            (["--driver", CONFIG.libraries_path, "inspect"], 3, "the loader refused it"),
            (["--driver", host_path(os.path.join(CONFIG.dir, "tinyold" + CONFIG.suffix)), "inspect"], 3,
             "exports none of the driver's functions"),
            (["--driver", absent, "inspect"], 4, ""),
            (["--driver", absent, "tables"],) + list_without_legacy,
            (["--driver", bare, "--server", "x", "describe", "t"],) + logon_without_entry_point,
            ([], 2, "no command given (see vldb --help)"),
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
                for part in (message,) if isinstance(message, str) else message:
                    self.assertIn(part, err)
                self.assertNotIn("Traceback", err)

    def test_missing_legacy_library_is_reported(self):
        absent = host_path(os.path.join(CONFIG.dir, "absent", "vldb_vtabsent" + CONFIG.suffix))
        status, report, err = run_json("--driver", absent, "inspect")
        self.assertEqual(status, 4, err)
        legacy = report["legacy_library"]
        self.assertEqual(legacy["name"], "vtabsent" + CONFIG.suffix)
        self.assertIsNone(legacy["loaded_from"])
        self.assertTrue(legacy["tried"][-1].endswith("vtabsent" + CONFIG.suffix), legacy["tried"])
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

    def test_exit_statuses_are_those_of_the_readme(self):
        _, out, _ = run_tool("--help")
        out = out.replace("\r\n", "\n")  # Windows text output
        listed = out.split("exit status:\n", 1)[1].split("\n\n", 1)[0]
        from_help = {int(m.group(1)) for m in re.finditer(r"^  (\d+)  \S", listed, re.M)}
        readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as source:
            text = source.read()
        table = text.split("| exit status | meaning |", 1)[1].split("\n\n", 1)[0]
        from_readme = {int(m.group(1)) for m in re.finditer(r"^\| (\d+) \|", table, re.M)}
        self.assertEqual(from_help, from_readme)
        self.assertEqual(from_help, {0, 1, 2, 3, 4, 5, 6})


# ---- The tool as a host over names, languages, lists and files -------------

# The names of the sample database that only code pages able to write é keep.
ACCENTED_TABLES = {"main.régions", "main.commandes_détaillées"}
# Languages and the code pages the driver's language table selects for them
# (the sample database is read natively, where no language means UTF-8).
SAMPLE_LANGUAGES = [(None, "utf-8"), ("en", "cp1252"), ("en-US", "cp1252"), ("de-DE", "cp1252"),
                    ("fr", "cp1252"), ("ja", "cp932"), ("ru", "iso8859-5")]


def writable(text, code_page):
    try:
        text.encode(code_page)
        return True
    except UnicodeEncodeError:
        return False


def echoed_logon(err):
    """The narrow bytes the echoing tiny logon received, by field; the password as
    password_echo() gives it."""
    found = re.search(r"server=(\S*) database=(\S*) user=(\S*) password=(\d+:[0-9a-f]{8})", err)
    if not found:
        raise AssertionError(f"no echoed logon in {err!r}")
    fields = dict(zip(["server", "database", "user"],
                      (bytes.fromhex(value) for value in found.groups()[:3])))
    fields["password"] = found.group(4)
    return fields


def password_echo(narrow):
    """How the echoing tiny logon shows a password: its length and FNV-1a hash."""
    hash_value = 2166136261
    for byte in narrow:
        hash_value = ((hash_value ^ byte) * 16777619) & 0xFFFFFFFF
    return f"{len(narrow)}:{hash_value:08x}"


def default_code_page():
    """The code page of a call without a language: the system's default (UTF-8 natively,
    the ANSI code page under Wine, 1252 for the locales these tests run in)."""
    return "cp1252" if CONFIG.wine else "utf-8"


class SampleTest(unittest.TestCase):
    """A test over the sample database through the SQLite legacy driver."""

    def setUp(self):
        if not CONFIG.sqlite_driver:
            self.skipTest("the SQLite legacy driver is not built here")
        self.db = sqlite3.connect(f"file:{CONFIG.sample_db}?mode=ro", uri=True)
        self.addCleanup(self.db.close)

    def sql_of(self):
        return {"main." + name: sql for name, sql in self.db.execute(
            "SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'view') "
            "AND name NOT LIKE 'sqlite_%'")}

    def on(self, server, *args, language=None):
        return run_json("--driver", CONFIG.sqlite_driver, "--server", server,
                        *(["--language", language] if language else []), *args)


class ProcessLanguage(SampleTest):
    """Every command sets the process language, so names come through in the
    language's code page, or are left out where it cannot write them."""

    def test_tables_keep_every_name_the_code_page_writes(self):
        sql = self.sql_of()
        for language, code_page in SAMPLE_LANGUAGES:
            with self.subTest(language=language):
                status, report, err = self.on(CONFIG.sample_db, "tables", language=language)
                self.assertEqual(status, 0, err)
                listed = {row["qualified_name"]: row for row in report["tables"]}
                self.assertEqual(set(listed), {name for name in sql if writable(name, code_page)})
                if code_page in ("utf-8", "cp1252"):
                    self.assertTrue(ACCENTED_TABLES <= set(listed))
                for name, row in listed.items():
                    self.assertEqual(row["name"], name.split(".", 1)[1])
                    # A description the code page cannot write is left empty.
                    self.assertEqual(row["description"],
                                     sql[name] if writable(sql[name], code_page) else None, name)

    def test_describe_finds_each_name_in_each_language(self):
        sql = self.sql_of()
        for language, code_page in SAMPLE_LANGUAGES:
            for name in sorted(sql):
                if not writable(name, code_page):
                    continue
                with self.subTest(language=language, table=name):
                    status, report, err = self.on(CONFIG.sample_db, "describe", name, language=language)
                    bare = name.split(".", 1)[1]
                    columns = [row[1] for row in self.db.execute(f'PRAGMA table_info("{bare}")')]
                    if not all(writable(column, code_page) for column in columns):
                        # A column name without a form fails the field request.
                        self.assertEqual(status, 1, err)
                        self.assertIn("cannot be written in code page", err)
                        continue
                    self.assertEqual(status, 0, err)
                    self.assertEqual(report["table"]["qualified_name"], name)
                    self.assertEqual([field["name"] for field in report["fields"]], columns)


class DescribeDetails(SampleTest):
    """describe shows what the table list shows of a table, and of each field the
    declared type and the legacy driver's flags."""

    def test_description_is_the_one_the_list_gives(self):
        status, listing, err = self.on(CONFIG.sample_db, "tables")
        self.assertEqual(status, 0, err)
        for row in listing["tables"]:
            for typed in [row["qualified_name"], row["name"]]:
                with self.subTest(table=typed):
                    status, report, err = self.on(CONFIG.sample_db, "describe", typed)
                    self.assertEqual(status, 0, err)
                    self.assertIsNotNone(report["table"]["description"])
                    self.assertEqual(report["table"]["description"], row["description"])

    def test_fields_show_declared_types_and_flags(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "fields.db")
            with sqlite3.connect(path) as db:
                db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, code CHAR(3) NOT NULL, "
                           "amount DECIMAL(12,2), count INT, born DATE, note TEXT)")
                db.execute("INSERT INTO t VALUES (1, 'abc', 10.5, 'not a number', '2020-02-30', 'x')")
            db.close()
            status, report, err = self.on(path, "describe", "t")
            self.assertEqual(status, 0, err)
            fields = {field["name"]: field for field in report["fields"]}
            expected = {  # declared type, flags
                "id": ("INTEGER", "primary key"), "code": ("CHAR(3)", "not null"),
                "amount": ("DECIMAL(12,2)", ""), "count": ("INT", "widened"),
                "born": ("DATE", "widened"), "note": ("TEXT", "")}
            self.assertEqual({name: (f["declared_type"], f["flags"]) for name, f in fields.items()},
                             expected)
            bits = {"primary key": 1, "not null": 2, "widened": 4}
            for name, field in fields.items():
                self.assertEqual(field["legacy_value"], bits.get(field["flags"], 0), name)
            # A widened column is a string, sized as the host holds it: UTF-16 bytes.
            self.assertEqual(fields["count"]["type_name"], "string")
            self.assertEqual(fields["count"]["size"], 2 * (len("not a number") + 1))

    def test_sample_flags_agree_with_sqlite(self):
        for name in ["customers", "products", "order_lines", "régions"]:
            with self.subTest(table=name):
                status, report, err = self.on(CONFIG.sample_db, "describe", name)
                self.assertEqual(status, 0, err)
                info = {row[1]: row for row in self.db.execute(f'PRAGMA table_info("{name}")')}
                for field in report["fields"]:
                    _, _, declared, notnull, _, pk = info[field["name"]]
                    self.assertEqual(field["declared_type"], declared)
                    flags = field["flags"].split(", ") if field["flags"] else []
                    self.assertEqual("primary key" in flags, pk > 0, field)
                    self.assertEqual("not null" in flags, bool(notnull), field)


class LongLists(SampleTest):
    """No list is cut without a word: the tool asks for room enough, and says so when a
    list it was told the size of is full."""

    def test_more_tables_than_the_default_capacity(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "many.db")
            with sqlite3.connect(path) as db:
                for i in range(5001):
                    db.execute(f"CREATE TABLE t{i:05} (x)")
            db.close()
            status, report, err = self.on(path, "tables")
            self.assertEqual(status, 0, err)
            self.assertEqual(len(report["tables"]), 5001)
            self.assertNotIn("warning", err)
            for capacity, listed in [("5000", 5000), ("0", 5000), ("17", 17)]:
                with self.subTest(capacity=capacity):
                    status, report, err = self.on(path, "tables", "--capacity", capacity)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(len(report["tables"]), listed)
                    self.assertIn(f"the table list is full: it holds {listed} entries", err)
            status, report, err = self.on(path, "tables", "--capacity", "6000")
            self.assertEqual((status, len(report["tables"])), (0, 5001), err)
            self.assertNotIn("warning", err)


class ErrorMeanings(SampleTest):
    """A failure says what it means for the user, then the driver's message, and the code
    last."""

    def test_each_failure_in_words(self):
        with tempfile.TemporaryDirectory() as directory:
            locked = os.path.join(directory, "locked.db")
            holder = sqlite3.connect(locked, isolation_level=None)
            self.addCleanup(holder.close)
            holder.execute("CREATE TABLE t (x)")
            holder.execute("BEGIN EXCLUSIVE")
            damaged = os.path.join(directory, "damaged.db")
            with open(damaged, "wb") as out:
                out.write(b"this is not a database file\n" * 200)
            missing = os.path.join(directory, "none.db")
            cases = [  # server, command, exit status, what stderr must say, code
                (CONFIG.sample_db, ["describe", "no_such_table"], 1,
                 'DbFetchTableInfoEx ("no_such_table") failed: no such table or view', 220),
                (missing, ["tables"], 5, "failed: not found: no such server or database", 220),
                (":memory:", ["tables"], 5, "failed: not found: no such server or database", 220),
                ("file:" + missing, ["tables"], 5, "failed: not found: no such server or database", 220),
                (locked, ["tables"], 5, "the database is locked by another program", 222),
                (damaged, ["tables"], 5, "the file is not a database, or it is damaged", 221),
            ]
            for server, command, status, words, code in cases:
                with self.subTest(server=server, command=command):
                    got, _, err = self.on(server, *command)
                    self.assertEqual(got, status, err)
                    line = err.strip()
                    self.assertIn(words, line)
                    self.assertTrue(line.endswith(f"(code {code})"), line)
                    self.assertNotIn("legacy library cannot be loaded", line)
                    # The driver's message comes between the meaning and the code.
                    self.assertGreater(line.rindex(" (code") - line.index(words), len(words) + 2, line)

    def test_a_missing_legacy_library_is_named_as_such(self):
        absent = host_path(os.path.join(CONFIG.dir, "absent", "vldb_vtabsent" + CONFIG.suffix))
        status, _, err = run_tool("--driver", absent, "tables")
        self.assertEqual(status, 4, err)
        self.assertIn("DbInitialize failed: not found: the legacy library cannot be loaded", err)
        self.assertTrue(err.strip().endswith("(code 220)"), err)


class LogonValues(unittest.TestCase):
    """The logon reaches the legacy driver as the user typed it, in the code page of the
    call, or is refused before it is made."""

    def logon(self, *args, password=""):
        status, _, err = run_tool("--driver", tiny_driver("tinyfull"), *args, "tables",
                                  password=password)
        return status, err

    def test_non_ascii_values_reach_the_legacy_logon(self):
        for language, code_page in [(None, default_code_page()), ("en", "cp1252"), ("ru", "iso8859-5")]:
            with self.subTest(language=language):
                user, database = ("Müller", "Björk") if code_page != "iso8859-5" else ("Дмитрий", "База")
                status, err = self.logon("--server", "echo", "--user", user, "--database", database,
                                         *(["--language", language] if language else []),
                                         password="Pässwörd" if code_page != "iso8859-5" else "пароль")
                self.assertEqual(status, 5, err)
                got = echoed_logon(err)
                self.assertEqual(got["user"], user.encode(code_page))
                self.assertEqual(got["database"], database.encode(code_page))
                self.assertEqual(got["password"], password_echo(
                    ("Pässwörd" if code_page != "iso8859-5" else "пароль").encode(code_page)))

    def test_values_that_do_not_fit_are_refused(self):
        accent = "é" * 128  # 256 bytes in UTF-8, 128 in 1252
        cases = [  # arguments, password, refused value shown (None: accepted), limit
            (["--server", "echo" + "x" * 250], "", None, None),
            (["--server", "echo" + "x" * 251], "", "--server \"echo" + "x" * 251 + "\"", 254),
            (["--server", "echo", "--user", "u" * 255], "", "--user \"" + "u" * 255 + "\"", 254),
            (["--server", "echo", "--database", accent, "--language", "en"], "", None, None),
            (["--server", "echo", "--database", accent, "--language", "en-GB"], "", None, None),
            (["--server", "echo", "--user", "Müller", "--language", "ja"], "", "--user \"Müller\"", None),
            (["--server", "echo"], "p" * 511, None, None),
            (["--server", "echo"], "p" * 512, "the password", 511),
            (["--server", "echo", "--language", "en"], "é" * 511, None, None),
        ]
        if not CONFIG.wine:  # the default code page is UTF-8
            cases.append((["--server", "echo", "--database", accent], "", f"--database \"{accent}\"", 254))
            cases.append((["--server", "echo"], "é" * 256, "the password", 511))
        for args, password, refused, limit in cases:
            with self.subTest(args=args, password=len(password)):
                status, err = self.logon(*args, password=password)
                code_page = "cp1252" if "--language" in args else default_code_page()
                if refused is None:
                    self.assertEqual(status, 5, err)
                    got = echoed_logon(err)
                    self.assertEqual(got["password"], password_echo(password.encode(code_page)))
                    self.assertEqual(got["server"], args[1].encode())
                    if len(args) > 2 and args[2] != "--language":
                        self.assertEqual(got[args[2][2:]], args[3].encode(code_page))
                    continue
                self.assertEqual(status, 2, err)
                self.assertIn("vldb: " + refused, err)
                if limit:
                    self.assertIn(f"at most {limit} bytes", err)
                else:
                    self.assertIn("without a form in code page 932", err)
                if password:
                    self.assertNotIn(password, err)
                self.assertNotIn("server=", err)  # no logon was made


class DriverFiles(unittest.TestCase):
    """What --driver names: loaded when it is a library, refused with the loader's own
    reason otherwise, never waited on; and inspect's word on its file name."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.dir = directory.name

    def install(self, directory, driver_name, legacy="tinyfull"):
        """A copy of the driver as `driver_name` beside a copy of the legacy library."""
        import shutil
        os.makedirs(directory, exist_ok=True)
        shutil.copy(os.path.join(CONFIG.dir, "vldb_" + legacy + CONFIG.suffix),
                    os.path.join(directory, driver_name))
        shutil.copy(os.path.join(CONFIG.dir, legacy + CONFIG.suffix),
                    os.path.join(directory, legacy + CONFIG.suffix))
        return host_path(os.path.join(directory, driver_name))

    def test_a_path_with_non_ascii_characters(self):
        driver = self.install(os.path.join(self.dir, "drivé"), "vldb_tinyfull" + CONFIG.suffix)
        status, report, err = run_json("--driver", driver, "inspect")
        self.assertEqual(status, 0, err)
        self.assertEqual(report["driver"]["path"], driver)
        self.assertIn("drivé", report["driver"]["file"])
        self.assertIn("drivé", report["legacy_library"]["loaded_from"])
        status, _, err = run_tool("--driver", driver, "--server", "echo", "tables")
        self.assertEqual(echoed_logon(err)["server"], b"echo", err)

    def test_files_that_are_no_library(self):
        text = os.path.join(self.dir, "text" + CONFIG.suffix)
        with open(text, "w") as out:
            out.write("not a library\n")
        broken = os.path.join(self.dir, "broken" + CONFIG.suffix)
        with open(os.path.join(CONFIG.dir, "vldb_tinyfull" + CONFIG.suffix), "rb") as source:
            head = source.read(64)  # the header of a library, and nothing it describes
        with open(broken, "wb") as out:
            out.write(head)
        for path in [text, broken]:
            with self.subTest(path=path):
                status, _, err = run_tool("--driver", host_path(path), "inspect")
                self.assertEqual(status, 3, err)
                reason = err.split("the loader refused it: ", 1)[1].strip()
                # The loader's own words, not the tool's guess.
                self.assertNotIn("not a library for this platform", reason)
                self.assertGreater(len(reason), 5, err)
        status, _, err = run_tool("--driver", host_path(self.dir), "inspect")
        self.assertEqual(status, 3, err)
        self.assertIn("it is a directory, not a library file", err)

    def test_a_fifo_is_not_opened(self):
        if CONFIG.wine or not hasattr(os, "mkfifo"):
            self.skipTest("FIFOs are a posix matter")
        fifo = os.path.join(self.dir, "vldb_tinyfull" + CONFIG.suffix)
        os.mkfifo(fifo)
        status, _, err = run_tool("--driver", fifo, "inspect")  # a wait would end in the timeout
        self.assertEqual(status, 3, err)
        self.assertIn("it is not a regular file", err)

    def test_inspect_warns_of_unintended_legacy_names(self):
        suffix = CONFIG.suffix
        cases = [  # installed as, legacy name derived, words of the warning (None: no warning)
            ("vldb_tinyfull" + suffix, "tinyfull" + suffix, None),
            ("VLDB_tinyfull" + suffix, "tinyfull" + suffix, None),
            ("vldb_p2s_tinyfull" + suffix, "tinyfull" + suffix, "more than one '_' after \"vldb\""),
            ("vldb_p2s" + suffix, "p2s" + suffix, "the driver's own name as built"),
            ("vldb_sqlite" + suffix, "sqlite" + suffix, "SQLite's own library"),
            ("driver_tinyfull" + suffix, "tinyfull" + suffix, "does not begin with vldb_"),
            ("tinydriver" + suffix, "", "has no '_'"),
        ]
        for installed, derived, words in cases:
            with self.subTest(installed=installed):
                driver = self.install(os.path.join(self.dir, installed.replace(".", "-")), installed)
                status, report, err = run_json("--driver", driver, "inspect")
                legacy = report["legacy_library"]
                self.assertEqual(legacy["name"], derived)
                if words is None:
                    self.assertEqual(status, 0, err)
                    self.assertIsNone(legacy["name_warning"])
                    self.assertNotIn("warning", err)
                else:
                    self.assertIn(words, legacy["name_warning"])
                    self.assertIn("vldb: warning: " + legacy["name_warning"], err)


class PartialDriver(unittest.TestCase):
    """inspect reports every part it can of a driver library that lacks exports."""

    def test_a_driver_with_some_exports(self):
        driver = host_path(os.path.join(CONFIG.dir, "partial", "vldb_tinyfull" + CONFIG.suffix))
        status, report, err = run_json("--driver", driver, "inspect")
        self.assertEqual(status, 3, err)
        self.assertIn("lacks the export(s) DbGetInfo, DbFetchDatabaseType, DbFreeString", err)
        self.assertEqual(report["driver"]["exports_found"], 4)
        self.assertEqual(report["legacy_library"]["name"], "tinyfull" + CONFIG.suffix)
        self.assertTrue(report["legacy_library"]["loaded_from"])
        self.assertEqual(len(report["entry_points"]), 57)
        needs = report["export_needs"]
        self.assertEqual(needs["DbGetInfo"], "not exported by this driver library")
        self.assertTrue(needs["DbInitialize"].startswith("ready: has "), needs)
        self.assertEqual(report["answers"], {
            "IsThreadSafe": 1, "DbInitialize": "0 (success)",
            "DbFetchDatabaseType": "not exported by this driver library", "DbTerminate": "0 (success)"})
        self.assertNotIn("info", report)

    def test_a_legacy_library_named_as_the_driver(self):
        legacy = host_path(os.path.join(CONFIG.dir, "tinyold" + CONFIG.suffix))
        status, report, err = run_json("--driver", legacy, "inspect")
        self.assertEqual(status, 3, err)
        self.assertIn("exports none of the driver's functions", err)
        self.assertEqual(report["driver"]["exports_found"], 0)
        self.assertIn("legacy_library", report)
        self.assertEqual(set(report["answers"].values()), {"not exported by this driver library"})


class PasswordPrompt(unittest.TestCase):
    """The terminal is left as it was found however the prompt ends."""

    def setUp(self):
        if CONFIG.wine or not hasattr(os, "openpty"):
            self.skipTest("a posix terminal is needed")

    def prompt(self, typed, server="x"):
        return run_on_terminal(["--driver", tiny_driver("tinyfull"), "--server", server, "tables"],
                               typed)

    def test_interrupted_prompt_restores_echo(self):
        import signal
        status, _, err, shown, echo = self.prompt(b"\x03")  # Ctrl-C
        self.assertEqual(status, -signal.SIGINT, err)
        self.assertTrue(echo, "the terminal was left without echo")
        self.assertTrue(err.endswith("Password: \n"), err)

    def test_end_of_input_ends_the_prompt_line(self):
        status, _, err, shown, echo = self.prompt(b"\x04")
        self.assertEqual(status, 5, err)
        self.assertIn("Password: \nvldb: no password could be read", err)
        self.assertTrue(echo)

    def test_a_typed_password_restores_echo(self):
        status, out, err, shown, echo = self.prompt(b"secret-3x\n", server="echo")
        self.assertEqual(status, 5, err)
        self.assertEqual(echoed_logon(err)["password"], password_echo(b"secret-3x"))
        self.assertTrue(echo)
        self.assertNotIn("secret-3x", out + err + shown)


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

    def test_inspect_finds_every_export_ready(self):
        """Every export is ready but those of what the SQLite legacy driver does not offer:
        procedure parameters (SQLite has no stored procedures)."""
        not_offered = {}
        # Stored procedures' parameters: either parameter pair, with the data file.
        def with_data_file(fetch, free):
            return (f"SQLOpenDataFileIfRecognizedVer19 + {fetch} + {free} + SQLFreeDataFileInfo"
                    " + SQLCloseDataFile")
        explained = {
            "DbFetchTableParameters":
                "answers 13: it needs "
                + with_data_file("SQLFetchStdProcParamInfoEx", "SQLFreeStdProcParamInfoEx") + ", or "
                + with_data_file("SQLFetchStdProcParamInfo", "SQLFreeStdProcParamInfo")
                + "; the legacy library lacks SQLFetchStdProcParamInfoEx, SQLFreeStdProcParamInfoEx, "
                "SQLFetchStdProcParamInfo, SQLFreeStdProcParamInfo",
        }
        for export, reason in not_offered.items():
            explained[export] = "answers 13: the legacy library lacks " + reason
        status, report, err = run_json("--driver", CONFIG.sqlite_driver, "inspect")
        self.assertEqual(status, 0, err)
        # Queries are ready once the SQLite legacy driver builds them; until
        # then DbExecuteQuery and DbBuildCommand lack exactly the build-and-execute
        # entry points.
        build_entry_points = ("SQLBuildAndExecSQLQueryVer70Ex, SQLBuildAndExecSQLQueryVer70, "
                              "SQLBuildAndExecSQLQueryVer20, SQLBuildAndExecSQLQueryVer110")
        for export, explanation in report["export_needs"].items():
            if export in explained:
                self.assertEqual(explanation, explained[export])
            elif export in ("DbExecuteQuery", "DbBuildCommand") and not explanation.startswith(
                    "ready: has "):
                self.assertTrue(explanation.endswith("lacks " + build_entry_points), explanation)
            else:
                self.assertTrue(explanation.startswith("ready: has "), (export, explanation))
        self.assertLessEqual(set(explained), set(report["export_needs"]))

    def test_text_form_keeps_each_table_on_one_line(self):
        status, out, err = run_tool("--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db,
                                    "tables")
        self.assertEqual(status, 0, err)
        header, spans, rows = text_table(out, "Tables")
        self.assertEqual(header, ["name", "qualified_name", "qualifiers", "type", "description"])
        sql = dict(self.db.execute("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'view') "
                                   "AND name NOT LIKE 'sqlite_%'"))
        self.assertEqual(sorted(row[0] for row in rows), sorted(sql))
        self.assertLessEqual(max(b - a for a, b in spans), 60)
        for row in rows:
            with self.subTest(table=row[0]):
                whole = one_line(sql[row[0]])
                self.assertNotIn("\t", whole)
                shown = whole if len(whole) <= 60 else whole[:59] + "\u2026"
                self.assertEqual(row[4], shown)

    def test_csv_carries_the_json_report(self):
        for command in [["tables"], ["describe", "customers"], ["describe", "commandes_détaillées"]]:
            with self.subTest(command=command):
                status, report, err = self.tool(*command)
                self.assertEqual(status, 0, err)
                status, out, err = run_tool("--driver", CONFIG.sqlite_driver, "--server",
                                            CONFIG.sample_db, "--format", "csv", *command)
                self.assertEqual(status, 0, err)
                self.assertEqual(csv_sections(out), json_sections(report))
        # The descriptions come whole, line ends and all.
        status, out, err = run_tool("--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db,
                                    "--format", "csv", "tables")
        (name, header, rows), = csv_sections(out)
        self.assertEqual(name, ["tables"])
        listed = {row[0]: row[header.index("description")] for row in rows}
        self.assertEqual(listed, dict(self.db.execute(
            "SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'view') "
            "AND name NOT LIKE 'sqlite_%'")))

    def test_password_from_the_environment_or_no_password(self):
        secret = "pw-7Hq2-never-shown"
        for password in [secret, "", None]:
            with self.subTest(password=password):
                status, out, err = run_tool("--driver", CONFIG.sqlite_driver, "--server",
                                            CONFIG.sample_db, "tables", password=password)
                self.assertEqual(status, 0, err)
                self.assertNotIn("Password", err)  # never asked without a terminal
                self.assertNotIn(secret, out + err)

    def test_password_asked_on_a_terminal_without_echo(self):
        if CONFIG.wine or not hasattr(os, "openpty"):
            self.skipTest("a posix terminal is needed")
        secret = "pw-9Zx4-never-shown"
        status, out, err, shown, _ = run_on_terminal(
            ["--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db, "tables"],
            secret.encode() + b"\n")
        self.assertEqual(status, 0, err)
        self.assertIn("Password: ", err)
        self.assertIn("customers", out)
        self.assertNotIn(secret, out + err + shown)
        # The end of the terminal's input instead of a line: no password, no logon.
        status, out, err, shown, _ = run_on_terminal(
            ["--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db, "tables"], b"\x04")
        self.assertEqual(status, 5, err)
        self.assertIn("no password could be read", err)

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


def absent_driver():
    """The driver installed without a legacy library: whatever parses reaches DbInitialize (exit 4)."""
    return host_path(os.path.join(CONFIG.dir, "absent", "vldb_vtabsent" + CONFIG.suffix))


def run_tool_into(stdout, *args):
    """The tool with its standard output going to the open file `stdout`."""
    command = ([CONFIG.wine, CONFIG.wine_prefix] if CONFIG.wine else []) + [CONFIG.tool] + list(args)
    env = dict(os.environ, VLDB_PASSWORD="")
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          env=env, timeout=120)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def readme_section(title):
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
    with open(readme, encoding="utf-8") as source:
        text = source.read()
    return text.split(title + "\n", 1)[1].split("\n## ", 1)[0]


class CommandLine(unittest.TestCase):
    """What the parser accepts and how it explains what it does not."""

    def test_what_is_accepted_and_what_is_refused(self):
        absent = absent_driver()
        cases = [
            # arguments, exit status, text stderr must hold
            (["--driver", absent, "-x", "inspect"], 2, "unknown option -x"),
            (["--driver", absent, "inspect", "-x"], 2, "unknown option -x"),
            (["--driver", absent, "--probe", "tables"], 2,
             "--probe is an option of tables: options follow their command"),
            (["--driver", absent, "--capacity=5", "tables"], 2, "options follow their command"),
            (["--driver", absent, "inspect", "--probe"], 2, "unknown option --probe for inspect"),
            (["--driver", absent, "describe", "a", "b"], 2, "describe takes TABLE"),
            (["--driver", absent, "inspect", "extra"], 2, "inspect takes no arguments"),
            (["--driver", absent, "--format", "xml", "inspect"], 2, "\"xml\" is not text, csv or json"),
            # "--" ends the options: a table may be called "-x"; command names are table names after describe
            (["--driver", absent, "describe", "--", "-x"], 4, "DbInitialize"),
            (["--driver", absent, "describe", "tables"], 4, "DbInitialize"),
            (["--driver", absent, "--format", "JSON", "inspect"], 4, ""),
            (["--driver", absent, "--format", "Csv", "inspect"], 4, ""),
            (["--driver=" + absent, "tables", "--server=x"], 4, "DbInitialize"),
            (["--driver", absent, "tables", "--selection-text=", "--server="], 4, "DbInitialize"),
            (["--driver", absent, "tables", "--probe=0"], 2, "--probe takes no value"),
            (["--driver", absent, "tables", "--capacity"], 2, "--capacity needs a value"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                got, out, err = run_tool(*args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                if status == 2:
                    self.assertIn("(see vldb --help)", err)

    def test_format_in_any_case(self):
        for name in ["JSON", "Json", "json"]:
            with self.subTest(format=name):
                status, out, err = run_tool("--format", name, "--driver", tiny_driver("tinyold"), "inspect")
                self.assertEqual(status, 0, err)
                self.assertIn("entry_points", json.loads(out))

    def test_version(self):
        status, out, err = run_tool("--version")
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^vldb \d+\.\d+\.\d+\n$")
        self.assertTrue("vldb --version" in readme_section("## The host tool"), "README lacks --version")

    def test_numbers_are_decimal_and_in_range(self):
        absent = absent_driver()
        refused = [
            ("--capacity", value) for value in
            ["4294967297", "4294967295", "1000001", "-1", "010", "0x1", "+1", " 1", "1 ", "1e3", "1.0", "", "-0"]
        ] + [
            ("--selection", value) for value in
            ["010,0,0,0,0,0", "0x1,0,0,0,0,0", "32768,0,0,0,0,0", "-32769,0,0,0,0,0", "65535,0,0,0,0,0",
             "1,2,3", "0,0,0,0,0,0,0", "0,0,0,0,0,", ",0,0,0,0,0"]
        ] + [
            ("--pass-on", value) for value in ["1", "1,2,3", "0x10,0", "010,0", "65535,0"]
        ]
        for option, value in refused:
            with self.subTest(option=option, value=value):
                status, out, err = run_tool("--driver", absent, "tables", option, value)
                self.assertEqual(status, 2, err)
                self.assertIn(option + ": \"" + value + "\" is not ", err)
                self.assertIn("decimal", err)
        accepted = [("--capacity", "0"), ("--capacity", "1000000"),
                    ("--selection", "-32768,32767,0,1,0,0"), ("--pass-on", "-1,32767")]
        for option, value in accepted:
            with self.subTest(option=option, value=value):
                status, out, err = run_tool("--driver", absent, "tables", option, value)
                self.assertEqual(status, 4, err)  # parsed, then DbInitialize fails

    def test_numbers_reach_the_driver(self):
        if not CONFIG.sqlite_driver:
            self.skipTest("the SQLite legacy driver is not built here")
        base = ["--driver", CONFIG.sqlite_driver, "--server", CONFIG.sample_db]
        status, report, err = run_json(*base, "tables", "--capacity", "2")
        self.assertEqual(status, 0, err)
        self.assertEqual(len(report["tables"]), 2)
        status, report, err = run_json(*base, "tables", "--selection", "0,1,0,0,0,0")
        self.assertEqual(status, 0, err)
        self.assertEqual({row["type"] for row in report["tables"]}, {"view"})

    def test_readme_and_help_name_the_same_options(self):
        def options(text):
            return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text))
        readme = readme_section("## The host tool")
        _, general, _ = run_tool("--help")
        for command in ["inspect", "tables", "describe"]:
            with self.subTest(command=command):
                status, out, err = run_tool(command, "--help")
                self.assertEqual(status, 0, err)
                own = options(out.split("global options:", 1)[0])
                self.assertLessEqual(own, options(readme))
        self.assertLessEqual(options(general), options(readme))


class OutputForms(unittest.TestCase):
    """CSV with named sections and CR LF line ends, JSON lists as arrays, errors as JSON."""

    def test_csv_sections_are_named_and_lines_end_in_cr_lf(self):
        status, report, err = run_json("--driver", tiny_driver("tinyold"), "inspect")
        self.assertEqual(status, 0, err)
        status, out, err = run_tool("--format", "csv", "--driver", tiny_driver("tinyold"), "inspect")
        self.assertEqual(status, 0, err)
        self.assertIsNone(re.search(r"(?<!\r)\n", out), "a line that does not end in CR LF")
        self.assertTrue(out.endswith("\r\n"))
        self.assertNotIn("\r\r", out)
        sections = csv_sections(out)
        self.assertEqual([name for name, _, _ in sections], [[name] for name in report])
        self.assertEqual(sections, json_sections(report))
        self.assertIn("Numbers are decimal", run_tool("--help")[1])
        self.assertTrue("CR LF" in readme_section("## The host tool"), "README does not say CR LF")

    def test_lists_are_json_arrays(self):
        # A driver library that lacks exports (the driver itself has them all
        # now): inspect reports everything and exits 3.
        partial = host_path(os.path.join(CONFIG.dir, "partial", "vldb_tinyfull" + CONFIG.suffix))
        status, report, err = run_json("--driver", partial, "inspect")
        self.assertEqual(status, 3, err)
        missing = report["driver"]["missing_exports"]
        self.assertIsInstance(missing, list)
        self.assertTrue(missing)
        self.assertEqual(report["driver"]["exports_found"] + len(missing), report["driver"]["exports_total"])
        for name in missing:
            self.assertRegex(name, r"^(Db\w+|IsThreadSafe)$")
        tried = report["legacy_library"]["tried"]
        self.assertIsInstance(tried, list)
        self.assertTrue(tried[-1].endswith("tinyfull" + CONFIG.suffix), tried)
        status, text, err = run_tool("--driver", partial, "inspect")
        self.assertIn("; ".join(missing), text)

    def test_errors_in_json_form(self):
        absent = absent_driver()
        missing_driver = host_path(os.path.join(CONFIG.dir, "nowhere", "vldb_tinyold" + CONFIG.suffix))
        cases = [
            ["-x", "inspect", "--driver", absent],
            ["inspect"],
            ["--driver", absent, "tables", "--capacity", "010"],
            ["--driver", missing_driver, "inspect"],
            ["--driver", absent, "tables"],
            ["--driver", tiny_driver("tinybare"), "--server", "x", "describe", "t"],
        ]
        for args in cases:
            with self.subTest(args=args):
                text_status, text_out, text_err = run_tool(*args)
                self.assertNotEqual(text_status, 0)
                self.assertEqual(text_out, "")
                status, out, err = run_tool("--format", "json", *args)
                self.assertEqual(status, text_status, err)
                self.assertEqual(err, text_err)
                message = text_err.replace("\r\n", "\n").rstrip("\n")
                self.assertTrue(message.startswith("vldb: "), message)
                self.assertEqual(json.loads(out),
                                 {"error": {"status": status, "message": message[len("vldb: "):]}})


class OutputErrors(unittest.TestCase):
    """Output that cannot be written is an error of its own."""

    def test_a_full_device_is_an_error(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        cases = [["--help"], ["--version"], ["tables", "--help"],
                 ["--driver", tiny_driver("tinyold"), "inspect"],
                 ["--format", "json", "--driver", tiny_driver("tinyold"), "inspect"],
                 ["--format", "csv", "--driver", tiny_driver("tinyold"), "inspect"]]
        for args in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    status, err = run_tool_into(full, *args)
                self.assertEqual(status, 6, err)
                self.assertIn("cannot write the output", err)
                with tempfile.TemporaryFile() as fine:
                    status, err = run_tool_into(fine, *args)
                self.assertEqual(status, 0, err)
        # A failure keeps its own status when its JSON form cannot be written either.
        with open("/dev/full", "wb") as full:
            status, err = run_tool_into(full, "--format", "json", "-x")
        self.assertEqual(status, 2, err)
        self.assertIn("unknown option -x", err)
        self.assertTrue("| 6 |" in readme_section("## The host tool"), "README lacks exit status 6")


class InstallScripts(unittest.TestCase):
    """The main command installs what it builds and runs; the test command the rest.

    The scripts run against stand-ins for dpkg, apt-get and cmake that say every package
    is missing and record what they are asked to do."""

    STAND_INS = {
        "dpkg-query": "exit 1\n",
        "dpkg": 'echo "dpkg $*" >>"$CALLS"\n',
        "apt-get": 'echo "apt-get $*" >>"$CALLS"\n',
        "id": "echo 0\n",
        "cmake": 'echo "cmake $*" >>"$CALLS"; exit 1\n',
    }
    TEST_ONLY = {"wine", "wine32:i386", "gcc-mingw-w64-i686-posix", "g++-mingw-w64-i686-posix",
                 "binutils-mingw-w64-i686", "googletest", "libgtest-dev", "libgmock-dev", "clang"}
    MAIN = {"cmake", "g++", "libsqlite3-dev", "libcli11-dev", "nlohmann-json3-dev"}

    def setUp(self):
        if CONFIG.wine:
            self.skipTest("the scripts run on the build machine")

    def run_script(self, script, *args):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
        with tempfile.TemporaryDirectory() as directory:
            root = os.path.join(directory, "tree")
            os.makedirs(os.path.join(root, "scripts"))
            for name in ["main.sh", "test.sh", "install-deps.sh"]:
                with open(os.path.join(source, name), encoding="utf-8") as original, \
                        open(os.path.join(root, "scripts", name), "w", encoding="utf-8") as copy:
                    copy.write(original.read())
            bin_dir = os.path.join(directory, "bin")
            os.makedirs(bin_dir)
            for name, body in self.STAND_INS.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w", encoding="utf-8") as out:
                    out.write("#!/bin/sh\n" + body)
                os.chmod(path, 0o755)
            calls = os.path.join(directory, "calls")
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], CALLS=calls)
            done = subprocess.run(["bash", os.path.join("scripts", script)] + list(args), cwd=root, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=120)
            with open(calls, encoding="utf-8") as recorded:
                lines = recorded.read().splitlines()
        installed = set()
        for line in lines:
            if line.startswith("apt-get ") and " install " in line:
                installed |= {word for word in line.split(" install ", 1)[1].split() if not word.startswith("-")}
        return done, lines, installed

    def test_main_installs_only_what_it_builds_and_runs(self):
        done, calls, installed = self.run_script("main.sh")
        self.assertNotEqual(done.returncode, 0)  # the stand-in cmake fails the build
        self.assertLessEqual(self.MAIN, installed, calls)
        self.assertFalse(installed & self.TEST_ONLY, calls)
        self.assertFalse([call for call in calls if "--add-architecture" in call], calls)
        self.assertTrue([call for call in calls if call.startswith("cmake --preset native")], calls)

    def test_the_test_command_installs_the_rest(self):
        done, calls, installed = self.run_script("test.sh", "native")
        self.assertNotEqual(done.returncode, 0)
        self.assertLessEqual(self.MAIN | self.TEST_ONLY, installed, calls)
        self.assertIn("dpkg --add-architecture i386", calls)
        self.assertTrue([call for call in calls if "-DVLDB_TESTS=ON" in call], calls)
        for call in calls:
            if call.startswith("apt-get"):
                self.assertIn("DPkg::Lock::Timeout", call)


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
    CONFIG.libraries_path = host_path(CONFIG.libraries)
    with open(CONFIG.libraries, encoding="utf-8") as source:
        CONFIG.libraries = json.load(source)["libraries"]
    unittest.main(argv=[sys.argv[0], "-v"] + groups)


if __name__ == "__main__":
    main()
