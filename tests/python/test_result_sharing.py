"""Results built from prepared objects (event lists, order and trade dicts)
are each the caller's own: nothing a caller does to one reaches another, and
values that differ from the prepared ones always show."""
import _olvane_exchange as ox

OR = ox.OrderRequest


def fresh_paper():
    ex = ox.Exchange.paper({"USDT": 10_000.0, "BTC": 10.0, "ETH": 10.0})
    ex.set_price("BTC/USDT", 100.0)
    ex.set_price("ETH/USDT", 10.0)
    return ex


def order(oid, side, status, qty, filled, price=None, avg=None, client=None, symbol="BTC/USDT"):
    return {"id": oid, "client_order_id": client, "symbol": symbol, "side": side,
            "order_type": "market" if price is None else "limit", "status": status,
            "quantity": qty, "filled_quantity": filled, "price": price, "average_price": avg, "stop_price": None}


def test_orders_of_one_market_side_and_status_keep_their_own_values():
    ex = fresh_paper()
    placed = [
        ex.place_order(OR.market_buy("BTC/USDT", 1).with_client_order_id("c-1")),
        ex.place_order(OR.market_buy("BTC/USDT", 1)),
        ex.place_order(OR.market_buy("BTC/USDT", 2)),
        ex.place_order(OR.limit_buy("BTC/USDT", 1, 101)),  # marketable: filled, with a price
        ex.place_order(OR.market_buy("BTC/USDT", 1)),
        ex.place_order(OR.market_buy("ETH/USDT", 1)),
        ex.place_order(OR.limit_sell("BTC/USDT", 3, 150)),  # rests
        ex.place_order(OR.limit_sell("BTC/USDT", 0.5, 160)),
    ]
    expected = [
        order("paper-1", "buy", "filled", 1.0, 1.0, avg=100.0, client="c-1"),
        order("paper-2", "buy", "filled", 1.0, 1.0, avg=100.0),
        order("paper-3", "buy", "filled", 2.0, 2.0, avg=100.0),
        order("paper-4", "buy", "filled", 1.0, 1.0, price=101.0, avg=100.0),
        order("paper-5", "buy", "filled", 1.0, 1.0, avg=100.0),
        order("paper-6", "buy", "filled", 1.0, 1.0, avg=10.0, symbol="ETH/USDT"),
        order("paper-7", "sell", "new", 3.0, 0.0, price=150.0),
        order("paper-8", "sell", "new", 0.5, 0.0, price=160.0),
    ]
    assert placed == expected
    assert all(list(o) == list(expected[0]) for o in placed)
    events = ex.poll_events()
    assert [e["order"] for e in events if e["type"] == "order_update"] == expected
    assert [ex.query_order("BTC/USDT", o["id"]) for o in expected] == expected


def test_orders_differing_only_by_kind_keep_their_own_kind():
    # Same market, side, status and quantities: only the kind tells them apart,
    # whichever kind comes first.
    ex = fresh_paper()
    placed = [
        ex.place_order(OR.limit_sell("BTC/USDT", 1, 99)),  # marketable: filled
        ex.place_order(OR.market_sell("BTC/USDT", 1)),
        ex.place_order(OR.limit_sell("BTC/USDT", 1, 98)),
        ex.place_order(OR.market_sell("BTC/USDT", 1)),
    ]
    assert [o["order_type"] for o in placed] == ["limit", "market", "limit", "market"]
    assert [o["price"] for o in placed] == [99.0, None, 98.0, None]
    assert all(o["status"] == "filled" and o["stop_price"] is None for o in placed)
    events = [e["order"] for e in ex.poll_events() if e["type"] == "order_update"]
    assert events == placed


def test_changing_a_result_changes_no_later_one():
    ex = fresh_paper()
    first = ex.place_order(OR.market_buy("BTC/USDT", 1))
    first["status"] = "mine"
    first["quantity"] = -1.0
    first["extra"] = True
    del first["side"]
    events = ex.poll_events()
    events[0]["type"] = "changed"
    events[0]["order"]["symbol"] = "X/Y"
    events[1]["balances"]["USDT"] = 0.0
    events.append("junk")

    second = ex.place_order(OR.market_buy("BTC/USDT", 1))
    assert second == order("paper-2", "buy", "filled", 1.0, 1.0, avg=100.0)
    again = ex.poll_events()
    assert [e["type"] for e in again] == ["order_update", "balance_update"]
    assert again[0]["order"] == second
    assert again[1]["balances"] == {"BTC": 12.0, "ETH": 10.0, "USDT": 9800.0}


def test_replay_trades_stay_apart_however_they_are_kept_or_changed():
    a = ox.Exchange.replay_trades("BTC/USDT", [100.0, 101.0, 102.0, 103.0], {"USDT": 1000.0})
    b = ox.Exchange.replay_trades("eth/usdt", [10.0, 11.0], {})
    kept = a.poll_events()
    kept[0]["price"] = -1.0
    kept[0]["quantity"] = 7.0
    b_first = b.poll_events()
    dropped_price = a.poll_events()[0]["price"]  # its list is dropped at once
    third = a.poll_events()
    assert kept == [{"type": "trade", "symbol": "BTC/USDT", "price": -1.0, "quantity": 7.0, "side": "buy",
                     "timestamp": 0}]
    assert b_first == [{"type": "trade", "symbol": "ETH/USDT", "price": 10.0, "quantity": 1.0, "side": "buy",
                        "timestamp": 0}]
    assert dropped_price == 101.0
    assert third == [{"type": "trade", "symbol": "BTC/USDT", "price": 102.0, "quantity": 1.0, "side": "buy",
                      "timestamp": 2}]
    assert b.poll_events()[0]["price"] == 11.0


def test_a_kept_poll_list_is_never_reused():
    ex = ox.Exchange.replay_trades("BTC/USDT", [1.0, 2.0, 3.0, 4.0], {})
    lists = [ex.poll_events() for _ in range(3)]
    assert [l[0]["price"] for l in lists] == [1.0, 2.0, 3.0]
    assert len({id(l) for l in lists}) == 3
    # A list changed and then dropped is not handed out in its changed form.
    changed = ex.poll_events()
    changed.append("junk")
    changed[0] = None
    del changed
    ex2 = ox.Exchange.replay_trades("BTC/USDT", [5.0], {})
    assert ex2.poll_events() == [{"type": "trade", "symbol": "BTC/USDT", "price": 5.0, "quantity": 1.0,
                                  "side": "buy", "timestamp": 0}]
    assert ex.poll_events() == [] and ex2.poll_events() == []
    # An iterator over a result holds it: the next poll makes a new list.
    ex3 = ox.Exchange.replay_trades("BTC/USDT", [6.0, 7.0], {})
    it = iter(ex3.poll_events())
    nxt = ex3.poll_events()
    assert next(it)["price"] == 6.0 and nxt[0]["price"] == 7.0


def test_accounts_with_the_same_order_numbers_keep_their_own_prices():
    # Order texts and prices met when placed may be met again when polled;
    # each account's orders must still show their own.
    a, b = fresh_paper(), fresh_paper()
    b.set_price("BTC/USDT", 200.0)
    placed_a, placed_b = [], []
    for i in range(300):  # more orders than are remembered between place and poll
        placed_a.append(a.place_order(OR.market_buy("BTC/USDT", 0.01)))
        if i % 100 == 0:
            b.set_price("BTC/USDT", 200.0 + i)
            placed_b.append(b.place_order(OR.market_sell("BTC/USDT", 0.01)))
    assert [o["average_price"] for o in placed_b] == [200.0, 300.0, 400.0]
    assert [o["id"] for o in placed_b] == ["paper-1", "paper-2", "paper-3"]
    events_b = [e["order"] for e in b.poll_events() if e["type"] == "order_update"]
    events_a = [e["order"] for e in a.poll_events() if e["type"] == "order_update"]
    assert events_b == placed_b
    assert events_a == placed_a
    assert {o["average_price"] for o in events_a} == {100.0}
    assert [o["id"] for o in events_a] == [f"paper-{n}" for n in range(1, 301)]
