"""Binance over the real HTTPS and WSS transports against a loopback venue."""
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

SECRET = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j"
KEY = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A"


def rest(request):
    if request.path == "/api/v3/ticker/24hr":
        return 200, {"symbol": "BTCUSDT", "lastPrice": "30000.10", "bidPrice": "30000.00",
                     "askPrice": "30000.20", "volume": "12.5", "closeTime": 1700000000000}
    if request.path == "/api/v3/order" and request.method == "POST":
        return 200, {"symbol": "BTCUSDT", "orderId": 77, "clientOrderId": "mine", "side": "BUY", "type": "LIMIT",
                     "status": "NEW", "origQty": "0.5", "executedQty": "0", "cummulativeQuoteQty": "0",
                     "price": "29000"}
    return 404, {"code": -1, "msg": "no such path"}


def stream(peer, text):
    msg = json.loads(text)
    peer.send_text(json.dumps({"result": None, "id": msg["id"]}))
    if msg["params"] == ["btcusdt@trade"]:
        peer.send_text(json.dumps({"e": "trade", "E": 1, "s": "BTCUSDT", "t": 5, "p": "30000.5", "q": "0.25",
                                   "T": 1700000000123, "m": True}))
    else:
        peer.send_text(json.dumps({"e": "depthUpdate", "E": 1700000000456, "s": "BTCUSDT", "U": 10, "u": 12,
                                   "b": [["30000.0", "1.5"]], "a": [["30001.0", "0"]]}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.binance.com"], ["stream.binance.com:9443"], rest, stream)
    try:
        ex = module.Exchange.connect("binance", module.Credentials(KEY, SECRET))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["timestamp"] == 1700000000000

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "77" and order["status"] == "new" and order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert sent.header("X-MBX-APIKEY") == KEY
        query = sent.query
        unsigned, _, signature = query.rpartition("&signature=")
        assert hmac.new(SECRET.encode(), unsigned.encode(), hashlib.sha256).hexdigest() == signature
        assert sent.params["symbol"] == "BTCUSDT" and sent.params["newClientOrderId"] == "mine"

        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        assert kinds[1] != "trade" and "BookDelta" in kinds[1], events
        assert venue.ws_targets() == ["/ws"]
        assert [json.loads(t)["params"] for t in venue.ws_texts(0, 2)] == [["btcusdt@trade"], ["btcusdt@depth"]]
    finally:
        venue.close()
