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
# (fonts-noto-core, fonts-noto-cjk) here.
FONT_LINK = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink"
LINKED = ["NotoSansArabic-Regular.ttf,Noto Sans Arabic", "NotoSansHebrew-Regular.ttf,Noto Sans Hebrew",
          "NotoSansCJK-Regular.ttc,Noto Sans CJK JP"]
FACES = ["Segoe UI", "Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif", "DejaVu Sans",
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
                # Mirrored: the button that goes on stands left of Back, Cancel leftmost.
                back, cancel = ([c for c in kids if c["class"] == "Button" and c["text"] == text][0]
                                for text in ("< " + words["Back"], words["Cancel"]))
                self.assertLess(cancel["rect"]["left"], install[0]["rect"]["left"])
                self.assertLess(install[0]["rect"]["left"], back["rect"]["left"])


class ScreenshotTest(LifecycleCase):
    """The licence, folder and finished pages in Arabic (mirrored) and Japanese for the docs, in
    build/e2e/screenshots/; the check is that each shows a painted window of the window's size."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        link_fonts(cls.env)

    def test_pages(self):
        if not shutil.which("convert"):
            self.fail("ImageMagick's convert is not installed (scripts/deps.sh)")
        out = os.path.join(winenv.work_dir(), "screenshots")
        os.makedirs(out, exist_ok=True)
        work = self.env.win_path(self.work())
        pkg = package("Starfield", "Starfield.scr", sub_dir="Starfield", base_dir=work, scr=b"not a program",
                      license=sample("license.txt"), license_mode=1, readme="", uninstall_entry=False,
                      menu_shortcuts=False, desktop_shortcut=False, scrpack_args=("--languages", "ar,ja"))
        program = self.installer(self.env, pkg, "Starfield.exe")
        for language, tag in (("1025", "arabic"), ("1041", "japanese")):
            with self.subTest(tag):
                words = translation("ar" if tag == "arabic" else "ja")
                names = [f"{page}-{tag}" for page in ("licence", "directory", "finished")]
                reach = [
                    [["wait-state", "License", "visible"]],
                    [["click", plain(words["I &accept the agreement"])], ["click", words["Next"] + " >"],
                     ["wait-state", "Directory", "visible"]],
                    [["click", words["Install"]], ["wait-state", "Finished", "visible", "20000"]],
                ]
                script = [["wait-window", "TSCRSetup", "*"]]
                for name, steps in zip(names, reach):
                    script += steps + [["sleep", "300"], ["screenshot", self.env.win_path(os.path.join(out, name + ".bmp"))],
                                       ["dump"]]
                result = self.env.drive(program, [f"/LANG={language}"], script + [["close"]])
                self.assertDriven(result)
                for name, shot, window in zip(names, result.steps("screenshot"), result.dumps()):
                    self.assertScreenshot(os.path.join(out, name + ".bmp"), shot, window)
                    self.assertEqual(bool(window["exstyle"] & WS_EX_LAYOUTRTL), tag == "arabic")
