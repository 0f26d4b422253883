"""Kraken over the real HTTPS and WSS transports against a loopback venue."""
import base64
import hashlib
import hmac
import json
from urllib.parse import parse_qsl

from loopback_venue import LoopbackVenue, poll_until

# The venue's published example secret.
SECRET = "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg=="
KEY = "kraken-loopback-key"


def signature(path, body):
    nonce = dict(parse_qsl(body))["nonce"]
    digest = hashlib.sha256((nonce + body).encode()).digest()
    mac = hmac.new(base64.b64decode(SECRET), path.encode() + digest, hashlib.sha512)
    return base64.b64encode(mac.digest()).decode()


def rest(request):
    if request.path == "/0/public/Ticker" and request.params.get("pair") == "XBTUSD":
        return 200, {"error": [], "result": {"XXBTZUSD": {
            "a": ["30300.10000", "1", "1.000"], "b": ["30300.00000", "2", "2.000"],
            "c": ["30303.20000", "0.00067643"], "v": ["4083.67", "4412.73601799"]}}}
    if request.path == "/0/private/AddOrder" and request.method == "POST":
        if request.header("API-Key") != KEY or request.header("API-Sign") != signature(request.path, request.body):
            return 200, {"error": ["EAPI:Invalid signature"]}
        form = dict(parse_qsl(request.body))
        txid = "OSTOP1-AAAAA-BBBBBB" if form["ordertype"].startswith("stop-loss") else "OU22CG-KLAF2-FWUDD7"
        return 200, {"error": [], "result": {"descr": {"order": "buy 0.5 XBTUSD @ limit 29000"}, "txid": [txid]}}
    if request.path == "/0/private/CancelOrder" and request.method == "POST":
        if request.header("API-Sign") != signature(request.path, request.body):
            return 200, {"error": ["EAPI:Invalid signature"]}
        return 200, {"error": [], "result": {"count": 1}}
    return 404, {"error": ["EGeneral:Unknown method"]}


def stream(peer, text):
    msg = json.loads(text)
    params = msg.get("params", {})
    peer.send_text(json.dumps({"method": "subscribe", "success": True,
                               "result": {"channel": params.get("channel"), "symbol": "BTC/USD"}}))
    if params.get("channel") == "trade":
        peer.send_text(json.dumps({"channel": "trade", "type": "update", "data": [{
            "symbol": "BTC/USD", "side": "sell", "price": 30000.5, "qty": 0.25, "ord_type": "market",
            "trade_id": 5, "timestamp": "2023-11-14T22:13:20.123456Z"}]}))
    elif params.get("channel") == "book":
        peer.send_text(json.dumps({"channel": "book", "type": "update", "data": [{
            "symbol": "BTC/USD", "bids": [{"price": 30000.0, "qty": 1.5}], "asks": [{"price": 30001.0, "qty": 0}],
            "checksum": 1, "timestamp": "2023-11-14T22:13:20.456Z"}]}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.kraken.com"], ["ws.kraken.com"], rest, stream)
    try:
        ex = module.Exchange.connect("kraken", module.Credentials(KEY, SECRET))
        ticker = ex.ticker("BTC/USD")
        assert ticker["last"] == 30303.2 and ticker["bid"] == 30300.0 and ticker["ask"] == 30300.1
        assert ticker["volume"] == 4412.73601799

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USD", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "OU22CG-KLAF2-FWUDD7" and order["status"] == "new" and order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert sent.header("API-Sign") == signature("/0/private/AddOrder", sent.body)
        form = dict(parse_qsl(sent.body))
        assert form["pair"] == "XBTUSD" and form["ordertype"] == "limit" and form["cl_ord_id"] == "mine"

        # A stop-limit order, placed without a client order id: the client gives
        # it one of the venue's form, and its id cancels it like any order's.
        stop = ex.place_order(module.OrderRequest.limit_sell("BTC/USD", 1, 249).with_stop_price(250))
        assert stop["id"] == "OSTOP1-AAAAA-BBBBBB" and stop["price"] == 249.0 and stop["status"] == "new"
        form = dict(parse_qsl(venue.requests()[-1].body))
        assert form["ordertype"] == "stop-loss-limit" and form["price"] == "250" and form["price2"] == "249"
        assert form["cl_ord_id"] == stop["client_order_id"]
        assert form["cl_ord_id"].startswith("olex-") and len(form["cl_ord_id"]) <= 18
        ex.cancel_order("BTC/USD", stop["id"])
        assert dict(parse_qsl(venue.requests()[-1].body))["txid"] == "OSTOP1-AAAAA-BBBBBB"

        ex.subscribe_trades("BTC/USD")
        ex.subscribe_book("BTC/USD")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USD" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        assert "BookDelta" in kinds[1], events
        assert venue.ws_targets() == ["/v2"]
        subscriptions = [json.loads(t)["params"] for t in venue.ws_texts(0, 2)]
        assert subscriptions == [{"channel": "trade", "symbol": ["BTC/USD"], "snapshot": False},
                                 {"channel": "book", "symbol": ["BTC/USD"]}]
    finally:
        venue.close()
