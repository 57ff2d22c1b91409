#!/usr/bin/env python3
"""Checks the setup's language texts.

For every language listed in languages.tsv (tag, LCID, English name, native
name, separated by tabs) the file <tag>.lng must:

  * start with a UTF-8 byte-order mark, end every line with CR LF and have the
    section header "Setup" as its first line;
  * hold every key of keys.txt exactly once and no other key, each line after
    the header being "English key=translation" (a line without "=" would start
    another section, and the setup would not read the entries after it);
  * give every key a non-empty value without control characters or blanks at
    either end;
  * keep "%s" exactly as often as the English key does, with no other "%";
  * mark exactly one mnemonic ("&" before a letter or digit) where the English
    key has one, each with its own letter among the controls of its page (the
    licence page's two radio buttons; the folder page's Browse button and its
    two scope radio buttons), and use "&" nowhere else;
  * name the buttons in the sentences that tell which button to click by the
    words those buttons carry;
  * give "Readme", "Uninstall" and "Preview" values that can be part of a
    Windows file name.

Every problem is printed as "file:line: message" (line 0 for the file as a
whole); the exit code is 1 if there is any, else 0.

Usage: check.py [DIRECTORY]   (default: the folder of this script)
"""

import os
import re
import sys

BOM = b"\xef\xbb\xbf"
SECTION = "Setup"
LINE_BREAK_CODE = "#13"  # the setup turns it into CR LF

FILE_NAME_KEYS = ("Readme", "Uninstall", "Preview")
# The controls that share a wizard page, and so the mnemonic letters Alt can reach there.
PAGES = {
    "licence page": ("I &accept the agreement", "I &do not accept the agreement"),
    "folder page": ("&Browse", "Install just for &me", "Install for &all users"),
}
FORBIDDEN_IN_FILE_NAMES = set('\\/:*?"<>|')

# Sentences that tell the user which button to click, and those buttons' keys.
BUTTON_MENTIONS = {
    "Select the folder where you would like the Screen Saver to be installed, then click Install.": ("Install",),
    "When you are ready, click Next.": ("Next",),
    "Click Finish to exit Setup.": ("Finish",),
    "The Setup is ready to install Screen Saver on your computer. Click Install to continue, or Cancel to exit Setup.": (
        "Install",
        "Cancel",
    ),
}

TAG_RE = re.compile(r"^[a-z]{2,3}(-[A-Z]{2})?$")
LCID_RE = re.compile(r"^0x[0-9A-F]{4}$")


def is_control(ch):
    code = ord(ch)
    return code < 0x20 or 0x7F <= code < 0xA0 or ch == "\ufeff"


def split_lines(text):
    """Lines with their terminators: [(line, terminator)], terminator '' for an unterminated last line."""
    result = []
    for match in re.finditer(r"([^\r\n]*)(\r\n|\r|\n|$)", text):
        line, end = match.group(1), match.group(2)
        if line == "" and end == "" and match.start() == len(text):
            break
        result.append((line, end))
    return result


def load_keys(path, problems):
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-8")
    except (OSError, UnicodeDecodeError) as error:
        problems.append((name, 0, f"cannot read the key list: {error}"))
        return []
    keys = []
    seen = {}
    for number, (line, end) in enumerate(split_lines(text), 1):
        if end not in ("\n", ""):
            problems.append((name, number, "line does not end with LF alone"))
        if line == "":
            problems.append((name, number, "empty line"))
            continue
        if "=" in line:
            problems.append((name, number, f"key contains '=': {line!r}"))
        if line in seen:
            problems.append((name, number, f"duplicate key (first on line {seen[line]}): {line!r}"))
            continue
        seen[line] = number
        keys.append(line)
    if not keys:
        problems.append((name, 0, "no keys"))
    return keys


def load_languages(path, problems):
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError) as error:
        problems.append((name, 0, f"cannot read the language list: {error}"))
        return []
    languages = []
    tags = {}
    lcids = {}
    for number, (line, end) in enumerate(split_lines(text), 1):
        if end not in ("\n", ""):
            problems.append((name, number, "line does not end with LF alone"))
        fields = line.split("\t")
        if len(fields) != 4:
            problems.append((name, number, f"expected 4 tab-separated fields, found {len(fields)}"))
            continue
        tag, lcid, english, native = fields
        if not TAG_RE.match(tag):
            problems.append((name, number, f"not a language tag: {tag!r}"))
            continue
        if not LCID_RE.match(lcid):
            problems.append((name, number, f"LCID must be 0x and 4 upper-case hex digits: {lcid!r}"))
        if not english.strip() or not native.strip():
            problems.append((name, number, "empty language name"))
        if tag in tags:
            problems.append((name, number, f"tag {tag} already on line {tags[tag]}"))
            continue
        if lcid in lcids:
            problems.append((name, number, f"LCID {lcid} already on line {lcids[lcid]}"))
        tags[tag] = number
        lcids[lcid] = number
        languages.append(tag)
    if not languages:
        problems.append((name, 0, "no languages"))
    return languages


def mnemonics(value):
    """Positions of '&' in value."""
    return [i for i, ch in enumerate(value) if ch == "&"]


def check_file_name_word(value):
    """Why value cannot be part of a file name, or None."""
    bad = sorted({ch for ch in value if ch in FORBIDDEN_IN_FILE_NAMES})
    if bad:
        return "contains " + " ".join(bad)
    if any(is_control(ch) for ch in value):
        return "contains a control character or line break"
    if value.strip(". ") == "":
        return "is made only of dots and blanks"
    if value[0] in ". " or value[-1] in ". ":
        return "begins or ends with a blank or a dot"
    return None


def check_lng(path, keys, problems):
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as error:
        problems.append((name, 0, f"cannot read: {error}"))
        return
    if not raw.startswith(BOM):
        problems.append((name, 1, "no UTF-8 byte-order mark"))
    else:
        raw = raw[len(BOM):]
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append((name, 0, f"not UTF-8: {error}"))
        return

    lines = split_lines(text)
    if not lines:
        problems.append((name, 0, "empty file"))
        return
    for number, (_, end) in enumerate(lines, 1):
        if end != "\r\n":
            problems.append((name, number, "line does not end with CR LF"))

    if lines[0][0] != SECTION:
        problems.append((name, 1, f"first line must be {SECTION!r}, found {lines[0][0]!r}"))

    key_set = set(keys)
    values = {}
    where = {}
    for number, (line, _) in enumerate(lines[1:], 2):
        if "=" not in line:
            problems.append((name, number, "line without '=' starts another section: the entries after it are not read"))
            continue
        key, value = line.split("=", 1)
        if key not in key_set:
            problems.append((name, number, f"unknown key {key!r}"))
            continue
        if key in where:
            problems.append((name, number, f"duplicate key {key!r} (first on line {where[key]})"))
            continue
        where[key] = number
        values[key] = value

        shown = value.replace(LINE_BREAK_CODE, "\r\n")
        if value.strip() == "":
            problems.append((name, number, f"empty value for {key!r}"))
            continue
        if value != value.strip():
            problems.append((name, number, f"value of {key!r} begins or ends with a blank"))
        if any(is_control(ch) for ch in value):
            problems.append((name, number, f"value of {key!r} contains a control character"))

        if value.count("%s") != key.count("%s"):
            problems.append(
                (name, number, f"value has %s {value.count('%s')} time(s), the key {key.count('%s')} time(s): {key!r}")
            )
        if "%" in value.replace("%s", ""):
            problems.append((name, number, f"value of {key!r} has a '%' other than %s"))

        amps = mnemonics(value)
        if "&" in key:
            if len(amps) != 1:
                problems.append((name, number, f"value of {key!r} needs exactly one '&', has {len(amps)}"))
            elif amps[0] + 1 >= len(value) or not value[amps[0] + 1].isalnum():
                problems.append((name, number, f"'&' in the value of {key!r} is not followed by a letter or digit"))
        elif amps:
            problems.append((name, number, f"value of {key!r} has '&', which would be taken as a mnemonic marker"))

        if key in FILE_NAME_KEYS:
            reason = check_file_name_word(shown)
            if reason:
                problems.append((name, number, f"{key!r} is part of file names but its value {reason}"))

    for key in keys:
        if key not in where:
            problems.append((name, 0, f"missing key {key!r}"))

    for page, page_keys in PAGES.items():
        taken = {}
        for key in page_keys:
            value = values.get(key)
            amps = mnemonics(value) if value is not None else []
            if len(amps) != 1 or amps[0] + 1 >= len(value):
                continue
            letter = value[amps[0] + 1].casefold()
            if letter in taken:
                problems.append(
                    (name, where[key], f"{key!r} has the mnemonic {value[amps[0] + 1]!r} of {taken[letter]!r} on the {page}")
                )
            else:
                taken[letter] = key

    for sentence, buttons in BUTTON_MENTIONS.items():
        if sentence not in values:
            continue
        for button in buttons:
            word = values.get(button)
            if word and word.strip() and word not in values[sentence]:
                problems.append(
                    (name, where[sentence], f"sentence does not name the {button} button as it is worded ({word!r})")
                )


def check(directory):
    problems = []
    keys = load_keys(os.path.join(directory, "keys.txt"), problems)
    languages = load_languages(os.path.join(directory, "languages.tsv"), problems)
    listed = set()
    for tag in languages:
        file_name = tag + ".lng"
        listed.add(file_name)
        path = os.path.join(directory, file_name)
        if not os.path.isfile(path):
            problems.append((file_name, 0, "listed in languages.tsv but missing"))
            continue
        if keys:
            check_lng(path, keys, problems)
    for entry in sorted(os.listdir(directory)):
        if entry.endswith(".lng") and entry not in listed:
            problems.append((entry, 0, "not listed in languages.tsv"))
    return languages, problems


def main(argv):
    directory = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    languages, problems = check(directory)
    for file_name, line, message in problems:
        print(f"{file_name}:{line}: {message}")
    if problems:
        return 1
    print(f"all language files are in order: {', '.join(languages)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
