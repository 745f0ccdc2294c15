#!/usr/bin/env python3
"""The SQL finder of scripts/check-rules sql over snippets of C++: each way a statement can be
written in a literal is found, on the line where its literal starts, and texts that only begin
with a statement's word, or SQL in comments, are not."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sql_literals  # noqa: E402

# (what, source, the lines of the statements found)
CASES = [
    # Statements, written in each way the compiler reads a literal.
    ("ordinary literal", 'q.Exec("select Num from Staff");', [1]),
    ("upper case, no from", 'q.Exec("SELECT 1");', [1]),
    ("a statement completed by code", 'const QString text = "select " + columns;', [1]),
    ("raw literal", 'q.Exec(R"(select Num from Staff)");', [1]),
    ("raw literal with a delimiter, a line break and )\" inside",
     'q.Exec(R"sql(\n  select Name || \')"\' from Staff)sql");', [1]),
    ("keyword followed by an escaped line break", 'q.Exec("delete\\nfrom Staff");', [1]),
    ("keyword followed by a tab", 'q.Exec("update\\tStaff set Name=?");', [1]),
    ("keyword followed by a line break in a raw literal", 'q.Exec(R"(update\nStaff set Name=?)");', [1]),
    ("literal continued by a backslash", 'q.Exec("insert \\\ninto Staff values (?)");', [1]),
    ("adjacent literals joined", 'q.Exec("update Staff "\n        "set Name=? where Num=?");', [1]),
    ("adjacent literals with a comment between", 'q.Exec("delete " /* all */ "from Staff");', [1]),
    ("keyword alone in the first of joined literals", 'q.Exec("select"\n "\\tcount(*) from Staff");', [1]),
    ("with query", 'q.Exec("with recent as (select Num from LogList) select Num from recent");', [1]),
    ("recursive with query", 'q.Exec("WITH RECURSIVE tree(Num) AS (select 1)");', [1]),
    ("replace into", 'q.Exec("replace into Staff values (?, ?)");', [1]),
    ("QStringLiteral", 'q.Exec(QStringLiteral("select %1 from %2").arg(list, table));', [1]),
    ("u8 prefix", 'q.Exec(u8"insert into Staff(Num) values (?)");', [1]),
    ("L prefix", 'q.Exec(L"insert or ignore into Staff(Num) values (?)");', [1]),
    ("u prefix and a suffix", 'q.Exec(u"delete from Staff"_s);', [1]),
    ("u8R raw literal", 'q.Exec(u8R"x(create table Staff (Num integer))x");', [1]),
    ("statement kinds", '"create unique index A on B(C)"; "alter table Staff add X"; "drop table Staff";\n'
     '"pragma journal_mode=wal"; "PRAGMA %1=%2"; "vacuum"; "vacuum into ?"; "truncate table LogList";\n'
     '"merge into Staff using X on Y"; "upsert into Staff values (1)";', [1, 1, 1, 2, 2, 2, 2, 2, 3, 3]),
    ("the line of each statement", '// head\n\nq.Exec("select Num from Staff");\nq.Exec("delete from Staff");',
     [3, 4]),
    ("after a character literal that is a quote", "if (c == '\"') q.Exec(\"select Num from Staff\");", [1]),
    ("after digit separators", "const int n = 1'000; q.Exec(\"select Num from Staff\");", [1]),
    ("after a string that holds a comment's start", 'q.Exec("// "); q.Exec("select Num from Staff");', [1]),
    # No statements.
    ("messages that start with a statement's word",
     '"select a file"; "Select one of the files"; "update failed: %1"; "delete the terminal %1?";\n'
     '"drop it here"; "with the reason %1"; "create a backup"; "replace the old file"; "alter nothing";\n'
     '"truncate long names to fit"; "merge the lists"; "select"; "delete"; "selection from here";', []),
    ("a Chinese message", 'Inform(QStringLiteral("请选择文件"));', []),
    ("line comment", '// q.Exec("select Num from Staff");', []),
    ("block comment over lines", '/* q.Exec(\n"delete from Staff"); */', []),
    ("line comment continued by a backslash", '// the old query: \\\n "select Num from Staff"', []),
    ("statement words in a character literal", "const char *k = 'select from';", []),
    ("a statement's words in code", "const auto select = from; update(set);", []),
]


class SqlLiteralsTest(unittest.TestCase):
    def test_cases(self):
        for what, source, lines in CASES:
            with self.subTest(what):
                found = sql_literals.statements(source)
                self.assertEqual([line for line, _ in found], lines, found)

    def test_joined_text(self):
        # The statement is read as the compiler joins it, splices and escapes resolved.
        source = 'q.Exec("update Staff " /* x */\n  "set Name=?" \\\n  " where Num=?");\nq.Exec("a\\x41\\101\\u0041");'
        self.assertEqual(sql_literals.literals(source),
                         [(1, "update Staff set Name=? where Num=?"), (4, "aAAA")])

    def test_command_line_names_the_file_line_and_statement(self):
        with tempfile.TemporaryDirectory() as folder:
            found, clean = os.path.join(folder, "Page.cpp"), os.path.join(folder, "Form.cpp")
            with open(found, "w", encoding="utf-8") as source:
                source.write('// x\nq.Exec(R"(\n  select Num\n  from Staff)");\nInform("select a file");\n')
            with open(clean, "w", encoding="utf-8") as source:
                source.write('Inform("select a file");\n')
            output = io.StringIO()
            with contextlib.redirect_stdout(output):
                self.assertEqual(sql_literals.main([clean, found]), 1)
                self.assertEqual(sql_literals.main([clean]), 0)
            self.assertEqual(output.getvalue(), f"{found}:2: select Num from Staff\n")


if __name__ == "__main__":
    unittest.main()
