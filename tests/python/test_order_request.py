"""OrderRequest builders and representation; Credentials construction."""
import gc

import pytest

import _olvane_exchange as ox

OR = ox.OrderRequest


def test_limit_repr_exact():
    assert repr(OR.limit_buy("BTC/USDT", "0.50", 30000)) == (
        "OrderRequest(market=BTC/USDT, side=buy, type=limit, quantity=0.50, price=30000, stop_price=None, "
        "time_in_force=GTC, client_order_id=None, reduce_only=false, post_only=false, stp=none)")
    assert str(OR.market_sell("eth/usdt", 1)) == repr(OR.market_sell("eth/usdt", 1))


STOPS = [
    (OR.market_sell("A/B", 1), "type=stop_market", "price=None,"),
    (OR.limit_buy("A/B", 1, "9.5"), "type=stop_limit", "price=9.5,"),
    (OR.limit_buy("A/B", 1, 9).with_stop_price(1), "type=stop_limit", "price=9,"),
]


@pytest.mark.parametrize("base,kind,price", STOPS)
def test_with_stop_price_turns_types_into_stops(base, kind, price):
    r = repr(base.with_stop_price("8.25"))
    assert kind in r and price in r and "stop_price=8.25," in r


def test_builders_return_new_objects_and_leave_the_original():
    base = OR.market_buy("A/B", 1)
    before = repr(base)
    built = (base.reduce_only().post_only().with_client_order_id("abc-1").with_time_in_force("ioc")
             .with_stp("expire_taker").with_stop_price(5))
    assert repr(base) == before and "reduce_only=false" in before
    assert repr(built) == (
        "OrderRequest(market=A/B, side=buy, type=stop_market, quantity=1, price=None, stop_price=5, "
        'time_in_force=IOC, client_order_id=Some("abc-1"), reduce_only=true, post_only=true, stp=expire_taker)')


def test_client_order_id_quoted_and_replaced():
    r = OR.market_buy("A/B", 1).with_client_order_id("x").with_client_order_id('say "hi"\\')
    assert 'client_order_id=Some("say \\"hi\\"\\\\")' in repr(r)
    assert 'client_order_id=Some("")' in repr(OR.market_buy("A/B", 1).with_client_order_id(""))


def test_failed_builder_leaves_object_unchanged():
    base = OR.market_buy("A/B", 1)
    for call in (lambda: base.with_time_in_force("day"), lambda: base.with_stp(3),
                 lambda: base.with_stop_price(None), lambda: base.with_client_order_id(None)):
        with pytest.raises((ValueError, TypeError)):
            call()
    assert repr(base) == repr(OR.market_buy("A/B", 1))


def test_values_are_not_validated_here():
    assert "quantity=-1" in repr(OR.market_buy("A/B", -1))
    assert "price=0" in repr(OR.limit_sell("A/B", 0, 0))


def test_keyword_arguments():
    r = OR.limit_sell(price="2", quantity="3", market="x/y")
    assert repr(r).startswith("OrderRequest(market=X/Y, side=sell, type=limit, quantity=3, price=2,")
    assert "time_in_force=FOK" in repr(r.with_time_in_force(tif="fok"))


# ---- Credentials ----

def test_credentials_accepts_texts_and_none():
    for c in (ox.Credentials("k", "s"), ox.Credentials("k", "s", None, None),
              ox.Credentials(api_key="", api_secret="", passphrase="p", private_key="-----BEGIN-----")):
        assert type(c) is ox.Credentials


def test_credentials_repr_shows_no_secret():
    c = ox.Credentials("visible-key", "hidden-secret", "pass-phrase", "private-key")
    for text in (repr(c), str(c)):
        assert text.startswith("<builtins.Credentials object at 0x")
        assert "hidden" not in text and "visible" not in text and "pass" not in text
    assert not [a for a in dir(c) if "key" in a or "secret" in a or "pass" in a]


@pytest.mark.parametrize("args,param", [
    ((1, "s"), "api_key"), (("k", b"s"), "api_secret"), (("k", "s", 3), "passphrase"),
    (("k", "s", None, 4.5), "private_key"),
])
def test_credentials_type_errors(args, param):
    with pytest.raises(TypeError) as e:
        ox.Credentials(*args)
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_credentials_binding_errors():
    with pytest.raises(TypeError):
        ox.Credentials("k")
    with pytest.raises(TypeError):
        ox.Credentials("k", "s", token="t")


def test_credentials_unencodable_text_is_refused_cleanly():
    with pytest.raises(UnicodeEncodeError):
        ox.Credentials("k", "\ud800")


def test_short_secret_does_not_disturb_shared_objects():
    # One-character texts may share interpreter singletons; the wiping of our
    # own copies must leave them intact.
    for _ in range(3):
        ox.Credentials("a", "b", "c", "d")
        gc.collect()
    assert "a".encode() == b"a" and b"b" == bytes([98])


def test_one_credentials_object_serves_several_connects():
    c = ox.Credentials("k", "s")
    for _ in range(2):
        with pytest.raises(ValueError, match="unsupported exchange"):
            ox.Exchange.connect("nosuch", c)
    assert type(c) is ox.Credentials
