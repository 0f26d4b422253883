#!/usr/bin/env python3
"""Differential test of the decimal type and the text helpers.

Generates many thousands of cases from a fixed seed, runs the C++ driver
(tests/cpp/tools/decimal_driver.cpp) once over all of them and checks every
answer against Python's decimal module, used with a high-precision context
plus the rounding rule of our type: a result takes the largest scale <= 28 at
which its half-even rounded mantissa fits 2^96 - 1, otherwise it overflows;
zero is written without a sign.

usage: decimal_oracle.py <driver> [--seed N] [--scale F] [--show N]
"""
import argparse
import decimal
import math
import random
import re
import struct
import subprocess
import sys
import unicodedata
from decimal import Decimal

MAX = 2**96 - 1
MAX_SCALE = 28

# 400 digits hold every exact sum, product and terminating quotient of two
# 96-bit decimals; an inexact quotient rounded to 400 digits cannot be
# pushed across a tie at scale 28 (its denominator has < 60 digits).
CTX = decimal.Context(prec=400, rounding=decimal.ROUND_HALF_EVEN, Emax=decimal.MAX_EMAX,
                      Emin=decimal.MIN_EMIN, traps=[])

ERR_EMPTY = "ERR Invalid decimal: empty"
ERR_CHAR = "ERR Invalid decimal: unknown character"
ERR_POINTS = "ERR Invalid decimal: two decimal points"
ERR_NODIGITS = "ERR Invalid decimal: no digits"
ERR_OVERFLOW = "ERR Invalid decimal: overflow"
ERR_EXPONENT = "ERR Invalid decimal: invalid exponent"
ERR_NOTFINITE = "ERR Invalid decimal: not a finite number"

BLANKS = " \t\n\r\v\f"


# ---- the expected answers ---------------------------------------------------

def fmt(m, s):
    """Mantissa m (signed int) at scale s, as our to_string writes it."""
    digits = str(abs(m))
    if s > 0:
        digits = digits.rjust(s + 1, "0")
        digits = digits[:-s] + "." + digits[-s:]
    return ("-" if m < 0 else "") + digits


def fit(x, max_scale):
    """x at the largest scale <= max_scale whose rounded mantissa fits."""
    if not x.is_zero() and x.adjusted() > 30:
        return None
    for s in range(max_scale, -1, -1):
        q = CTX.quantize(x, Decimal(1).scaleb(-s))
        m = int(CTX.scaleb(q, s))
        if abs(m) <= MAX:
            return fmt(m, s)
    return None


def expect_value(x, natural_scale):
    """A value read from text: its natural scale, capped at 28; negative
    scales multiply out to scale 0."""
    r = fit(x, min(max(natural_scale, 0), MAX_SCALE))
    return ERR_OVERFLOW if r is None else r


PLAIN = re.compile(r"([+-]?)([0-9]*)(?:\.([0-9]*))?")


def split_plain(t):
    """(sign, int digits, frac digits) or an error answer."""
    m = PLAIN.match(t)
    rest = t[m.end():]
    if rest:
        return ERR_POINTS if rest[0] == "." else ERR_CHAR
    sign, intd, frac = m.group(1), m.group(2), m.group(3) or ""
    if not intd and not frac:
        return ERR_NODIGITS
    return sign, intd, frac


def value_of(sign, intd, frac, exp=0):
    return CTX.create_decimal(f"{sign}{intd or '0'}.{frac or '0'}E{exp}")


def expect_parse(t):
    if t.strip(BLANKS) == "":
        return ERR_EMPTY
    parts = split_plain(t)
    if isinstance(parts, str):
        return parts
    sign, intd, frac = parts
    return expect_value(value_of(sign, intd, frac), len(frac))


def expect_sci(t):
    if t.strip(BLANKS) == "":
        return ERR_EMPTY
    e = min([i for i in (t.find("e"), t.find("E")) if i >= 0], default=-1)
    mant, ex = (t, None) if e < 0 else (t[:e], t[e + 1:])
    parts = split_plain(mant)
    if isinstance(parts, str):
        return parts
    sign, intd, frac = parts
    exp = 0
    if ex is not None:
        body = ex[1:] if ex[:1] in ("+", "-") else ex
        if body == "":
            return ERR_EXPONENT
        for c in body:
            if not ("0" <= c <= "9"):
                return ERR_EXPONENT if c in "eE" else ERR_CHAR
        exp = int(body) * (-1 if ex[:1] == "-" else 1)
    return expect_value(value_of(sign, intd, frac, exp), len(frac) - exp)


def scale_of(text):
    return len(text.split(".")[1]) if "." in text else 0


def expect_binary(op, a_text, b_text):
    # The operands as our type holds them (a text may round on reading).
    a_text, b_text = expect_parse(a_text), expect_parse(b_text)
    assert not a_text.startswith("ERR") and not b_text.startswith("ERR")
    a, b = CTX.create_decimal(a_text), CTX.create_decimal(b_text)
    sa, sb = scale_of(a_text), scale_of(b_text)
    if op == "cmp":
        c = (a > b) - (a < b)
        return f"{c} {'same' if c == 0 and sa == sb else 'differ'}"
    CTX.clear_flags()
    if op == "add":
        r = fit(CTX.add(a, b), max(sa, sb))
    elif op == "sub":
        r = fit(CTX.subtract(a, b), max(sa, sb))
    elif op == "mul":
        r = fit(CTX.multiply(a, b), min(sa + sb, MAX_SCALE))
    else:
        if b.is_zero():
            return "DIVZERO"
        q = CTX.divide(a, b)
        if CTX.flags[decimal.Inexact]:
            r = fit(q, MAX_SCALE)
        else:
            # Exact: Python's quotient already sits at the exponent nearest
            # the ideal one; our scale cannot go below zero.
            s = max(0, -q.as_tuple().exponent)
            r = fit(q, min(s, MAX_SCALE))
    assert not CTX.flags[decimal.InvalidOperation]
    return "OVERFLOW" if r is None else r


def double_of(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def bits_of(f):
    return struct.unpack("<Q", struct.pack("<d", f))[0]


def shortest(f):
    """The shortest round-trip digits of f as an exact decimal (repr is the
    shortest text; normalize drops the ".0" that repr adds)."""
    return Decimal(repr(f)).normalize(CTX)


def expect_fromf(bits):
    f = double_of(bits)
    if not math.isfinite(f):
        return ERR_NOTFINITE
    d = shortest(f)
    return expect_value(d, -d.as_tuple().exponent)


def expect_tof(text):
    d = CTX.create_decimal(text)
    if d.is_zero():
        return "0"  # our zero has no sign
    return format(bits_of(float(d)), "x")


def expect_pft(bits):
    f = double_of(bits)
    if math.isnan(f):
        return "NaN"
    if math.isinf(f):
        return "inf" if f > 0 else "-inf"
    s = format(Decimal(repr(f)), "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


ESCAPED = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs", "Mn", "Mc", "Me"}
SIMPLE = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}


def _table_ranges():
    """The escape ranges compiled into text.cpp, with their Unicode version."""
    import bisect
    import pathlib
    path = pathlib.Path(__file__).resolve().parents[2] / "src" / "core" / "text_escape_table.inc"
    text = path.read_text()
    version = re.search(r"from Unicode ([0-9.]+)", text).group(1)
    pairs = [(int(a, 16), int(b, 16)) for a, b in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}", text)]
    firsts = [a for a, _ in pairs]

    def escaped(cp):
        i = bisect.bisect_right(firsts, cp) - 1
        return i >= 0 and cp <= pairs[i][1]

    return version, escaped


TABLE_VERSION, _table_escaped = _table_ranges()
if TABLE_VERSION == unicodedata.unidata_version:
    # The same Unicode version: check the compiled table against the database.
    def must_escape(ch):
        return ch != " " and unicodedata.category(ch) in ESCAPED
else:
    # Another Unicode version here: categories may differ, so take the
    # classes from the compiled table and check only decoding and escaping.
    print(f"note: Unicode {unicodedata.unidata_version} here, table built from {TABLE_VERSION}")

    def must_escape(ch):
        return _table_escaped(ord(ch))


def expect_quote(raw):
    out = ['"']
    # surrogateescape turns each byte that is not part of well-formed UTF-8
    # into U+DC80 + byte; well-formed UTF-8 never decodes to a surrogate.
    for ch in raw.decode("utf-8", errors="surrogateescape"):
        cp = ord(ch)
        if 0xDC80 <= cp <= 0xDCFF:
            out.append("\\x{%02x}" % (cp - 0xDC00))
        elif ch in SIMPLE:
            out.append(SIMPLE[ch])
        elif must_escape(ch):
            out.append("\\u{%x}" % cp)
        else:
            out.append(ch)
    out.append('"')
    return "".join(out).encode("utf-8", errors="surrogatepass").hex()


# ---- the cases --------------------------------------------------------------

def rand_mantissa(rng):
    r = rng.random()
    if r < 0.05:
        return 0
    if r < 0.15:  # near the top of the range
        return MAX - rng.randrange(0, 2 ** rng.randint(0, 70))
    if r < 0.25:  # around powers of two, limb boundaries included
        return max(0, min(MAX, 2 ** rng.randint(0, 96) + rng.randint(-2, 2)))
    if r < 0.35:  # around powers of ten
        return max(0, min(MAX, 10 ** rng.randint(0, 29) + rng.randint(-2, 2)))
    if r < 0.5:
        return rng.randint(1, 1000)
    nd = rng.randint(1, 29)
    m = rng.randrange(10 ** (nd - 1), 10**nd)
    return m if m <= MAX else rng.randrange(0, MAX + 1)


def rand_scale(rng):
    return rng.randint(0, 4) if rng.random() < 0.3 else rng.randint(0, MAX_SCALE)


def rand_dec(rng):
    m, s = rand_mantissa(rng), rand_scale(rng)
    t = fmt(m, s)
    if rng.random() < 0.5:
        t = "-" + t
    return t


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def parse_cases(rng, n):
    cases = []
    for _ in range(n):
        r = rng.random()
        if r < 0.4:  # digits of many lengths on both sides of the point
            intd, frac = digits(rng, rng.randint(0, 31)), digits(rng, rng.randint(0, 34))
            if rng.random() < 0.3:
                intd = "0" * rng.randint(1, 5) + intd
            t = intd + ("." + frac if frac or rng.random() < 0.3 else "")
            if not intd and not frac:
                t = "0"
        elif r < 0.6:  # 2^96 - 1 and its neighbours, the point anywhere
            m = str(MAX + rng.randint(-3, 3))
            p = rng.randint(0, len(m))
            t = m[:p] + "." + m[p:] + digits(rng, rng.randint(0, 3))
        elif r < 0.8:  # ties and near-ties beyond the 28th fractional digit
            head = digits(rng, rng.randint(0, 3)) + "." + digits(rng, 28)
            tail = rng.choice(["5", "50", "500000", "5000001", "4999999", "49", "51", "6", "4"])
            t = head + tail
        else:  # exactly representable values
            t = rand_dec(rng)
        if rng.random() < 0.3:
            t = rng.choice("+-") + t
        cases.append(("parse", t))
    # Grammar: short strings over an alphabet rich in near misses.
    alphabet = ["0", "1", "5", "9", ".", "+", "-", "e", "E", " ", "\t", "_", "x", "\0", "ü", "٣"]
    for _ in range(n // 2):
        t = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 6)))
        cases.append((rng.choice(["parse", "sci"]), t))
    return cases


def sci_cases(rng, n):
    cases = []
    for _ in range(n):
        intd, frac = digits(rng, rng.randint(0, 12)), digits(rng, rng.randint(0, 12))
        if not intd and not frac:
            intd = "1"
        mant = intd + ("." + frac if frac or rng.random() < 0.2 else "")
        if rng.random() < 0.3:
            mant = rng.choice("+-") + mant
        exp = rng.randint(-45, 45) if rng.random() < 0.9 else rng.randint(-5000, 5000)
        sign = "" if exp < 0 else rng.choice(["", "+"])
        e = rng.choice("eE") + sign + str(exp)
        if rng.random() < 0.05:
            e = rng.choice("eE") + rng.choice(["", "+", "-", "1.5", "e1", "x"])
        cases.append(("sci", mant + e))
    return cases


ADD_BACK = [
    (39614081257132168796771975168, 25, 39614081257132168797702782259, 3),
    (39614081284802284907336302592, 22, 39614081284802284908349810873, 0),
    (79228162495817593511583681269, 24, 79228162495817593515050443964, 4),
    (79228162495817593517686915071, 23, 79228162495817593517686915072, 10),
    (39614081275578912872629010431, 28, 18446744082299486209, 15),
    (79228162486594221489422073856, 25, 79228162486594221490705725948, 3),
]


def arithmetic_cases(rng, n):
    cases = []
    for op in ("add", "sub", "mul", "div", "cmp"):
        for _ in range(n):
            cases.append((op, rand_dec(rng), rand_dec(rng)))
    # Same-scale operands, where carries and cancellation are most likely.
    for op in ("add", "sub", "cmp"):
        for _ in range(n // 4):
            s = rand_scale(rng)
            a, b = fmt(rand_mantissa(rng), s), fmt(rand_mantissa(rng), s)
            cases.append((op, a, rng.choice(["", "-"]) + b))
    # Sums near the top of the range: overflow, or rounding to fewer digits.
    for _ in range(n // 4):
        a = fmt(MAX - rng.randrange(0, min(MAX, 10 ** rng.randint(0, 29))), rng.randint(0, 3))
        b = fmt(rng.randrange(0, 10 ** rng.randint(1, 30)) % (MAX + 1), rand_scale(rng))
        sign = rng.choice(["", "-"])
        cases.append((rng.choice(["add", "sub"]), sign + a, (sign if rng.random() < 0.8 else "") + b))
    # Products that land exactly on a tie at scale 28.
    for _ in range(n // 4):
        sa = rng.randint(1, 27)
        a = fmt(rng.randint(1, 10**9) * (1 if rng.random() < 0.5 else 10), sa)
        b = fmt(5 * rng.randint(1, 9), 29 - sa)
        cases.append(("mul", a, b))
    # Repeating and terminating quotients.
    for _ in range(n // 2):
        a = fmt(rng.randint(0, min(MAX, 10**rng.randint(1, 29) - 1)), rand_scale(rng))
        d = rng.choice([3, 6, 7, 9, 11, 12, 13, 17, 19, 21, 23, 27, 29, 31, 37, 81, 97, 99, 101, 999,
                        2, 4, 5, 8, 16, 25, 32, 64, 125, 1024, 3125])
        b = fmt(d * 10 ** rng.randint(0, 3), rand_scale(rng) % 6)
        cases.append(("div", rng.choice(["", "-"]) + a, b))
    # Exact quotients: a = b * c for random b and c.
    for _ in range(n // 4):
        b, c = rng.randint(1, 10**12), rng.randint(0, 10**12)
        sb, sc = rng.randint(0, 12), rng.randint(0, 12)
        cases.append(("div", fmt(b * c, sb + sc), fmt(b, sb)))
    for _ in range(50):
        cases.append(("div", rand_dec(rng), rng.choice(["0", "-0", "0.000"])))
    # Long divisions whose estimated quotient digit is one too large, so the
    # rarely taken add-back step runs (found by simulating the algorithm).
    for a, sa, b, sb in ADD_BACK:
        cases.append(("div", fmt(a, sa), fmt(b, sb)))
        cases.append(("div", fmt(-a, sa), fmt(b, sb)))
    return cases


def float_cases(rng, n):
    cases = []
    specials = [0.1, 0.2, 0.3, 2.5, 100.5, 0.25, 1e-7, 1e16, 1e28, 7.9e28, 7.92281625142643e28,
                float(2**96), -0.0, 0.0, 5e-324, 1e-28, 1.5e-28, 2.5e-28, 1e300,
                float("inf"), float("-inf"), float("nan")]
    for f in specials:
        cases.append(("fromf", format(bits_of(f), "x")))
        cases.append(("pft", format(bits_of(f), "x")))
    for _ in range(n):
        r = rng.random()
        if r < 0.4:  # any bit pattern
            bits = rng.getrandbits(64)
        elif r < 0.8:  # magnitudes the decimal can hold
            f = rng.uniform(-1, 1) * 10 ** rng.randint(-30, 29)
            bits = bits_of(f)
        else:  # short decimal literals
            f = float(fmt(rng.randint(-10**6, 10**6), rng.randint(0, 8)))
            bits = bits_of(f)
        cases.append(("fromf", format(bits, "x")))
        cases.append(("pft", format(rng.getrandbits(64) if rng.random() < 0.5 else bits, "x")))
    for _ in range(n):
        cases.append(("tof", rand_dec(rng)))
    # Decimals just around halfway points between doubles above 2^53.
    for _ in range(n // 4):
        base = rng.randint(2**53, 2**60) | 1
        k = base.bit_length() - 53
        mid = (base >> k << k) + (1 << (k - 1)) if k > 0 else base
        frac = rng.choice(["", ".0", "." + "0" * rng.randint(1, 8) + "1"])
        t = str(mid + rng.randint(-1, 1)) + frac
        if len(t.replace(".", "")) <= 28:
            cases.append(("tof", t))
    return cases


def quote_cases(rng, n):
    cases = []
    pieces = [b'"', b"\\", b"\t", b"\r", b"\n", b"\0", b"a", b" ", b"\x7f", b"'",
              b"\xc3\xbc", b"\xe2\x80\x8b", b"\xcc\x81", b"\xef\xbb\xbf", b"\xe2\x80\xa8",
              b"\xc2\xa0", b"\xf0\x9f\x98\x80", b"\xed\xa0\x80", b"\xc0\xaf", b"\xe0\x80\xaf",
              b"\xf4\x90\x80\x80", b"\xf8", b"\xff", b"\x80", b"\xe2\x82", b"\xf0\x9f\x98"]
    for _ in range(n):
        raw = b""
        for _ in range(rng.randint(0, 8)):
            r = rng.random()
            if r < 0.4:
                raw += rng.choice(pieces)
            elif r < 0.8:  # any scalar value
                cp = rng.randrange(0, 0x110000)
                if 0xD800 <= cp <= 0xDFFF:
                    cp = 0xFFFD
                raw += chr(cp).encode("utf-8")
            elif r < 0.9:  # the Basic Multilingual Plane, where most classes live
                cp = rng.randrange(0, 0xD800)
                raw += chr(cp).encode("utf-8")
            else:
                raw += bytes([rng.randrange(256)])
        cases.append(("quote", raw.hex()))
    return cases


def expected(case):
    op = case[0]
    if op == "parse":
        return expect_parse(case[1])
    if op == "sci":
        return expect_sci(case[1])
    if op == "plain":
        want = expect_parse(case[1])
        return want if want.startswith("ERR") else _plain(want)
    if op == "fromf":
        return expect_fromf(int(case[1], 16))
    if op == "pft":
        return expect_pft(int(case[1], 16))
    if op == "tof":
        return expect_tof(case[1])
    if op == "quote":
        return expect_quote(bytes.fromhex(case[1]))
    return expect_binary(op, case[1], case[2])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("driver")
    ap.add_argument("--seed", type=int, default=20240611)
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies the case counts")
    ap.add_argument("--show", type=int, default=20, help="mismatches to print")
    args = ap.parse_args()

    rng = random.Random(args.seed)
    n = max(10, int(5000 * args.scale))
    cases = (parse_cases(rng, 2 * n) + sci_cases(rng, n) + arithmetic_cases(rng, n) +
             float_cases(rng, n) + quote_cases(rng, n // 2))
    # plain: to_plain_string of valid texts
    cases += [("plain", c[1]) for c in cases[: n // 2] if not expect_parse(c[1]).startswith("ERR")]

    lines = [" ".join(c) for c in cases]
    assert all("\n" not in ln for ln in lines)
    proc = subprocess.run([args.driver], input=("\n".join(lines) + "\n").encode("utf-8"),
                          capture_output=True, timeout=600)
    if proc.returncode != 0:
        print(f"driver failed with status {proc.returncode}:\n{proc.stderr.decode(errors='replace')}")
        return 1
    got = proc.stdout.decode("utf-8", errors="replace").split("\n")[:-1]
    if len(got) != len(cases):
        print(f"driver answered {len(got)} lines for {len(cases)} requests")
        return 1

    mismatches = []
    counts = {}
    for case, answer in zip(cases, got):
        op = case[0]
        want = expected(case)
        counts[op] = counts.get(op, 0) + 1
        if answer != want:
            mismatches.append((case, want, answer))

    summary = ", ".join(f"{k} {v}" for k, v in sorted(counts.items()))
    if mismatches:
        print(f"{len(mismatches)} of {len(cases)} cases differ ({summary}); first ones:")
        for case, want, answer in mismatches[: args.show]:
            print(f"  request  {' '.join(case)!r}\n  expected {want}\n  got      {answer}")
        return 1
    print(f"all {len(cases)} cases agree ({summary})")
    return 0


def _plain(text):
    """Normalised form of a to_string text: no trailing fractional zeros."""
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


if __name__ == "__main__":
    sys.exit(main())
