"""Authenticode signatures for the end-to-end tests.

`Signer(folder)` makes a self-signed code-signing certificate and its key in `folder` (once:
a later Signer on the same folder reuses them), `sign` signs a PE file with osslsigncode
(SHA-256, no timestamp) and `verify` checks a file's signature with that certificate as the
only trusted root, so a good signature passes and any change to the signed bytes fails.

    signer = signing.Signer(work_dir)
    signer.sign("setup.exe", "setup-signed.exe")
    ok, output = signer.verify("setup-signed.exe")

`signature_fields` reads what signing sets in the PE headers, `clear_signature_fields` zeroes it,
`set_certificate_table` points the entry elsewhere and recomputes the checksum.
"""

import contextlib
import http.server
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import threading

TOOLS = ("openssl", "osslsigncode")
SUBJECT = "/CN=Screensaver Setup E2E Test Signing"


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class Signer:
    def __init__(self, folder):
        self.dir = os.path.join(os.path.abspath(folder), "signing")
        self.key = os.path.join(self.dir, "key.pem")
        self.cert = os.path.join(self.dir, "cert.pem")
        if not os.path.isfile(self.cert):
            self._make_certificate()

    def _make_certificate(self):
        def make(tmp):
            _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
                  "-subj", SUBJECT, "-keyout", os.path.join(tmp, "key.pem"), "-out", os.path.join(tmp, "cert.pem"),
                  "-addext", "extendedKeyUsage=codeSigning"])
        _made_aside(self.dir, self.cert, make)

    def sign(self, in_path, out_path):
        """Writes a signed copy of `in_path` to `out_path` (which must differ)."""
        if os.path.abspath(in_path) == os.path.abspath(out_path):
            raise ValueError("osslsigncode cannot sign a file in place")
        with contextlib.suppress(FileNotFoundError):
            os.unlink(out_path)
        _run(["osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-h", "sha256",
              "-n", "Screensaver Setup", "-in", in_path, "-out", out_path])

    def verify(self, path):
        """(ok, osslsigncode's output): whether the signature is intact and made by this certificate."""
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", self.cert, "-in", path],
                              capture_output=True, text=True, timeout=60)
        return done.returncode == 0, done.stdout + done.stderr


def _made_aside(folder, last, make):
    """Fills `folder` by `make(tmp)` in a folder beside it, renamed into place when complete:
    parallel test processes may share it, and a key must never be paired with another
    process's certificate. A process that loses the race takes the winner's (`last` is there)."""
    parent = os.path.dirname(folder)
    os.makedirs(parent, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix="." + os.path.basename(folder) + "-", dir=parent)
    try:
        make(tmp)
        try:
            os.rename(tmp, folder)
        except OSError:
            if not os.path.isfile(last):
                raise
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def _run(cmd):
    done = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"{cmd[0]} {cmd[1]} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def _field_offsets(data):
    """File offsets of the PE checksum and of the certificate-table entry (data directory 4)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    if struct.unpack_from("<I", data, directories - 4)[0] <= 4:
        raise ValueError("no certificate-table entry")
    return optional + 64, directories + 4 * 8


def signature_fields(data):
    """((certificate table file offset, size), PE checksum)."""
    checksum, security = _field_offsets(data)
    return struct.unpack_from("<II", data, security), struct.unpack_from("<I", data, checksum)[0]


def clear_signature_fields(data):
    checksum, security = _field_offsets(data)
    out = bytearray(data)
    out[checksum:checksum + 4] = bytes(4)
    out[security:security + 8] = bytes(8)
    return bytes(out)


def pe_checksum(data):
    """The PE image checksum: 16-bit one's-complement sum of the file (checksum field as zero)
    plus the file length."""
    checksum, _ = _field_offsets(data)
    words = bytes(data[:checksum]) + bytes(4) + bytes(data[checksum + 4:])
    if len(words) % 2:
        words += b"\0"
    total = sum(struct.unpack(f"<{len(words) // 2}H", words))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def set_certificate_table(data, offset, size):
    """`data` with the certificate-table entry set to (offset, size) and a checksum that fits."""
    checksum, security = _field_offsets(data)
    out = bytearray(data)
    struct.pack_into("<II", out, security, offset, size)
    struct.pack_into("<I", out, checksum, pe_checksum(out))
    return bytes(out)


class Authority:
    """A test certificate authority with a code-signing certificate and a time-stamping
    authority issued by it, made with openssl in `folder`, as a publisher's would be:

        authority = signing.Authority(folder)
        with signing.TimestampServer(authority) as url:
            command = authority.sign_command(url)     # for scrpack build --sign
        ok, output = authority.verify(path)            # against the test root only
    """

    PUBLISHER = "Glimmerdeck Test Publisher"

    def __init__(self, folder):
        self.dir = os.path.join(os.path.abspath(folder), "authority")
        self.ca, self.ca_key, self.ca_der = (os.path.join(self.dir, n) for n in ("ca.pem", "ca.key", "ca.der"))
        self.code, self.code_key = os.path.join(self.dir, "code.pem"), os.path.join(self.dir, "code.key")
        self.tsa, self.tsa_key = os.path.join(self.dir, "tsa.pem"), os.path.join(self.dir, "tsa.key")
        self.tsa_config = os.path.join(self.dir, "tsa.cnf")
        if not os.path.isfile(self.tsa_config):
            self._make()

    def _make(self):
        def make(tmp):
            def path(name):
                return os.path.join(tmp, name)
            _run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "30",
                  "-subj", "/CN=Screensaver Setup Test Root", "-keyout", path("ca.key"), "-out", path("ca.pem"),
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
            _run(["openssl", "x509", "-in", path("ca.pem"), "-outform", "DER", "-out", path("ca.der")])
            for name, subject, usage in (("code", f"/CN={self.PUBLISHER}/O=Glimmerdeck Test", "codeSigning"),
                                         ("tsa", "/CN=Screensaver Setup Test Timestamps", "critical,timeStamping")):
                with open(path(name + ".ext"), "w") as f:
                    f.write(f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={usage}\n")
                _run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", subject,
                      "-keyout", path(name + ".key"), "-out", path(name + ".csr")])
                _run(["openssl", "x509", "-req", "-sha256", "-days", "30", "-in", path(name + ".csr"),
                      "-CA", path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial",
                      "-extfile", path(name + ".ext"), "-out", path(name + ".pem")])
            with open(path("tsa.cnf"), "w") as f:
                f.write("[tsa]\ndefault_tsa = test_tsa\n[test_tsa]\n"
                        f"serial = {os.path.join(self.dir, 'tsa.serial')}\n"
                        "crypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
                        "digests = sha1, sha256\naccuracy = secs:1\nordering = no\ntsa_name = no\n"
                        "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n")
            with open(path("tsa.serial"), "w") as f:
                f.write("01\n")
        _made_aside(self.dir, self.tsa_config, make)

    def sign_command(self, timestamp_url=None):
        """osslsigncode as scrpack build --sign runs it: reads {in}, writes {out}."""
        words = ["osslsigncode", "sign", "-certs", self.code, "-key", self.code_key, "-h", "sha256",
                 "-n", "Screensaver Setup"]
        if timestamp_url:
            words += ["-ts", timestamp_url]
        return " ".join(shlex.quote(w) for w in words) + " -in {in} -out {out}"

    def verify(self, path):
        """(ok, osslsigncode's output) against the test root, the timestamp included."""
        done = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-TSA-CAfile", self.ca, "-in", path],
                              capture_output=True, text=True, timeout=60)
        return done.returncode == 0, done.stdout + done.stderr

    def timestamp_reply(self, query):
        """The authority's RFC 3161 reply to a query."""
        with tempfile.TemporaryDirectory() as tmp:
            query_path, reply_path = os.path.join(tmp, "query.tsq"), os.path.join(tmp, "reply.tsr")
            with open(query_path, "wb") as f:
                f.write(query)
            _run(["openssl", "ts", "-reply", "-config", self.tsa_config, "-queryfile", query_path,
                  "-signer", self.tsa, "-inkey", self.tsa_key, "-chain", self.ca, "-out", reply_path])
            with open(reply_path, "rb") as f:
                return f.read()


class TimestampServer:
    """The authority's time-stamping service on a port of the loopback interface, for the
    signing tool's -ts: `with TimestampServer(authority) as url: ...`. Counts the replies."""

    def __init__(self, authority):
        self.authority = authority
        self.replies = 0

    def __enter__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    reply = server.authority.timestamp_reply(query)
                except Exception:  # the tool then reports a failed timestamp
                    self.send_error(500)
                    return
                server.replies += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()
