"""Signed end to end: scrpack signs the uninstaller and then the installer with the publisher's
tool (osslsigncode, a test certificate authority and a time-stamping authority of its own), an
installation writes the signed uninstaller byte for byte, and that uninstaller finds and removes
everything, also without the per-user record and after a numbered name."""
import json
import os
import shutil
import struct
import subprocess
import unittest

import scrimage
import signing
from test_lifecycle import EXIT_DONE, SILENT, LifecycleCase, package
from test_install import USER_KEY, entry_key
from test_signed import SigningCase

PACKAGE = package("Aurora", "Aurora.scr")
TARGET = "C:\\Savers\\Aurora"
# The user's own file takes the packaged name: the installation gets a numbered one.
INSTALLED, UNINSTALLER = "Aurora1.scr", "uninstall Aurora1.exe"


def flipped(data, offset):
    out = bytearray(data)
    out[offset] ^= 0x01
    return bytes(out)


def overlay_start(data):
    """Where the program image ends: the end of the last section's raw data."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional_size
    return max(sum(struct.unpack_from("<II", data, table + 40 * i + 16)) for i in range(sections))


class SignedPackageTest(SigningCase, LifecycleCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.scrpack = scrimage.scrpack_program()
        if not cls.scrpack:
            raise unittest.SkipTest("needs the native scrpack (build/native/bin/scrpack or E2E_SCRPACK)")
        folder = os.path.join(cls.env.run_dir, "signing-" + cls.env.arch)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        cls.authority = signing.Authority(folder)
        scr, readme = os.path.join(folder, "Aurora.scr"), os.path.join(folder, "readme.txt")
        with open(scr, "wb") as f:
            f.write(PACKAGE.scr)
        with open(readme, "w", encoding="utf-8") as f:
            f.write(PACKAGE.readme)
        cls.installer_path = os.path.join(folder, "AuroraSetup.exe")
        with signing.TimestampServer(cls.authority) as url:
            cls.built = subprocess.run(
                [cls.scrpack, "build", "--stub", cls.env.stub_exe, "--scr", scr, "--title", "Aurora", "--readme", readme,
                 "--uninstall-entry", "--menu-shortcuts", "--desktop-shortcut", "-o", cls.installer_path,
                 "--sign", cls.authority.sign_command(url)], capture_output=True, text=True, timeout=300)
        if cls.built.returncode != 0:
            raise AssertionError(f"scrpack build --sign failed:\n{cls.built.stdout}{cls.built.stderr}")
        with open(cls.installer_path, "rb") as f:
            cls.installer_bytes = f.read()
        cls.info = cls.describe(cls.installer_path)
        block = cls.info["blocks"]["uninstaller"]
        cls.uninstaller_bytes = cls.installer_bytes[block["offset"]:block["offset"] + block["size"]]
        cls.uninstaller_path = os.path.join(folder, "carried-uninstaller.exe")
        with open(cls.uninstaller_path, "wb") as f:
            f.write(cls.uninstaller_bytes)

    @classmethod
    def describe(cls, path, code=0):
        done = subprocess.run([cls.scrpack, "info", "--json", path], capture_output=True, text=True, timeout=60)
        if done.returncode != code:
            raise AssertionError(f"scrpack info exited {done.returncode}, not {code}:\n{done.stdout}{done.stderr}")
        return json.loads(done.stdout)

    def write(self, name, data):
        path = os.path.join(self.work(), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assertTold(self, signature):
        """What scrpack info tells of a good signature of the test publisher."""
        self.assertEqual(signature["signed"], True, signature)
        self.assertIn("CN=" + signing.Authority.PUBLISHER, signature["subject"])
        self.assertRegex(signature["timestamp"] or "", r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual((signature["digestAlgorithm"], signature["digestMatches"]), ("SHA-256", True), signature)

    def test_both_verify_and_one_changed_byte_fails_either(self):
        for name, path in (("installer", self.installer_path), ("uninstaller", self.uninstaller_path)):
            ok, report = self.authority.verify(path)
            self.assertTrue(ok, f"{name}:\n{report}")
            self.assertIn("Timestamp Server Signature verification: ok", report, name)
        self.assertTold(self.info["signature"])
        self.assertEqual((self.info["uninstaller"]["carried"], self.info["uninstaller"]["checksum"]["verified"]),
                         (True, True))
        self.assertTold(self.info["uninstaller"]["signature"])
        self.assertEqual(self.describe(self.uninstaller_path)["role"], "uninstaller")

        # A byte of the program, of the carried uninstaller inside the installer, of the
        # uninstaller on its own.
        stub_byte = 0x400
        carried_byte = self.info["blocks"]["uninstaller"]["offset"] + 0x400
        for name, data, problem in (
                ("installer, program byte", flipped(self.installer_bytes, stub_byte), "the image changed after it was signed"),
                ("installer, carried uninstaller byte", flipped(self.installer_bytes, carried_byte),
                 "the signed uninstaller differs from its checksum"),
                ("uninstaller", flipped(self.uninstaller_bytes, 0x400), "the image changed after it was signed")):
            path = self.write(name.replace(",", "").replace(" ", "-") + ".exe", data)
            ok, report = self.authority.verify(path)
            self.assertFalse(ok, f"{name}:\n{report}")
            told = self.describe(path, code=1)
            self.assertTrue(any(p.startswith(problem) for p in told["problems"]), (name, told["problems"]))

    def test_the_package_is_bound_to_the_certificate_table(self):
        """The package begins where the program ends (the carried uninstaller first) and its trailer
        meets the certificate table; nothing follows the table."""
        blocks = self.info["blocks"]
        self.assertEqual(blocks["stub"], {"offset": 0, "size": overlay_start(self.installer_bytes)})
        self.assertEqual(blocks["uninstaller"]["offset"], blocks["stub"]["size"])
        (table, size), _ = signing.signature_fields(self.installer_bytes)
        self.assertEqual(blocks["certificates"], {"offset": table, "size": size})
        self.assertEqual(self.info["fileEnd"] + blocks.get("padding", {"size": 0})["size"], table)
        self.assertEqual(table + size, len(self.installer_bytes))
        self.assertNotIn("afterTrailer", blocks)

    def test_the_installation_writes_it_byte_for_byte_and_it_removes_everything(self):
        with self.env.isolated(self.id()) as env:
            self.system(env)
            os.makedirs(env.host_path(TARGET))
            with open(env.host_path(TARGET + "\\Aurora.scr"), "wb") as f:
                f.write(b"the user's own")
            installer = os.path.join(env.drive_c, "e2e-setup", "AuroraSetup.exe")
            os.makedirs(os.path.dirname(installer), exist_ok=True)
            shutil.copyfile(self.installer_path, installer)
            result = env.drive(installer, ["-silent", TARGET], SILENT)
            self.assertDriven(result)
            self.assertEqual((result.exit_code, result.windows_seen), (EXIT_DONE, []), result)
            self.assertEqual(self.files(env, TARGET), sorted(["Aurora.scr", INSTALLED, "Aurora Readme.txt", UNINSTALLER]))
            written = env.host_path(TARGET + "\\" + UNINSTALLER)
            self.assertTrue(self.read(env, TARGET + "\\" + UNINSTALLER) == self.uninstaller_bytes,
                            "the uninstaller is the one scrpack signed")
            ok, report = self.authority.verify(written)
            self.assertTrue(ok, report)
            self.assertEqual(env.reg_query(entry_key("Aurora"), "UninstallString"), f'"{TARGET}\\{UNINSTALLER}"')

            # What the system's own check says, with the test root trusted by the machine (Wine's
            # takes an unknown root as well: here it proves the signed digest, not the chain).
            probe = os.path.join(env.bin_dir, "trustprobe.exe")
            root = env.wine([probe, "addroot", env.win_path(self.authority.ca_der)])
            self.assertEqual((root.returncode, root.stdout.strip()), (0, "added"), root.stderr)
            changed = self.write("changed.exe", flipped(self.uninstaller_bytes, 0x400))
            # 0x80096010: TRUST_E_BAD_DIGEST.
            for path, expected in ((written, "0x00000000"), (changed, "0x80096010")):
                answer = env.wine([probe, "verify", env.win_path(path)]).stdout.strip()
                self.assertEqual(answer, expected, f"WinVerifyTrust for {path}")

            # As for another account: no per-user record names the file.
            self.assertEqual(env.wine(["reg", "delete", USER_KEY + "Aurora", "/f"]).returncode, 0)
            result = self.uninstall(env, "Aurora", ["-silent"], SILENT)
            self.assertEqual((result.exit_code, result.windows_seen), (EXIT_DONE, []), result)
            state = self.state(env, "Aurora", TARGET)
            self.assertEqual(state["folder"], ["Aurora.scr"])
            self.assertEqual(self.read(env, TARGET + "\\Aurora.scr"), b"the user's own")
            self.assertEqual((state["uninstall entry"], state["menu"], state["desktop link"]), (None, None, False))


if __name__ == "__main__":
    unittest.main()
