"""The paper account from Python, with the engine's worked figures."""
import math

import pytest

import _olvane_exchange as ox

OR = ox.OrderRequest
ORDER_KEYS = ["id", "client_order_id", "symbol", "side", "order_type", "status", "quantity", "filled_quantity",
              "price", "average_price", "stop_price"]


def test_market_buy_worked_example(paper):
    order = paper.place_order(OR.market_buy("BTC/USDT", 2))
    assert list(order) == ORDER_KEYS
    assert order == {"id": "paper-1", "client_order_id": None, "symbol": "BTC/USDT", "side": "buy",
                     "order_type": "market", "status": "filled", "quantity": 2.0, "filled_quantity": 2.0,
                     "price": None, "average_price": 100.1, "stop_price": None}
    assert paper.balances() == {"BTC": 4.0, "USDT": 799.5998}  # 1000 - 200.2 - 0.2002
    events = paper.poll_events()
    assert [e["type"] for e in events] == ["order_update", "balance_update"]
    assert list(events[0]) == ["type", "order"] and events[0]["order"] == order
    assert events[1]["balances"] == {"BTC": 4.0, "USDT": 799.5998}
    assert paper.poll_events() == []


def test_market_sell_worked_example(paper):
    order = paper.place_order(OR.market_sell("BTC/USDT", 2).with_client_order_id("mine-1"))
    assert order["average_price"] == 99.9 and order["client_order_id"] == "mine-1"
    assert paper.balances() == {"BTC": 0.0, "USDT": 1199.6002}  # + 199.8 - 0.1998


def test_buy_needing_exactly_the_free_quote_leaves_zero():
    ex = ox.Exchange.paper({"USDT": 200.2}, taker_bps=10.0)
    ex.set_price("BTC/USDT", 100.0)
    ex.place_order(OR.market_buy("BTC/USDT", 2))
    assert ex.balances() == {"BTC": 2.0, "USDT": 0.0}


def test_resting_limit_reserves_and_cancel_releases(paper):
    order = paper.place_order(OR.limit_buy("BTC/USDT", 2, 99))
    assert order["status"] == "new" and order["price"] == 99.0 and order["average_price"] is None
    assert order["filled_quantity"] == 0.0
    assert paper.balances()["USDT"] == 802.0  # 198 reserved
    assert [e["type"] for e in paper.poll_events()] == ["order_update"]
    assert paper.open_orders() == [order] == paper.open_orders("btc/usdt") == paper.open_orders(market=None)
    assert paper.open_orders("ETH/USDT") == []
    assert paper.cancel_order("BTC/USDT", order["id"]) is None
    assert paper.balances()["USDT"] == 1000.0
    events = paper.poll_events()
    assert [e["type"] for e in events] == ["order_update", "balance_update"]
    assert events[0]["order"]["status"] == "canceled"
    assert paper.query_order("BTC/USDT", order["id"])["status"] == "canceled"
    assert paper.open_orders() == []


def test_marketable_limit_fills_at_last_price_not_limit(paper):
    order = paper.place_order(OR.limit_buy("BTC/USDT", 1, 101))
    assert order["status"] == "filled" and order["price"] == 101.0 and order["average_price"] == 100.1
    at_price = paper.place_order(OR.limit_sell("BTC/USDT", 1, 100))
    assert at_price["status"] == "filled" and at_price["average_price"] == 99.9


REFUSALS = [
    (OR.market_buy("BTC/USDT", 0), "invalid order: quantity must be positive"),
    (OR.limit_buy("BTC/USDT", 1, 0), "invalid order: price must be positive"),
    (OR.market_sell("BTC/USDT", 1).with_stop_price(90), "invalid order: paper exchange supports only market and "
                                                        "limit orders"),
    (OR.market_buy("ETH/USDT", 1), "not found: no paper price set for ETH/USDT"),
    (OR.market_buy("BTC/USDT", 1).post_only(), "invalid order: post-only order requires a limit price"),
    (OR.limit_buy("BTC/USDT", 1, 200).post_only(), "order rejected by exchange (code post_only): post-only order "
                                                   "would take liquidity"),
    (OR.market_buy("BTC/USDT", 100), "insufficient balance"),
    (OR.market_sell("BTC/USDT", 3), "insufficient balance"),
]


@pytest.mark.parametrize("request_,message", REFUSALS)
def test_refusals_change_nothing(paper, request_, message):
    before = paper.balances()
    with pytest.raises(ValueError) as e:
        paper.place_order(request_)
    assert e.value.args == (message,)
    assert paper.balances() == before and paper.poll_events() == [] and paper.open_orders() == []
    # A refused order consumes no order number.
    assert paper.place_order(OR.market_buy("BTC/USDT", 1))["id"] == "paper-1"


def test_post_only_limit_that_does_not_cross_rests(paper):
    assert paper.place_order(OR.limit_buy("BTC/USDT", 1, 99).post_only())["status"] == "new"


def test_not_found_errors(paper):
    with pytest.raises(ValueError, match=r"^not found: no open paper order paper-9$"):
        paper.cancel_order("BTC/USDT", "paper-9")
    with pytest.raises(ValueError, match=r"^not found: no paper order nope$"):
        paper.query_order("BTC/USDT", "nope")
    filled = paper.place_order(OR.market_buy("BTC/USDT", 1))
    with pytest.raises(ValueError, match="no open paper order"):
        paper.cancel_order("BTC/USDT", filled["id"])


def test_eleven_resting_orders_list_in_id_text_order():
    ex = ox.Exchange.paper({"USDT": 10000.0})
    ex.set_price("BTC/USDT", 100.0)
    for _ in range(11):
        ex.place_order(OR.limit_buy("BTC/USDT", 1, 50))
    ids = [o["id"] for o in ex.open_orders()]
    assert ids == ["paper-1", "paper-10", "paper-11"] + [f"paper-{i}" for i in range(2, 10)]


def test_many_assets_and_markets_keep_their_own_texts():
    # Result texts are shared between calls; forty assets and twenty markets
    # (more than are ever shared) must each still come back as themselves.
    assets = {f"A{i:02d}": float(i + 1) for i in range(40)}
    ex = ox.Exchange.paper(dict(assets, USDT=1e6))
    for round_ in range(2):
        for i in range(20):
            ex.set_price(f"A{i:02d}/USDT", 10.0)
            order = ex.place_order(OR.market_buy(f"A{i:02d}/USDT", 1))
            assert order["symbol"] == f"A{i:02d}/USDT"
        events = ex.poll_events()
        assert [e["order"]["symbol"] for e in events if e["type"] == "order_update"] == \
            [f"A{i:02d}/USDT" for i in range(20)]
        expected = {a: v + (round_ + 1 if int(a[1:]) < 20 else 0) for a, v in assets.items()}
        expected["USDT"] = 1e6 - 200.0 * (round_ + 1)
        assert ex.balances() == expected
        assert events[-1]["balances"] == expected


def test_ticker_and_unsupported_feeds(paper):
    paper.set_price("BTC/USDT", 50)
    t = paper.ticker("btc/usdt")
    assert list(t) == ["symbol", "last", "bid", "ask", "volume", "timestamp"]
    assert t == {"symbol": "BTC/USDT", "last": 50.0, "bid": 50.0, "ask": 50.0, "volume": 0.0, "timestamp": 0}
    with pytest.raises(ValueError) as e:
        paper.klines("BTC/USDT", "1m", 10)
    assert e.value.args == ("exchange error (code unsupported): paper exchange has no historical data; pair it with "
                            "a live or replay feed",)
    with pytest.raises(ValueError, match=r"\(code unsupported\): paper exchange has no depth feed"):
        paper.order_book("BTC/USDT", 5)
    for sub in (paper.subscribe_trades, paper.subscribe_book, paper.subscribe_ticker):
        assert sub("BTC/USDT") is None
    assert paper.name() == "paper"


SEEDS = [
    ({}, {}),
    ({"usdt": 5}, {"usdt": 5.0}),
    ({"USDT": 1, "BTC": 0.0, "X": 2.5, "Y": -0.0}, {"USDT": 1.0, "BTC": 0.0, "X": 2.5, "Y": 0.0}),
]


@pytest.mark.parametrize("seed,shown", SEEDS)
def test_seeding_keeps_assets_as_given(seed, shown):
    assert ox.Exchange.paper(seed).balances() == shown


def test_lower_case_seed_is_not_the_quote_asset():
    ex = ox.Exchange.paper({"usdt": 1000.0})
    ex.set_price("BTC/USDT", 100.0)
    with pytest.raises(ValueError, match="^insufficient balance$"):
        ex.place_order(OR.market_buy("BTC/USDT", 1))
    assert ex.balances() == {"usdt": 1000.0}


PAPER_ERRORS = [
    (({"USDT": math.nan},), {}, ValueError, "NaN is not a finite number"),
    (({"USDT": 1.0},), {"taker_bps": math.inf}, ValueError, "inf is not a finite number"),
    (({"USDT": 1e30},), {}, ValueError,
     "1e+30 is too large for a price or quantity (at most 79228162514264337593543950335)"),
    (({"USDT": 1.0},), {"maker_bps": None}, TypeError, None),
    (({"USDT": "1"},), {}, TypeError, None),
    (({1: 1.0},), {}, TypeError, None),
    (([("USDT", 1.0)],), {}, TypeError, None),
]


@pytest.mark.parametrize("args,kwargs,exc,message", PAPER_ERRORS)
def test_paper_construction_errors(args, kwargs, exc, message):
    with pytest.raises(exc) as e:
        ox.Exchange.paper(*args, **kwargs)
    if message:
        assert e.value.args == (message,)


# Settings that would let the account create money: a negative seed, a
# negative fee or slippage (a buy below the price, a fee that pays), a fee
# above the whole notional or a slippage of the whole price (a sell at zero or
# below, a quote balance below zero); and the values without a decimal.
ACCOUNT_REFUSALS = [
    ({"USDT": -1.0}, {}, 'balance of "USDT" must not be negative, got -1'),
    ({"USDT": 1000.0, "BTC": -1e-8}, {}, 'balance of "BTC" must not be negative, got -0.00000001'),
    ({"USDT": 1000.0}, {"taker_bps": -10000}, "taker_bps must not be negative, got -10000"),
    ({"USDT": 1000.0}, {"taker_bps": -10}, "taker_bps must not be negative, got -10"),
    ({"USDT": 1000.0}, {"maker_bps": -0.5}, "maker_bps must not be negative, got -0.5"),
    ({"USDT": 1000.0}, {"slippage_bps": -1}, "slippage_bps must not be negative, got -1"),
    ({"USDT": 1000.0}, {"slippage_bps": 1e6}, "slippage_bps must be below 10000, got 1000000"),
    ({"USDT": 1000.0}, {"slippage_bps": 10000}, "slippage_bps must be below 10000, got 10000"),
    ({"USDT": 1000.0}, {"taker_bps": 10000.5}, "taker_bps must not exceed 10000, got 10000.5"),
    ({"USDT": 1000.0}, {"maker_bps": 1e5}, "maker_bps must not exceed 10000, got 100000"),
    ({"USDT": 1000.0}, {"maker_bps": math.nan}, "NaN is not a finite number"),
    ({"USDT": 1000.0}, {"slippage_bps": -math.inf}, "-inf is not a finite number"),
    ({"USDT": -math.inf}, {}, "-inf is not a finite number"),
]


@pytest.mark.parametrize("seed,fees,message", ACCOUNT_REFUSALS)
def test_settings_that_create_money_are_refused(seed, fees, message):
    with pytest.raises(ValueError) as e:
        ox.Exchange.paper(seed, **fees)
    assert e.value.args == (message,)


def test_the_largest_settings_are_taken_and_create_no_money():
    ex = ox.Exchange.paper({"BTC": 1.0, "USDT": 0.0}, maker_bps=10000, taker_bps=10000, slippage_bps=9999.99)
    ex.set_price("BTC/USDT", 100.0)
    assert ex.place_order(OR.market_sell("BTC/USDT", 1))["average_price"] == pytest.approx(0.0001)
    assert ex.balances() == {"BTC": 0.0, "USDT": 0.0}  # the fee takes the whole notional
    ex = ox.Exchange.paper({"USDT": 0.0}, maker_bps=-0.0, taker_bps=-0.0, slippage_bps=-0.0)
    assert ex.balances() == {"USDT": 0.0}


# set_price refuses a price at or below zero: a buy at -100 used to credit the
# buyer with 100 USDT for the coin it took.
PRICE_REFUSALS = [
    (-100.0, "price must be above zero, got -100"),
    (0, "price must be above zero, got 0"),
    (-0.0, "price must be above zero, got 0"),
    (-1e-300, "price must be above zero, got 0"),
    (math.nan, "NaN is not a finite number"),
    (-math.inf, "-inf is not a finite number"),
]


@pytest.mark.parametrize("price,message", PRICE_REFUSALS)
def test_set_price_refusals_change_nothing(paper, price, message):
    paper.place_order(OR.limit_buy("BTC/USDT", 1, 50))
    paper.poll_events()
    before = (paper.balances(), paper.open_orders(), paper.ticker("BTC/USDT"))
    for market in ("BTC/USDT", "ETH/USDT"):
        with pytest.raises(ValueError) as e:
            paper.set_price(market, price)
        assert e.value.args == (message,)
    assert (paper.balances(), paper.open_orders(), paper.ticker("BTC/USDT")) == before
    assert paper.poll_events() == []
    with pytest.raises(ValueError, match="no paper price set for ETH/USDT"):
        paper.ticker("ETH/USDT")
    # The market buy fills at the price kept, and costs what it should.
    assert paper.place_order(OR.market_buy("BTC/USDT", 1))["average_price"] == 100.1
    assert paper.balances()["USDT"] < before[0]["USDT"]


def test_balances_dict_mutated_during_conversion():
    seed = {"A": 1.0}

    class Sneaky:
        def __float__(self):
            seed.clear()
            seed.update({f"k{i}": 1.0 for i in range(50)})
            return 7.0

    seed["B"] = Sneaky()
    assert ox.Exchange.paper(seed).balances() == {"A": 1.0, "B": 7.0}


def test_set_price_checks(paper):
    assert paper.set_price("ETH/USDT", 1e-28) is None
    with pytest.raises(ValueError, match="^price must be above zero, got 0$"):
        paper.set_price("ETH/USDT", 0)
    with pytest.raises(TypeError):
        paper.set_price(1, 5.0)
    with pytest.raises(TypeError):
        paper.set_price("BTC/USDT", "5")
    with pytest.raises(ValueError, match="^inf is not a finite number$"):
        paper.set_price("BTC/USDT", math.inf)
    with pytest.raises(ValueError, match="market must be"):
        paper.set_price("BTCUSDT", 5.0)


def test_place_order_wants_an_order_request(paper):
    with pytest.raises(TypeError) as e:
        paper.place_order({"side": "buy"})
    assert e.value.__notes__ == ["while processing 'request'"]
    req = OR.market_buy("BTC/USDT", 1)
    paper.place_order(req)
    assert paper.place_order(req)["id"] == "paper-2"  # the same request can be placed again
