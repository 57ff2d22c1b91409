#!/usr/bin/env python3
"""Tests of check.py: the translations pass, and each kind of fault, put into a
copy of them, is reported with its file and line.

Usage: python3 test_check.py
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check  # noqa: E402

BOM = b"\xef\xbb\xbf"


class Copy:
    """A copy of the translations folder in a temporary directory."""

    def __init__(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        for entry in os.listdir(HERE):
            if entry.endswith((".lng", ".txt", ".tsv")):
                shutil.copy(os.path.join(HERE, entry), self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def lines(self, tag):
        """The lines of a language file (BOM removed, no terminators)."""
        data = self.read(tag + ".lng")
        assert data.startswith(BOM)
        return data[len(BOM):].decode("utf-8").split("\r\n")[:-1]

    def write_lines(self, tag, lines):
        self.write(tag + ".lng", BOM + "".join(line + "\r\n" for line in lines).encode("utf-8"))

    def set_value(self, tag, key, value):
        """Replaces the value of key (not the header line); returns its 1-based line number."""
        lines = self.lines(tag)
        for i, line in enumerate(lines):
            if i > 0 and line.split("=", 1)[0] == key:
                lines[i] = key + "=" + value
                self.write_lines(tag, lines)
                return i + 1
        raise KeyError(key)

    def line_of(self, tag, key):
        for i, line in enumerate(self.lines(tag)):
            if i > 0 and line.split("=", 1)[0] == key:
                return i + 1
        raise KeyError(key)

    def problems(self):
        return check.check(self.dir)[1]

    def close(self):
        self.temp.cleanup()


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.copy = Copy()

    def tearDown(self):
        self.copy.close()

    def assertReported(self, file_name, line, fragment):
        problems = self.copy.problems()
        matching = [p for p in problems if p[0] == file_name and p[1] == line and fragment in p[2]]
        self.assertTrue(matching, f"expected {file_name}:{line}: ...{fragment}... in {problems}")

    # The translations themselves.

    def test_translations_pass(self):
        languages, problems = check.check(HERE)
        self.assertEqual(problems, [])
        self.assertIn("de", languages)

    def test_main_exit_codes(self):
        with open(os.devnull, "w") as null:
            saved = sys.stdout
            sys.stdout = null
            try:
                self.assertEqual(check.main(["check.py", self.copy.dir]), 0)
                self.copy.set_value("fr", "Next", "")
                self.assertEqual(check.main(["check.py", self.copy.dir]), 1)
            finally:
                sys.stdout = saved

    # File format.

    def test_missing_bom(self):
        self.copy.write("ja.lng", self.copy.read("ja.lng")[len(BOM):])
        self.assertReported("ja.lng", 1, "byte-order mark")

    def test_lf_line_end(self):
        data = self.copy.read("sv.lng")
        first = data.index(b"\r\n")
        second = data.index(b"\r\n", first + 2)
        self.copy.write("sv.lng", data[:second] + data[second + 1:])
        self.assertReported("sv.lng", 2, "CR LF")

    def test_last_line_without_line_end(self):
        data = self.copy.read("da.lng")
        self.copy.write("da.lng", data[:-2])
        self.assertReported("da.lng", len(self.copy.lines("da")) + 1, "CR LF")

    def test_wrong_first_line(self):
        lines = self.copy.lines("nl")
        lines[0] = "[Setup]"
        self.copy.write_lines("nl", lines)
        self.assertReported("nl.lng", 1, "first line")

    def test_blank_line_starts_a_section(self):
        lines = self.copy.lines("it")
        lines.insert(5, "")
        self.copy.write_lines("it", lines)
        self.assertReported("it.lng", 6, "another section")

    def test_not_utf8(self):
        self.copy.write("pl.lng", BOM + "Setup\r\nBack=Wstecz\r\n".encode("cp1250") + b"Next=\xb9\r\n")
        self.assertReported("pl.lng", 0, "not UTF-8")

    # Keys.

    def test_missing_key(self):
        lines = [line for line in self.copy.lines("cs") if not line.startswith("Preview=")]
        self.copy.write_lines("cs", lines)
        self.assertReported("cs.lng", 0, "missing key 'Preview'")

    def test_duplicate_key(self):
        lines = self.copy.lines("fi")
        lines.append("Cancel=Peruuta")
        self.copy.write_lines("fi", lines)
        self.assertReported("fi.lng", len(lines), "duplicate key 'Cancel'")

    def test_changed_key(self):
        line = self.copy.line_of("es", "Click Finish to exit Setup.")
        lines = self.copy.lines("es")
        lines[line - 1] = lines[line - 1].replace("Click Finish to exit Setup.", "Click Finish to exit setup.", 1)
        self.copy.write_lines("es", lines)
        self.assertReported("es.lng", line, "unknown key 'Click Finish to exit setup.'")
        self.assertReported("es.lng", 0, "missing key 'Click Finish to exit Setup.'")

    # Values.

    def test_empty_value(self):
        line = self.copy.set_value("tr", "Information", " ")
        self.assertReported("tr.lng", line, "empty value")

    def test_value_with_outer_blank(self):
        line = self.copy.set_value("nb", "Setup", "Installasjon ")
        self.assertReported("nb.lng", line, "blank")

    def test_value_with_control_character(self):
        line = self.copy.set_value("el", "Access is denied.", "Δεν επιτρέπεται\tη πρόσβαση.")
        self.assertReported("el.lng", line, "control character")

    def test_title_dropped(self):
        key = "There was an error installing %s. Installation is not complete."
        line = self.copy.set_value("ru", key, "Произошла ошибка. Установка не завершена.")
        self.assertReported("ru.lng", line, "%s 0 time(s)")

    def test_title_doubled(self):
        key = "%s has been successfully removed from your computer."
        line = self.copy.set_value("ko", key, "%s을(를) %s에서 제거했습니다.")
        self.assertReported("ko.lng", line, "%s 2 time(s)")

    def test_title_where_the_key_has_none(self):
        line = self.copy.set_value("uk", "Access is denied.", "Доступ до %s заборонено.")
        self.assertReported("uk.lng", line, "%s 1 time(s), the key 0 time(s)")

    def test_other_percent_sequence(self):
        key = "Are you sure you want to remove %s and its components?"
        line = self.copy.set_value("de", key, "Möchten Sie %s (100 %) entfernen?")
        self.assertReported("de.lng", line, "other than %s")

    # Mnemonics.

    def test_browse_without_mnemonic(self):
        line = self.copy.set_value("fr", "&Browse", "Parcourir")
        self.assertReported("fr.lng", line, "exactly one '&', has 0")

    def test_radio_button_with_two_mnemonics(self):
        line = self.copy.set_value("pt-BR", "I &accept the agreement", "&Aceito o &contrato")
        self.assertReported("pt-BR.lng", line, "exactly one '&', has 2")

    def test_mnemonic_at_the_end(self):
        line = self.copy.set_value("zh-CN", "&Browse", "浏览&")
        self.assertReported("zh-CN.lng", line, "not followed by a letter")

    def test_radio_buttons_with_the_same_letter(self):
        self.copy.set_value("de", "I &accept the agreement", "Ich &stimme der Vereinbarung zu")
        line = self.copy.set_value("de", "I &do not accept the agreement", "Ich &Stimme der Vereinbarung nicht zu")
        self.assertReported("de.lng", line, "of 'I &accept the agreement' on the licence page")

    def test_folder_page_controls_with_the_same_letter(self):
        # The scope radio buttons against each other and against the file's own Browse button,
        # in Latin, Cyrillic (letter case aside) and the suffix style of the CJK files.
        cases = [
            ("fr", "Install just for &me", "Installer &pour moi uniquement", "of '&Browse'"),
            ("de", "Install for &all users", "Für alle Benutzer &installieren", None),
            ("ru", "Install for &all users", "Установить для всех пользователей (&М)", "of 'Install just for &me'"),
            ("ru", "Install just for &me", "&Обзор только для меня", "of '&Browse'"),
            ("ja", "Install for &all users", "すべてのユーザーにインストールする(&R)", "of '&Browse'"),
        ]
        for tag, key, value, fragment in cases:
            with self.subTest(tag=tag, value=value):
                self.copy.close()
                self.copy = Copy()
                line = self.copy.set_value(tag, key, value)
                if fragment:
                    self.assertReported(f"{tag}.lng", line, fragment + " on the folder page")
                else:
                    self.assertEqual(self.copy.problems(), [])

    def test_ampersand_where_the_key_has_none(self):
        line = self.copy.set_value("he", "Next", "&הבא")
        self.assertReported("he.lng", line, "mnemonic marker")

    # Words of file names.

    def test_file_name_word_with_slash(self):
        line = self.copy.set_value("ar", "Uninstall", "إزالة/تثبيت")
        self.assertReported("ar.lng", line, "part of file names")

    def test_file_name_word_with_colon(self):
        line = self.copy.set_value("pt-PT", "Preview", "Pré-visualizar:")
        self.assertReported("pt-PT.lng", line, "contains :")

    def test_file_name_word_of_dots(self):
        line = self.copy.set_value("zh-TW", "Readme", "...")
        self.assertReported("zh-TW.lng", line, "only of dots")

    def test_file_name_word_ending_with_a_dot(self):
        line = self.copy.set_value("sv", "Readme", "Läs mig.")
        self.assertReported("sv.lng", line, "ends with a blank or a dot")

    def test_file_name_word_with_line_break_code(self):
        line = self.copy.set_value("nl", "Readme", "Lees#13mij")
        self.assertReported("nl.lng", line, "line break")

    # Buttons named in the sentences.

    def test_sentence_names_another_button_word(self):
        line = self.copy.line_of("es", "Click Finish to exit Setup.")
        self.copy.set_value("es", "Finish", "Terminar")
        self.assertReported("es.lng", line, "Finish button")

    def test_sentence_names_cancel_differently(self):
        key = "The Setup is ready to install Screen Saver on your computer. Click Install to continue, or Cancel to exit Setup."
        line = self.copy.line_of("cs", key)
        self.copy.set_value("cs", "Cancel", "Zrušit")
        self.assertReported("cs.lng", line, "Cancel button")

    # The lists.

    def test_language_file_missing(self):
        os.remove(self.copy.path("ko.lng"))
        self.assertReported("ko.lng", 0, "missing")

    def test_language_file_not_listed(self):
        shutil.copy(self.copy.path("de.lng"), self.copy.path("de-AT.lng"))
        self.assertReported("de-AT.lng", 0, "not listed")

    def test_bad_lcid(self):
        data = self.copy.read("languages.tsv").replace(b"0x040C", b"0x40C", 1)
        self.copy.write("languages.tsv", data)
        self.assertReported("languages.tsv", 2, "LCID")

    def test_duplicate_lcid(self):
        data = self.copy.read("languages.tsv").replace(b"0x0816", b"0x0416", 1)
        self.copy.write("languages.tsv", data)
        self.assertReported("languages.tsv", 6, "LCID 0x0416 already on line 5")

    def test_duplicate_key_in_key_list(self):
        data = self.copy.read("keys.txt")
        self.copy.write("keys.txt", data + b"Back\n")
        lines = data.decode("utf-8").split("\n")
        self.assertReported("keys.txt", len(lines), "duplicate key")

    def test_key_added_to_key_list_is_required(self):
        data = self.copy.read("keys.txt")
        self.copy.write("keys.txt", data + b"Close\n")
        self.assertReported("ar.lng", 0, "missing key 'Close'")


if __name__ == "__main__":
    unittest.main()
