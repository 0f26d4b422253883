"""KuCoin over the real HTTPS and WSS transports against a loopback venue: the
stream is reached through a token from the REST host, as the venue demands."""
import base64
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

KEY = "6571f5b2c4e8a10001e1a3b7"
SECRET = "f03a5284-5c39-4aaa-9b20-dea10bdcf8e3"
PASSPHRASE = "kc-passphrase-1"
STOP_ID = "vs8hoo8q2ceshiue003b67c0"
TOKEN = "2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZxftpOeh_55i3Ysy2q2LEsEWU64mdzUOPusi34M_wGoSf7iNyEWJ4aBZXpWhrmY9jKtqkdWoFa75w3i=.mvnekBb8DJegZIgYTs2FBQ=="


def _b64_hmac(message):
    return base64.b64encode(hmac.new(SECRET.encode(), message.encode(), hashlib.sha256).digest()).decode()


def _ok(data):
    return 200, {"code": "200000", "data": data}


def rest(request):
    if request.path == "/api/v1/bullet-public" and request.method == "POST":
        return _ok({"token": TOKEN, "instanceServers": [
            {"endpoint": "wss://ws-api-spot.kucoin.com/", "encrypt": True, "protocol": "websocket",
             "pingInterval": 18000, "pingTimeout": 10000}]})
    if request.path == "/api/v1/market/stats":
        return _ok({"time": 1700000000000, "symbol": "BTC-USDT", "buy": "30000.00", "sell": "30000.20",
                    "last": "30000.10", "vol": "12.5"})
    if request.path.startswith("/api/v1/") and request.path != "/api/v1/market/stats":
        # The venue's own check of the signature and the signed passphrase.
        prehash = request.header("KC-API-TIMESTAMP") + request.method + request.target + (request.body or "")
        if (request.header("KC-API-SIGN") != _b64_hmac(prehash)
                or request.header("KC-API-PASSPHRASE") != _b64_hmac(PASSPHRASE)
                or request.header("KC-API-KEY") != KEY or request.header("KC-API-KEY-VERSION") != "2"):
            return 401, {"code": "400005", "msg": "Invalid KC-API-SIGN"}
    if request.path == "/api/v1/orders" and request.method == "POST":
        return _ok({"orderId": "5bd6e9286d99522a52e458de"})
    # Spot stop orders rest in a book of their own.
    if request.path == "/api/v1/stop-order" and request.method == "POST":
        return _ok({"orderId": STOP_ID})
    if request.path == "/api/v1/stop-order" and request.method == "GET":
        return _ok({"currentPage": 1, "pageSize": 100, "totalNum": 1, "totalPage": 1, "items": [
            {"id": STOP_ID, "symbol": "BTC-USDT", "status": "NEW", "type": "limit", "side": "sell",
             "price": "28900.00000000000000000000", "size": "0.5", "clientOid": "olex-1", "stop": "loss",
             "stopPrice": "29000.00000000000000000000", "tradeType": "TRADE"}]})
    if request.path == "/api/v1/orders" and request.method == "GET":
        return _ok({"currentPage": 1, "pageSize": 100, "totalNum": 0, "totalPage": 0, "items": []})
    if request.path == "/api/v1/stop-order/" + STOP_ID and request.method == "DELETE":
        return _ok({"cancelledOrderIds": [STOP_ID]})
    if request.path.startswith("/api/v1/orders/") and request.method == "DELETE":
        return 400, {"code": "400100", "msg": "order_not_exist_or_not_allow_to_cancel"}
    return 404, {"code": "404000", "msg": "Url Not Found"}


def stream(peer, text):
    msg = json.loads(text)
    if msg.get("type") == "ping":
        peer.send_text(json.dumps({"id": msg["id"], "type": "pong"}))
        return
    peer.send_text(json.dumps({"id": msg["id"], "type": "ack"}))
    if msg["topic"] == "/market/match:BTC-USDT":
        peer.send_text(json.dumps({"type": "message", "topic": msg["topic"], "subject": "trade.l3match", "data": {
            "price": "30000.5", "size": "0.25", "side": "sell", "symbol": "BTC-USDT",
            "time": "1700000000123456789", "tradeId": "1"}}))
    elif msg["topic"] == "/market/ticker:BTC-USDT":
        peer.send_text(json.dumps({"type": "message", "topic": msg["topic"], "subject": "trade.ticker", "data": {
            "sequence": "1545896668986", "price": "30000.1", "size": "0.011", "bestAsk": "30000.2",
            "bestBid": "30000.0", "time": 1700000000789}}))
    else:
        peer.send_text(json.dumps({"type": "message", "topic": msg["topic"], "subject": "trade.l2update", "data": {
            "changes": {"bids": [["30000.0", "1.5", "12"]], "asks": [["30001.0", "0", "11"]]},
            "sequenceStart": 11, "sequenceEnd": 12, "symbol": "BTC-USDT", "time": 1700000000456}}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.kucoin.com"], ["ws-api-spot.kucoin.com"], rest, stream)
    try:
        ex = module.Exchange.connect("kucoin", module.Credentials(KEY, SECRET, PASSPHRASE))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["timestamp"] == 1700000000000

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "5bd6e9286d99522a52e458de" and order["status"] == "new"
        assert order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert json.loads(sent.body) == {"clientOid": "mine", "price": "29000", "side": "buy", "size": "0.5",
                                         "symbol": "BTC-USDT", "type": "limit"}

        # A stop order: placed in the stop book, listed beside the plain orders,
        # cancelled there.
        stop = ex.place_order(module.OrderRequest.limit_sell("BTC/USDT", 0.5, 28900).with_stop_price(29000))
        assert stop["id"] == STOP_ID and stop["client_order_id"].startswith("olex-")
        placed = venue.requests()[-1]
        assert placed.target == "/api/v1/stop-order"
        assert json.loads(placed.body)["stop"] == "loss" and json.loads(placed.body)["stopPrice"] == "29000"
        [listed] = ex.open_orders("BTC/USDT")
        assert listed["id"] == STOP_ID and listed["status"] == "new" and listed["price"] == 28900.0
        ex.cancel_order("BTC/USDT", STOP_ID)
        assert venue.requests()[-1].method == "DELETE" and venue.requests()[-1].target == "/api/v1/stop-order/" + STOP_ID

        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        assert kinds[1] != "trade" and "BookDelta" in kinds[1], events
        # One token request, and the connection on the instance server it named.
        assert [r.path for r in venue.requests()].count("/api/v1/bullet-public") == 1
        [target] = venue.ws_targets()
        assert target.startswith("/?token=" + TOKEN + "&connectId=")
        topics = [json.loads(t)["topic"] for t in venue.ws_texts(0, 2)]
        assert topics == ["/market/match:BTC-USDT", "/market/level2:BTC-USDT"]

        ex.subscribe_ticker("BTC/USDT")
        [streamed] = poll_until(ex, lambda evs: len(evs) >= 1)
        assert streamed["type"] == "ticker" and streamed["last"] == 30000.1, streamed
    finally:
        venue.close()
