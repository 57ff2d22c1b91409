"""One installer for every language: the setup speaks the user's interface language, which Wine
takes from the locale it starts in, or the one /LANG= names, among the translations the packer put
in; its uninstaller speaks the language its installation spoke, whatever the user's is by then; a
language written from right to left mirrors the wizard, never its picture."""
import os
import shutil

import winenv
from test_install import entry_key
from test_lifecycle import SILENT, LifecycleCase, package
from test_wizard import plain, sample, wizard_view

EXIT_DONE, EXIT_REFUSED = 0, 2
WS_EX_LAYOUTRTL = 0x00400000
SS_TYPEMASK, SS_BITMAP = 0x1F, 0x0E


def translation(tag):
    """The "Setup" section of a bundled translation, as a table."""
    table, section = {}, None
    with open(os.path.join(winenv.SOURCE_DIR, "translations", tag + ".lng"), encoding="utf-8-sig") as f:
        for line in f.read().splitlines():
            if line and "=" not in line:
                section = line
            elif section == "Setup" and "=" in line:
                key, value = line.split("=", 1)
                table[key] = value
    return table


ENGLISH = {"Setup": "Setup", "Install": "Install", "Cancel": "Cancel", "Uninstall": "Uninstall", "Readme": "Readme",
           "Preview": "Preview"}


# Windows shows the scripts a face lacks through the faces its SystemLink names; Wine's prefix
# names none, so the faces of the wizard and the boxes are given the host's Noto fonts
# (fonts-noto-core, fonts-noto-cjk) here, behind DejaVu Sans, whose Arabic has the punctuation
# and Latin letters around it.
FONT_LINK = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"
LINKED = ["DejaVuSans.ttf,DejaVu Sans", "NotoSansArabic-Regular.ttf,Noto Sans Arabic", "NotoSansHebrew-Regular.ttf,Noto Sans Hebrew",
          "NotoSansCJK-Regular.ttc,Noto Sans CJK JP"]
FACES = ["Segoe UI", "Tahoma", "Wine Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "DejaVu Sans",
         "Liberation Sans", "Noto Sans"]


def link_fonts(env):
    for face in FACES:
        done = env.wine(["reg", "add", FONT_LINK, "/v", face, "/t", "REG_MULTI_SZ", "/d", "\\0".join(LINKED), "/f"])
        if done.returncode != 0:
            raise AssertionError(f"cannot link the fonts of {face}: {done.stdout}{done.stderr}")


class LanguagesTest(LifecycleCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        link_fonts(cls.env)

    def installer_of(self, env, languages):
        return self.installer(env, package("Aurora", "Aurora.scr", scrpack_args=("--languages", languages)),
                              "Aurora.exe")

    def wizard(self, env, program, locale, args=()):
        """The wizard's first page as the user sees it, and the form's extended style."""
        result = env.drive(program, ["-previewonly"] + list(args), [["wait-window", "TSCRSetup", "*"], ["dump"],
                                                                     ["close"], ["wait-exit", "10000"]], locale=locale)
        self.assertDriven(result)
        return result.dumps()[0]

    def test_the_wizard_speaks_the_users_language_or_the_one_asked_for(self):
        env = self.env
        program = self.installer_of(env, "de,fr,ja")
        german, french, japanese = translation("de"), translation("fr"), translation("ja")
        cases = [
            ("de_DE.UTF-8", [], german),
            # Canadian French finds France's.
            ("fr_CA.UTF-8", [], french),
            # Swedish is not in it: the package's own text, English here.
            ("sv_SE.UTF-8", [], ENGLISH),
            ("de_DE.UTF-8", ["/LANG=1041"], japanese),
            ("sv_SE.UTF-8", ["/lang=0x040C"], french),
        ]
        for locale, args, words in cases:
            with self.subTest(locale=locale, args=args):
                window = self.wizard(env, program, locale, args)
                view = wizard_view(window)
                self.assertEqual(window["caption"], f"Aurora {words['Setup']}")
                # No readme or licence: the folder page comes first, its button installs.
                self.assertEqual(view["next"][0], words["Install"])
                self.assertEqual(view["cancel"][0], words["Cancel"])
                self.assertFalse(window["exstyle"] & WS_EX_LAYOUTRTL)

    def test_a_language_switch_that_names_no_language_is_refused(self):
        env = self.env
        program = self.installer_of(env, "de")
        result = env.drive(program, ["/S", "/LANG=german"], SILENT)
        self.assertDriven(result)
        self.assertEqual((result.exit_code, result.windows_seen), (EXIT_REFUSED, []))

    def test_the_uninstallation_speaks_the_installations_language(self):
        with self.env.isolated("languages") as env:
            program = self.installer_of(env, "de,fr,ja")
            target = "C:\\Aurora Savers"
            log = "C:\\e2e-setup\\languages.log"
            result = env.drive(program, ["-silent", target, f"/LOG={log}"], SILENT, locale="de_DE.UTF-8")
            self.assertDriven(result)
            self.assertEqual((result.exit_code, result.windows_seen), (EXIT_DONE, []), result)
            german = translation("de")
            self.assertEqual(self.state(env, "Aurora", target, german),
                             self.installed("Aurora", target, "Aurora.scr", german))
            with open(env.host_path(log), encoding="utf-8-sig", newline="") as f:
                self.assertIn("] Language 1031\r\n", f.read())

            # Later the same user speaks French: the uninstaller still finds the German names.
            command = env.reg_query(entry_key("Aurora"), "QuietUninstallString")
            program_path, rest = winenv.split_command(command)
            result = env.drive(env.host_path(program_path), [], SILENT, raw_args=rest, locale="fr_CA.UTF-8")
            self.assertDriven(result)
            self.assertEqual((result.exit_code, result.windows_seen), (EXIT_DONE, []), result)
            self.assertEqual(self.state(env, "Aurora", target, german), self.removed())

    def test_arabic_lays_the_wizard_out_from_right_to_left(self):
        env = self.env
        program = self.installer_of(env, "ar,he")
        for locale, tag in (("ar_EG.UTF-8", "ar"), ("he_IL.UTF-8", "he")):
            with self.subTest(locale=locale):
                window = self.wizard(env, program, locale)
                words = translation(tag)
                self.assertEqual(window["caption"], f"Aurora {words['Setup']}")
                self.assertTrue(window["exstyle"] & WS_EX_LAYOUTRTL, hex(window["exstyle"]))
                # The controls inherit the layout; the header picture is not mirrored.
                kids = window["children"]
                picture = [c for c in kids if c["class"] == "Static" and c["style"] & SS_TYPEMASK == SS_BITMAP]
                self.assertEqual(len(picture), 1, kids)
                self.assertFalse(picture[0]["exstyle"] & WS_EX_LAYOUTRTL)
                install = [c for c in kids if c["class"] == "Button" and c["text"] == words["Install"]]
                self.assertEqual(len(install), 1, kids)
                self.assertTrue(install[0]["exstyle"] & WS_EX_LAYOUTRTL)


# A publisher's own licence for two of the languages (scrpack --license-for).
LICENCES = {
    "1025": "\u0627\u062a\u0641\u0627\u0642\u064a\u0629 \u062a\u0631\u062e\u064a\u0635 \u0634\u0627\u0634\u0629 \u0627\u0644\u062a\u0648\u0642\u0641 Starfield\r\n\r\n"
            "\u062a\u064f\u0642\u062f\u064e\u0651\u0645 \u0634\u0627\u0634\u0629 \u0627\u0644\u062a\u0648\u0642\u0641 \u0647\u0630\u0647 \u0645\u062c\u0627\u0646\u0627\u064b\u060c \u0643\u0645\u0627 \u0647\u064a\u060c "
            "\u062f\u0648\u0646 \u0623\u064a \u0636\u0645\u0627\u0646.\r\n",
    "1041": "Starfield \u30b9\u30af\u30ea\u30fc\u30f3\u30bb\u30fc\u30d0\u30fc \u4f7f\u7528\u8a31\u8afe\u5951\u7d04\r\n\r\n"
            "\u3053\u306e\u30b9\u30af\u30ea\u30fc\u30f3\u30bb\u30fc\u30d0\u30fc\u306f\u7121\u511f\u3067\u3001\u73fe\u72b6\u306e\u307e\u307e\u3001"
            "\u3044\u304b\u306a\u308b\u4fdd\u8a3c\u3082\u306a\u304f\u63d0\u4f9b\u3055\u308c\u307e\u3059\u3002\r\n",
}


class ScreenshotTest(LifecycleCase):
    """The licence, folder and finished pages in Arabic (mirrored) and Japanese for the docs, in
    build/e2e/screenshots/; the check is that each shows a painted window of the window's size,
    laid out and read in the language's direction."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        link_fonts(cls.env)

    def test_pages(self):
        if not shutil.which("convert"):
            self.fail("ImageMagick's convert is not installed (scripts/deps.sh)")
        out = os.path.join(winenv.work_dir(), "screenshots")
        os.makedirs(out, exist_ok=True)
        work = self.work()
        licences = []
        for language, text in LICENCES.items():
            path = os.path.join(work, f"licence-{language}.txt")
            with open(path, "w", encoding="utf-8-sig", newline="") as f:
                f.write(text)
            licences += ["--license-for", language, path]
        pkg = package("Starfield", "Starfield.scr", sub_dir="Starfield", base_dir=self.env.win_path(work),
                      scr=b"not a program", license=sample("license.txt"), license_mode=1, readme=sample("readme.txt"),
                      uninstall_entry=False, menu_shortcuts=False, desktop_shortcut=False,
                      scrpack_args=("--languages", "ar,ja", *licences))
        program = self.installer(self.env, pkg, "Starfield.exe")
        # Each under its language's locale, whose system fonts Wine then chooses as Windows would.
        for language, tag, locale in (("1025", "arabic", "ar_EG.UTF-8"), ("1041", "japanese", "ja_JP.UTF-8")):
            with self.subTest(tag):
                words = translation("ar" if tag == "arabic" else "ja")
                names = [f"{page}-{tag}" for page in ("licence", "directory", "finished")]
                reach = [
                    [["wait-state", "License", "visible"]],
                    [["click", plain(words["I &accept the agreement"])], ["click", words["Next"] + " >"],
                     ["wait-state", "Directory", "visible"]],
                    [["click", words["Install"]], ["wait-state", "Readme", "visible", "20000"],
                     ["click", words["Next"] + " >"], ["wait-state", "Finished", "visible"]],
                ]
                script = [["wait-window", "TSCRSetup", "*"]]
                for name, steps in zip(names, reach):
                    script += steps + [["sleep", "300"],
                                       ["screenshot", self.env.win_path(os.path.join(out, name + ".bmp"))], ["dump"]]
                result = self.env.drive(program, [f"/LANG={language}"], script + [["close"]], locale=locale)
                self.assertDriven(result)
                dumps = result.dumps()
                for name, shot, window in zip(names, result.steps("screenshot"), dumps):
                    self.assertScreenshot(os.path.join(out, name + ".bmp"), shot, window)
                    self.assertEqual(bool(window["exstyle"] & WS_EX_LAYOUTRTL), tag == "arabic")
                # The licence shown is the language's own; in the mirrored wizard the Arabic one is
                # mirrored too, and the folder box, a path, is not.
                (licence,) = [c for c in dumps[0]["children"] if c["class"] == "Edit"]
                self.assertEqual(licence["text"], LICENCES[language])
                self.assertEqual(bool(licence["exstyle"] & WS_EX_LAYOUTRTL), tag == "arabic")
                (folder,) = [c for c in dumps[1]["children"] if c["class"] == "Edit" and c["visible"]]
                self.assertFalse(folder["exstyle"] & WS_EX_LAYOUTRTL)
