"""Who an installation is for, under Wine (where every run is an administrator's, elevated):
/CURRENTUSER writes only to the user's own folders and HKCU and its silent uninstall takes it all
back; /ALLUSERS installs as before; the wizard's choice moves its folder box; both scopes of one
title stay apart. Whether and how a run starts itself again elevated is the stand-in's to show
(tests/unit/scope_test.cpp): Wine shows no elevation prompt."""

import scrimage
import winenv
from test_install import EXIT_DONE, InstallCase, entry_key

MACHINE_KEY = entry_key("Aurora")
USER_KEY = "HKCU" + MACHINE_KEY[len("HKLM"):]
FILES = ["Aurora.scr", "uninstall Aurora.exe"]
LINKS = ["Preview Aurora.lnk", "Uninstall Aurora.lnk"]
CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_LOCAL_APPDATA = "2", "23", "28"


def package(**fields):
    return scrimage.Package(title="Aurora", uninstall_entry=True, menu_shortcuts=True, **fields)


class ScopeTest(InstallCase):
    def folders(self, env):
        """The user's own programs folder, and the Start menu's Programs of the user and of all users."""
        return [self.probe(env, "folder", CSIDL_LOCAL_APPDATA) + "\\Programs"] + [
            self.probe(env, "folder", csidl) for csidl in (CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS)]

    def install(self, env, args, pkg=None):
        result = env.drive(self.installer(env, pkg or package()), args)
        self.assertDriven(result)
        self.assertEqual((result.exit_code, result.windows_seen), (EXIT_DONE, []), result)

    def test_just_for_me_writes_only_what_is_the_users_and_takes_it_back(self):
        with self.env.isolated(self.id()) as env:
            self.system(env)
            user_programs, programs, common_programs = self.folders(env)
            self.assertRegex(user_programs, r"(?i)\\AppData\\Local\\Programs$")
            for how, args, pkg in (("switch", ["/S", "/CURRENTUSER"], package()),
                                   ("fixed by the package", ["/S", "/allusers"], package(scrpack_args=("--scope", "user")))):
                with self.subTest(how):
                    self.install(env, args, pkg)
                    folder = user_programs + "\\Aurora"
                    self.assertEqual(self.files(env, folder), FILES)
                    self.assertEqual(env.reg_query(USER_KEY, "InstallLocation"), folder)
                    self.assertEqual(env.reg_query(USER_KEY, "DisplayIcon"), folder + "\\Aurora.scr")
                    self.assertEqual(self.files(env, programs + "\\Aurora"), LINKS)
                    # Nothing where other users would see it.
                    self.assertIsNone(env.reg_query(MACHINE_KEY))
                    self.assertIsNone(self.files(env, "C:\\Program Files\\Aurora"))
                    self.assertIsNone(self.files(env, common_programs + "\\Aurora"))

                    self.quiet_uninstall(env, USER_KEY)
                    self.assertIn(self.files(env, folder), ([], None))
                    self.assertIsNone(env.reg_query(USER_KEY))
                    self.assertIsNone(self.files(env, programs + "\\Aurora"))

    def test_for_all_users_as_before(self):
        with self.env.isolated(self.id()) as env:
            self.system(env)
            user_programs, programs, _ = self.folders(env)
            for args in (["/S", "/ALLUSERS"], ["/S"]):
                with self.subTest(" ".join(args)):
                    self.install(env, args)
                    self.assertEqual(self.files(env, "C:\\Program Files\\Aurora"), FILES)
                    self.assertEqual(env.reg_query(MACHINE_KEY, "InstallLocation"), "C:\\Program Files\\Aurora")
                    self.assertIsNone(env.reg_query(USER_KEY))
                    self.assertIsNone(self.files(env, user_programs + "\\Aurora"))
                    self.quiet_uninstall(env, MACHINE_KEY)
                    self.assertIsNone(env.reg_query(MACHINE_KEY))
                    self.assertIsNone(self.files(env, programs + "\\Aurora"))

    def test_the_wizards_choice_moves_the_folder_box(self):
        with self.env.isolated(self.id()) as env:
            self.system(env)
            user_programs, programs, _ = self.folders(env)
            result = env.drive(self.installer(env, package(readme="Hello")), [], [
                ["wait-window", "TSCRSetup", "*"], ["dump"],
                ["click", "Install just for me"], ["dump"],
                ["click", "Install for all users"], ["dump"],
                # The keyboard as well: the choice's access key, then Enter on Install.
                ["key", "alt+m"], ["dump"],
                ["click", "Install"], ["wait-state", "Readme", "visible", "20000"], ["click", "Next >"],
                ["wait-state", "Finished", "visible"], ["click", "Finish"], ["wait-exit", "10000"]])
            self.assertDriven(result)
            self.assertEqual(result.exit_code, EXIT_DONE, result)

            def shown(window):
                boxes = [c for c in window["children"] if c["class"] == "Edit" and c["visible"]]
                choices = {c["text"]: c["checked"] for c in window["children"]
                           if c["class"] == "Button" and c["text"].startswith("Install ") and c["visible"]}
                return boxes[0]["text"], choices

            machine, user = "C:\\Program Files\\Aurora\\", user_programs + "\\Aurora\\"
            both = ("Install just for &me", "Install for &all users")
            self.assertEqual([shown(w) for w in result.dumps()], [
                (machine, dict(zip(both, (False, True)))),  # elevated: for all users
                (user, dict(zip(both, (True, False)))),
                (machine, dict(zip(both, (False, True)))),
                (user, dict(zip(both, (True, False)))),
            ])
            self.assertEqual(self.files(env, user.rstrip("\\")), ["Aurora Readme.txt"] + FILES)
            self.assertEqual(env.reg_query(USER_KEY, "InstallLocation"), user.rstrip("\\"))
            self.assertIsNone(env.reg_query(MACHINE_KEY))

    def test_both_scopes_of_a_title_stay_apart(self):
        with self.env.isolated(self.id()) as env:
            self.system(env)
            user_programs, programs, _ = self.folders(env)
            mine, everyones = user_programs + "\\Aurora", "C:\\Program Files\\Aurora"
            self.install(env, ["/S", "/CURRENTUSER"])
            self.install(env, ["/S", "/ALLUSERS"])
            # Each upgrade finds its own.
            self.install(env, ["/S", "/CURRENTUSER"])
            self.assertEqual(self.files(env, mine), FILES)
            self.assertEqual(self.files(env, everyones), FILES)
            self.assertEqual(env.reg_query(USER_KEY, "InstallLocation"), mine)
            self.assertEqual(env.reg_query(MACHINE_KEY, "InstallLocation"), everyones)

            self.quiet_uninstall(env, MACHINE_KEY)
            self.assertIn(self.files(env, everyones), ([], None))
            self.assertIsNone(env.reg_query(MACHINE_KEY))
            self.assertEqual(self.files(env, mine), FILES)
            self.assertEqual(env.reg_query(USER_KEY, "InstallLocation"), mine)
            # The links of the same names start the last installation's files, the user's.
            self.assertEqual(self.files(env, programs + "\\Aurora"), LINKS)

            self.quiet_uninstall(env, USER_KEY)
            self.assertIn(self.files(env, mine), ([], None))
            self.assertIsNone(env.reg_query(USER_KEY))
            self.assertIsNone(self.files(env, programs + "\\Aurora"))


if __name__ == "__main__":
    winenv.main()
