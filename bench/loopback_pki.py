"""Test PKI and benchmark-only build shared by the loopback benchmarks.

The module trusts only the roots compiled into it, so the live benchmarks use
their own build whose root set is the system bundle plus a throw-away test CA.
One CA and one server certificate (valid for every venue host the benchmarks
serve) are kept in build/bench-live/pki, so all of them can share one build.
That build trusts the test CA: never install it.
"""
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD_DIR = ROOT / "build" / "bench-live"
SYSTEM_BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")

# Every host a loopback benchmark answers for: REST and the market stream.
SERVER_NAMES = ("api.binance.com", "stream.binance.com")

sys.path.insert(0, str(ROOT / "tests" / "python_loopback"))
from loopback_venue import OPENSSL_CONFIG  # noqa: E402


def openssl(*args, cwd):
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout


def _cert_names(cert, pki):
    try:
        text = openssl("x509", "-in", str(cert), "-noout", "-ext", "subjectAltName", cwd=pki)
    except subprocess.CalledProcessError:
        return set()
    return {n.strip()[4:] for n in text.replace("\n", ",").split(",") if n.strip().startswith("DNS:")}


def make_pki(pki):
    """Test CA and server certificate in `pki`, kept across runs: a new CA would
    not match the roots already compiled into the build. A server certificate
    that lacks one of SERVER_NAMES is issued again by the same CA, which needs
    no rebuild."""
    pki = Path(pki)
    pki.mkdir(parents=True, exist_ok=True)
    ca, ca_key = pki / "ca.pem", pki / "ca.key"
    cert, key = pki / "server.pem", pki / "server.key"
    (pki / "openssl.cnf").write_text(OPENSSL_CONFIG.format(names=", ".join("DNS:" + n for n in SERVER_NAMES)))
    ec = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")
    if not (ca.exists() and ca_key.exists()):
        openssl("req", "-config", "openssl.cnf", "-x509", *ec, "-keyout", ca_key.name, "-out", ca.name,
                "-days", "365", "-subj", "/CN=olvane loopback benchmark CA", "-extensions", "ca_ext", cwd=pki)
        cert.unlink(missing_ok=True)
    if cert.exists() and key.exists() and set(SERVER_NAMES) <= _cert_names(cert, pki):
        return ca, cert, key
    openssl("req", "-config", "openssl.cnf", "-new", *ec, "-keyout", key.name, "-out", "server.csr",
            "-subj", "/CN=" + SERVER_NAMES[0], cwd=pki)
    openssl("x509", "-req", "-in", "server.csr", "-CA", ca.name, "-CAkey", ca_key.name, "-CAcreateserial",
            "-days", "365", "-sha256", "-out", cert.name, "-extfile", "openssl.cnf", "-extensions", "server_ext",
            cwd=pki)
    return ca, cert, key


def write_bundle(path, ca):
    path = Path(path)
    text = SYSTEM_BUNDLE.read_text()
    if not text.endswith("\n"):
        text += "\n"
    text += Path(ca).read_text()
    # Left alone when unchanged, so that the build does not regenerate its roots.
    if not path.exists() or path.read_text() != text:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return path


def build_commands(bundle, build_dir=BUILD_DIR):
    return [
        ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DOLVANE_BUILD_TESTS=OFF", "-DOLVANE_CA_BUNDLE=" + str(bundle)],
        ["cmake", "--build", str(build_dir), "-j3", "--target", "_olvane_exchange"],
    ]


def bundle_and_build(pki, ca, build):
    """Writes the bundle (system roots plus `ca`) into `pki` and returns the
    commands that build the benchmark module trusting it, after running them
    when `build` is set."""
    commands = build_commands(write_bundle(pki / "bundle.pem", ca))
    if build:
        for cmd in commands:
            subprocess.run(cmd, check=True)
    return commands


def import_module(module_dir, commands):
    """The benchmark build's module from `module_dir`, or None after telling
    how to build it (`commands`, from bundle_and_build)."""
    sys.path.insert(0, str(Path(module_dir).resolve()))
    try:
        import _olvane_exchange
    except ImportError as e:
        print(f"module not importable from {module_dir} ({e}); build it with:", file=sys.stderr)
        for cmd in commands:
            print("  " + " ".join(cmd), file=sys.stderr)
        return None
    return _olvane_exchange
