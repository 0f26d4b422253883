"""Gate over the real HTTPS and WSS transports against a loopback venue. Spot REST
and the spot stream share one host, so each is served in a run of its own."""
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

KEY = "gate-loopback-key"
SECRET = "gate-loopback-secret-0123456789abcdef"


def signature(method, path, query, body, timestamp):
    prehash = "\n".join([method, path, query, hashlib.sha512(body.encode()).hexdigest(), timestamp])
    return hmac.new(SECRET.encode(), prehash.encode(), hashlib.sha512).hexdigest()


def rest(request):
    if request.path == "/api/v4/spot/tickers":
        return 200, [{"currency_pair": "BTC_USDT", "last": "30000.10", "lowest_ask": "30000.20",
                      "highest_bid": "30000.00", "base_volume": "12.5", "quote_volume": "375000"}]
    if request.path == "/api/v4/spot/orders" and request.method == "POST":
        expected = signature("POST", request.path, request.query, request.body, request.header("Timestamp") or "")
        if request.header("KEY") != KEY or request.header("SIGN") != expected:
            return 401, {"label": "INVALID_SIGNATURE", "message": "Signature mismatch"}
        order = json.loads(request.body)
        return 201, {"id": "77", "text": order["text"], "currency_pair": order["currency_pair"], "type": "limit",
                     "account": "spot", "side": "buy", "amount": order["amount"], "price": order["price"],
                     "time_in_force": "gtc", "left": order["amount"], "filled_amount": "0", "status": "open"}
    if request.path == "/api/v4/spot/price_orders" and request.method == "POST":
        return 201, {"id": 1432329}
    if request.path == "/api/v4/spot/price_orders/1432329" and request.method == "DELETE":
        return 200, {"trigger": {"price": "29500", "rule": "<=", "expiration": 0},
                     "put": {"type": "limit", "side": "sell", "price": "29000", "amount": "0.5",
                             "account": "normal", "time_in_force": "gtc"},
                     "id": 1432329, "market": "BTC_USDT", "status": "cancelled", "reason": ""}
    return 404, {"label": "NOT_FOUND", "message": "no such path"}


def user_stream(peer, text):
    """Accepts the account's subscriptions signed with KEY and SECRET, refuses any other."""
    msg = json.loads(text)
    if msg.get("event") != "subscribe":
        return
    auth = msg.get("auth", {})
    signed = "channel={}&event=subscribe&time={}".format(msg["channel"], msg["time"])
    good = auth.get("KEY") == KEY and auth.get("SIGN") == hmac.new(SECRET.encode(), signed.encode(),
                                                                   hashlib.sha512).hexdigest()
    answer = {"time": msg["time"], "channel": msg["channel"], "event": "subscribe"}
    if good:
        answer.update({"error": None, "result": {"status": "success"}})
    else:
        answer.update({"error": {"code": 4, "message": "invalid key"}, "result": None})
    peer.send_text(json.dumps(answer))
    if good and msg["channel"] == "spot.balances":
        peer.send_text(json.dumps({"time": msg["time"], "channel": "spot.priceorders", "event": "update",
                                   "result": {"market": "BTC_USDT", "id": "77", "fired_order_id": 0,
                                              "price": "29000", "amount": "0.5", "order_type": "limit",
                                              "side": "sell", "ftime": "-62135596800000"}}))


def stream(peer, text):
    msg = json.loads(text)
    channel = msg.get("channel", "")
    if channel.endswith(".ping"):
        peer.send_text(json.dumps({"time": msg["time"], "channel": channel[:-4] + "pong", "event": "", "result": None}))
        return
    peer.send_text(json.dumps({"time": msg["time"], "channel": channel, "event": "subscribe", "error": None,
                               "result": {"status": "success"}}))
    if channel == "spot.trades":
        peer.send_text(json.dumps({"time": 1606292218, "time_ms": 1606292218231, "channel": "spot.trades",
                                   "event": "update",
                                   "result": {"id": 309143071, "create_time": 1606292218,
                                              "create_time_ms": "1606292218213.4578", "side": "sell",
                                              "currency_pair": "BTC_USDT", "amount": "0.25", "price": "30000.5",
                                              "range": "1-1"}}))
    elif channel == "spot.order_book_update":
        peer.send_text(json.dumps({"time": 1606294781, "time_ms": 1606294781236, "channel": channel,
                                   "event": "update",
                                   "result": {"t": 1606294781123, "e": "depthUpdate", "E": 1606294781,
                                              "s": "BTC_USDT", "U": 10, "u": 12, "b": [["30000.0", "1.5"]],
                                              "a": [["30001.0", "0"]]}}))


def test_ticker_and_signed_order(module, pki):
    venue = LoopbackVenue(module, pki, ["api.gateio.ws"], [], rest)
    try:
        ex = module.Exchange.connect("gateio", module.Credentials(KEY, SECRET))
        assert ex.name() == "gate"
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["ask"] == 30000.2
        assert venue.requests()[-1].target == "/api/v4/spot/tickers?currency_pair=BTC_USDT"

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "77" and order["status"] == "new" and order["client_order_id"] == "t-mine"
        sent = venue.requests()[-1]
        assert sent.header("KEY") == KEY and sent.header("Content-Type") == "application/json"
        assert sent.header("SIGN") == signature("POST", "/api/v4/spot/orders", "", sent.body, sent.header("Timestamp"))
        assert json.loads(sent.body) == {"amount": "0.5", "currency_pair": "BTC_USDT", "price": "29000",
                                         "side": "buy", "text": "t-mine", "type": "limit"}
    finally:
        venue.close()


def test_stream_delivers_a_trade_and_a_book_update(module, pki):
    venue = LoopbackVenue(module, pki, [], ["api.gateio.ws"], None, stream)
    try:
        ex = module.Exchange.connect("gateio", module.Credentials(KEY, SECRET))
        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1606292218213
        assert "BookDelta" in kinds[1] and "first_update_id: 10" in kinds[1], events
        assert venue.ws_targets() == ["/ws/v4/"]
        payloads = [json.loads(t)["payload"] for t in venue.ws_texts(0, 2)]
        assert payloads == [["BTC_USDT"], ["BTC_USDT", "100ms"]]
    finally:
        venue.close()


def test_stop_order_is_placed_and_cancelled_as_a_price_triggered_order(module, pki):
    venue = LoopbackVenue(module, pki, ["api.gateio.ws"], [], rest)
    try:
        ex = module.Exchange.connect("gateio", module.Credentials(KEY, SECRET))
        stop = module.OrderRequest.limit_sell("BTC/USDT", 0.5, 29000).with_stop_price(29500)
        order = ex.place_order(stop)
        assert order["id"] == "1432329" and order["status"] == "new", order
        sent = venue.requests()[-1]
        assert sent.target == "/api/v4/spot/price_orders"
        assert json.loads(sent.body) == {"market": "BTC_USDT",
                                         "put": {"account": "normal", "amount": "0.5", "price": "29000",
                                                 "side": "sell", "time_in_force": "gtc", "type": "limit"},
                                         "trigger": {"expiration": 0, "price": "29500", "rule": "<="}}
        ex.cancel_order("BTC/USDT", order["id"])
        cancel = venue.requests()[-1]
        assert cancel.method == "DELETE" and cancel.target == "/api/v4/spot/price_orders/1432329"
    finally:
        venue.close()


def test_user_data_waits_for_the_venues_verdict(module, pki):
    venue = LoopbackVenue(module, pki, [], ["api.gateio.ws"], None, user_stream)
    try:
        refused = module.UserData.connect("gateio", module.Credentials(KEY, "another-secret"))
        try:
            refused.subscribe_user_data()
            raise AssertionError("a refused key must not subscribe")
        except ValueError as e:
            assert "invalid key" in str(e), e
        user = module.UserData.connect("gateio", module.Credentials(KEY, SECRET))
        user.subscribe_user_data()
        events = poll_until(user, lambda evs: len(evs) >= 1)
        assert events and events[0]["type"] == "order_update", events
        assert events[0]["order"]["id"] == "77" and events[0]["order"]["status"] == "new", events
        channels = [json.loads(t)["channel"] for t in venue.ws_texts(1, 3)]
        assert channels == ["spot.orders", "spot.priceorders", "spot.balances"]
    finally:
        venue.close()
