"""Argument conversion: decimals, market texts, option texts, integer ranges and
which argument is reported first when several are bad."""
import decimal
import re

import pytest
from hypothesis import given, strategies as st

import _olvane_exchange as ox

OR = ox.OrderRequest


def quantity_text(value):
    """The quantity exactly as the record holds it (scale included)."""
    return re.search(r"quantity=([^,]+),", repr(OR.market_buy("BTC/USDT", value))).group(1)


def plain(x):
    """Shortest round-trip digits of a float in positional notation."""
    return format(decimal.Decimal(repr(x)), "f")


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5


class DecimalSub(decimal.Decimal):
    pass


ACCEPTED = [
    (1, "1"),
    (-7, "-7"),
    ("0.50", "0.50"),
    (0.1, "0.1"),
    (0.25, "0.25"),
    (100.5, "100.5"),
    ("1e-3", "0.001"),
    ("1E+2", "100"),
    ("-2.5E2", "-250"),
    (decimal.Decimal("1.25"), "1.25"),
    (decimal.Decimal("0.10"), "0.10"),
    (2**63, "9223372036854775808"),
    (2**96 - 1, "79228162514264337593543950335"),
    (-(2**96 - 1), "-79228162514264337593543950335"),
    (Index(42), "42"),
    (Floaty(), "2.5"),
    (DecimalSub("3.5"), "3.5"),  # a subclass goes through its float value
]


@pytest.mark.parametrize("value,text", ACCEPTED, ids=[repr(v) for v, _ in ACCEPTED])
def test_decimal_accepted(value, text):
    assert quantity_text(value) == text


TOO_LARGE = " is too large for a price or quantity (at most 79228162514264337593543950335)"

REFUSED = [
    (True, "expected a number, not a bool"),
    (False, "expected a number, not a bool"),
    ("abc", '"abc" is not a decimal number'),
    (" 1", '" 1" is not a decimal number'),
    ("1e", '"1e" is not a decimal number'),
    ('a"b\n', '"a\\"b\\n" is not a decimal number'),
    (float("inf"), "inf is not a finite number"),
    (float("-inf"), "-inf is not a finite number"),
    (float("nan"), "NaN is not a finite number"),
    # Finite numbers beyond the decimal's range say what is wrong with them.
    (1e30, "1e+30" + TOO_LARGE),
    (1e300, "1e+300" + TOO_LARGE),
    (-1e300, "-1e+300" + TOO_LARGE),
    ("1e300", '"1e300"' + TOO_LARGE),
    ("9" * 30, '"' + "9" * 30 + '"' + TOO_LARGE),
    (2**96, "79228162514264337593543950336 does not fit a decimal"),
    (-(2**96), "-79228162514264337593543950336 does not fit a decimal"),
    (2**127 - 1, f"{2**127 - 1} does not fit a decimal"),
    (-(2**127), f"{-(2**127)} does not fit a decimal"),
    (2**127, f"{float(2**127)!r}" + TOO_LARGE),
    (2**200, f"{float(2**200)!r}" + TOO_LARGE),
    (decimal.Decimal("NaN"), '"NaN" is not a finite decimal'),
    (decimal.Decimal("-Infinity"), '"-Infinity" is not a finite decimal'),
    (decimal.Decimal("1E+30"), '"1E+30"' + TOO_LARGE),
    (decimal.Decimal("1E+300"), '"1E+300"' + TOO_LARGE),
    (None, "expected a float, int, str or decimal.Decimal"),
    ([1], "expected a float, int, str or decimal.Decimal"),
    ({}, "expected a float, int, str or decimal.Decimal"),
]


@pytest.mark.parametrize("value,message", REFUSED, ids=[repr(v)[:30] for v, _ in REFUSED])
def test_decimal_refused_with_exact_text(value, message):
    with pytest.raises(ValueError) as e:
        OR.market_buy("BTC/USDT", value)
    assert e.value.args == (message,)
    assert e.value.__notes__ == ["while processing 'quantity'"]


def test_a_huge_argument_is_echoed_as_a_short_excerpt():
    # A 1 MB text in a message would be unreadable (and costly to log): the
    # message shows its start and says it was cut.
    with pytest.raises(ValueError) as e:
        OR.market_buy("A" * 1_000_000, 1)
    message = e.value.args[0]
    assert message.startswith("market must be 'BASE/QUOTE', got \"AAAA")
    assert message.endswith('"... [cut]')
    assert len(message) < 500
    with pytest.raises(ValueError) as e:
        OR.market_buy("BTC/USDT", "1" * 1_000_000 + "x")
    assert e.value.args[0].endswith('"... [cut] is not a decimal number')
    assert len(e.value.args[0]) < 500


def test_both_decimal_implementations_are_read_by_text():
    import _pydecimal
    for mod in (decimal, _pydecimal, decimal):
        assert quantity_text(mod.Decimal("0.30")) == "0.30"
        with pytest.raises(ValueError, match='"NaN" is not a finite decimal'):
            OR.market_buy("A/B", mod.Decimal("NaN"))


def test_plain_float_text_is_shortest_digits():
    assert plain(float(2**200)).startswith("16069380442589903") and "e" not in plain(float(2**200))


def test_errors_of_user_conversions_are_not_masked():
    class Broken:
        def __float__(self):
            raise ZeroDivisionError("boom")

    with pytest.raises(ZeroDivisionError, match="boom") as e:
        OR.market_buy("BTC/USDT", Broken())
    assert e.value.__notes__ == ["while processing 'quantity'"]


@given(st.integers(min_value=-(10**20), max_value=10**20), st.integers(min_value=0, max_value=8))
def test_decimal_text_keeps_its_scale(mantissa, scale):
    sign = "-" if mantissa < 0 else ""
    digits = str(abs(mantissa)).rjust(scale + 1, "0")
    text = sign + (digits[:-scale] + "." + digits[-scale:] if scale else digits)
    if text.startswith("-") and set(text) <= set("-0."):
        text = text[1:]  # the decimal type never keeps a negative zero
    assert quantity_text(text) == text


MARKETS = [
    ("btc/usdt", "BTC/USDT"),
    ("BTC/USDT/X", "BTC/USDT/X"),
    (" btc/usdt", " BTC/USDT"),
    ("eth-x/ü1", "ETH-X/ü1"),
]


@pytest.mark.parametrize("text,shown", MARKETS)
def test_market_texts(text, shown):
    assert repr(OR.market_buy(text, 1)).startswith(f"OrderRequest(market={shown}, ")


@pytest.mark.parametrize("text", ["BTC/", "/USDT", "BTCUSDT", "", "/"])
def test_bad_market_texts(text):
    with pytest.raises(ValueError) as e:
        OR.market_buy(text, 1)
    assert e.value.args == (f"market must be 'BASE/QUOTE', got \"{text}\"",)
    assert not getattr(e.value, "__notes__", None)  # parsed after the arguments


def test_argument_errors_before_market_parsing():
    with pytest.raises(ValueError, match="not a bool"):
        OR.market_buy("BTCUSDT", True)
    with pytest.raises(ValueError, match="is not a decimal number") as e:
        OR.limit_buy("BTCUSDT", 1, "x")
    assert e.value.__notes__ == ["while processing 'price'"]
    with pytest.raises(TypeError) as e:
        OR.market_buy(5, "x")
    assert e.value.__notes__ == ["while processing 'market'"]


TIF = [("gtc", "GTC"), ("ioc", "IOC"), ("Fok", "FOK")]


@pytest.mark.parametrize("text,shown", TIF)
def test_time_in_force_case_insensitive(text, shown):
    assert f"time_in_force={shown}," in repr(OR.market_buy("A/B", 1).with_time_in_force(text))


@pytest.mark.parametrize("text,shown", [("gtd", "GTD"), ("day", "DAY"), ("", ""), ("ıoc", "ıOC")])
def test_time_in_force_refused(text, shown):
    with pytest.raises(ValueError) as e:
        OR.market_buy("A/B", 1).with_time_in_force(text)
    assert e.value.args == (f'unknown time-in-force "{shown}"; expected GTC, IOC or FOK',)


@pytest.mark.parametrize("text,shown", [("none", "none"), ("Expire_Both", "expire_both"),
                                        ("EXPIRE_MAKER", "expire_maker"), ("expire_taker", "expire_taker")])
def test_stp_case_insensitive(text, shown):
    assert repr(OR.market_buy("A/B", 1).with_stp(text)).endswith(f"stp={shown})")


def test_stp_refused_shows_lower_case():
    with pytest.raises(ValueError) as e:
        OR.market_buy("A/B", 1).with_stp("Maker")
    assert e.value.args == ('unknown self-trade-prevention policy "maker"; expected none, expire_maker, '
                            'expire_taker or expire_both',)


CONNECT_OPTIONS = [
    ({"market": "Spot"}, "market must be 'spot' or 'usdm_futures', got \"Spot\""),
    ({"margin_mode": "Cross"}, "margin_mode must be 'cross' or 'isolated', got \"Cross\""),
    ({"position_mode": "One_Way"}, "position_mode must be 'one_way' or 'hedge', got \"One_Way\""),
    ({"market": "margin", "margin_mode": "x", "position_mode": "y"}, "market must be"),
    ({"margin_mode": "x", "position_mode": "y"}, "margin_mode must be"),
]


@pytest.mark.parametrize("kwargs,message", CONNECT_OPTIONS)
def test_connect_option_texts_exact_and_ordered(creds, kwargs, message):
    # Option texts are checked before any venue is looked up.
    with pytest.raises(ValueError) as e:
        ox.Exchange.connect("nosuchvenue", creds, **kwargs)
    assert e.value.args[0].startswith(message)


def test_connect_type_errors_name_the_parameter(creds):
    cases = [((1, creds), "name"), (("binance", "creds"), "credentials"),
             (("binance", creds, 1), "testnet"), (("binance", creds, False, None), "market")]
    for args, param in cases:
        with pytest.raises(TypeError) as e:
            ox.Exchange.connect(*args)
        assert e.value.__notes__ == [f"while processing '{param}'"]


def test_argument_binding_errors():
    with pytest.raises(TypeError, match="unexpected keyword argument 'qty'"):
        OR.market_buy("A/B", qty=1)
    with pytest.raises(TypeError, match="multiple values for argument 'market'"):
        OR.market_buy("A/B", 1, market="A/B")
    with pytest.raises(TypeError, match="missing required argument 'quantity'"):
        OR.market_buy("A/B")
    with pytest.raises(TypeError, match="at most 2 arguments"):
        OR.market_buy("A/B", 1, 2)
    assert "quantity=3" in repr(OR.market_buy(quantity=3, market="A/B"))


INT_RANGES = [
    ("order_book", ("BTC/USDT", -1), OverflowError),
    ("order_book", ("BTC/USDT", 2**32), OverflowError),
    ("order_book", ("BTC/USDT", 2**70), OverflowError),
    ("order_book", ("BTC/USDT", 5.0), TypeError),
    ("klines", ("BTC/USDT", "1m", 2**32), OverflowError),
    ("klines", ("BTC/USDT", "1m", "10"), TypeError),
]


@pytest.mark.parametrize("meth,args,exc", INT_RANGES)
def test_integer_ranges(meth, args, exc):
    ex = ox.Exchange.paper({})
    with pytest.raises(exc) as e:
        getattr(ex, meth)(*args)
    param = "depth" if meth == "order_book" else "limit"
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_integer_bounds_reach_the_backend():
    ex = ox.Exchange.paper({})
    for depth in (0, 2**32 - 1, True, Index(7)):
        with pytest.raises(ValueError, match="no depth feed"):
            ex.order_book("BTC/USDT", depth)
    with pytest.raises(OverflowError, match="out of range integral type conversion attempted"):
        ex.order_book("BTC/USDT", 2**32)


def test_integer_argument_read_before_market_parsed():
    ex = ox.Exchange.paper({})
    with pytest.raises(OverflowError):
        ex.order_book("BTCUSDT", -1)
    with pytest.raises(ValueError, match="market must be"):
        ex.order_book("BTCUSDT", 1)
