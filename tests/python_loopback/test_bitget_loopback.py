"""Bitget over the real HTTPS and WSS transports against a loopback venue."""
import base64
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

KEY = "bg_0123456789abcdef0123456789abcdef"
SECRET = "bitget-test-secret-0123456789abcdef"
PASSPHRASE = "pass-phrase-42"


def envelope(data, code="00000", msg="success"):
    return {"code": code, "msg": msg, "requestTime": 1700000000000, "data": data}


def signature_ok(request):
    prehash = (request.header("ACCESS-TIMESTAMP") + request.method + request.target + request.body).encode()
    expected = base64.b64encode(hmac.new(SECRET.encode(), prehash, hashlib.sha256).digest()).decode()
    return (request.header("ACCESS-KEY") == KEY and request.header("ACCESS-PASSPHRASE") == PASSPHRASE
            and hmac.compare_digest(expected, request.header("ACCESS-SIGN") or ""))


def rest(request):
    if request.path == "/api/v2/spot/market/tickers":
        return 200, envelope([{"symbol": "BTCUSDT", "lastPr": "30000.10", "bidPr": "30000.00", "askPr": "30000.20",
                               "baseVolume": "12.5", "quoteVolume": "375001", "ts": "1700000000000"}])
    if request.path == "/api/v2/spot/trade/place-order" and request.method == "POST":
        if not signature_ok(request):
            return 400, envelope(None, "40009", "sign signature error")
        return 200, envelope({"orderId": "1127", "clientOid": json.loads(request.body)["clientOid"]})
    return 404, envelope(None, "40404", "no such path")


def stream(peer, text):
    if text == "ping":
        peer.send_text("pong")
        return
    msg = json.loads(text)
    arg = msg["args"][0]
    peer.send_text(json.dumps({"event": "subscribe", "arg": arg}))
    if arg["channel"] == "trade":
        peer.send_text(json.dumps({"action": "snapshot", "arg": arg, "ts": 1700000000200,
                                   "data": [{"ts": "1700000000123", "price": "30000.5", "size": "0.25",
                                             "side": "sell", "tradeId": "5"}]}))
    else:
        peer.send_text(json.dumps({"action": "update", "arg": arg, "ts": 1700000000456,
                                   "data": [{"asks": [["30001.0", "0"]], "bids": [["30000.0", "1.5"]],
                                             "checksum": 0, "seq": 9, "ts": "1700000000456"}]}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.bitget.com"], ["ws.bitget.com"], rest, stream)
    try:
        ex = module.Exchange.connect("bitget", module.Credentials(KEY, SECRET, PASSPHRASE))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["timestamp"] == 1700000000000

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "1127" and order["status"] == "new" and order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert signature_ok(sent)
        assert json.loads(sent.body) == {"symbol": "BTCUSDT", "side": "buy", "orderType": "limit", "force": "gtc",
                                         "size": "0.5", "price": "29000", "clientOid": "mine"}

        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        assert kinds[1] != "trade" and "BookDelta" in kinds[1], events
        assert venue.ws_targets() == ["/v2/ws/public"]
        assert [json.loads(t)["args"][0]["channel"] for t in venue.ws_texts(0, 2)] == ["trade", "books"]
    finally:
        venue.close()
