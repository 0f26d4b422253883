"""Bybit over the real HTTPS and WSS transports against a loopback venue."""
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

KEY = "bybitTestKey0001abcd"
SECRET = "bybitTestSecret0002wxyz0123456789ABCD"


def envelope(result, code=0, msg="OK"):
    return {"retCode": code, "retMsg": msg, "result": result, "retExtInfo": {}, "time": 1700000000123}


def signed_correctly(request):
    payload = request.body or request.query
    prehash = (request.header("X-BAPI-TIMESTAMP") or "") + (request.header("X-BAPI-API-KEY") or "") + \
        (request.header("X-BAPI-RECV-WINDOW") or "") + payload
    expected = hmac.new(SECRET.encode(), prehash.encode(), hashlib.sha256).hexdigest()
    return hmac.compare_digest(expected, request.header("X-BAPI-SIGN") or "")


def rest(request):
    if request.path == "/v5/market/tickers":
        return 200, envelope({"category": "spot", "list": [
            {"symbol": "BTCUSDT", "bid1Price": "30000.00", "bid1Size": "2", "ask1Price": "30000.20",
             "ask1Size": "1.5", "lastPrice": "30000.10", "volume24h": "12.5", "turnover24h": "375000"}]})
    if request.path == "/v5/order/create" and request.method == "POST":
        if not signed_correctly(request):
            return 401, envelope({}, 10004, "error sign!")
        body = json.loads(request.body)
        order_id = "78" if body.get("orderFilter") == "StopOrder" else "77"
        return 200, envelope({"orderId": order_id, "orderLinkId": body.get("orderLinkId", "")})
    if request.path == "/v5/order/cancel" and request.method == "POST":
        body = json.loads(request.body)
        if body.get("orderId") == "78" and body.get("orderFilter") != "StopOrder":
            return 200, envelope({}, 170213, "Order does not exist.")
        return 200, envelope({"orderId": body["orderId"], "orderLinkId": ""})
    return 404, envelope(None, 10017, "route not found")


def stream(peer, text):
    msg = json.loads(text)
    if msg.get("op") != "subscribe":
        return
    peer.send_text(json.dumps({"success": True, "ret_msg": "", "conn_id": "c1", "op": "subscribe"}))
    topic = msg["args"][0]
    if topic == "publicTrade.BTCUSDT":
        peer.send_text(json.dumps({"topic": topic, "type": "snapshot", "ts": 1700000000124, "data": [
            {"T": 1700000000123, "s": "BTCUSDT", "S": "Sell", "v": "0.25", "p": "30000.5", "L": "MinusTick",
             "i": "a1", "BT": False}]}))
    else:
        peer.send_text(json.dumps({"topic": topic, "type": "delta", "ts": 1700000000456, "data": {
            "s": "BTCUSDT", "b": [["30000.0", "1.5"]], "a": [["30001.0", "0"]], "u": 12, "seq": 99},
            "cts": 1700000000455}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.bybit.com"], ["stream.bybit.com"], rest, stream)
    try:
        ex = module.Exchange.connect("bybit", module.Credentials(KEY, SECRET))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["ask"] == 30000.2
        assert venue.requests()[-1].query == "category=spot&symbol=BTCUSDT"

        order = ex.place_order(module.OrderRequest.market_buy("BTC/USDT", 0.5).with_client_order_id("mine"))
        assert order["id"] == "77" and order["status"] == "new" and order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert sent.header("X-BAPI-API-KEY") == KEY and sent.header("Content-Type") == "application/json"
        assert json.loads(sent.body) == {"category": "spot", "marketUnit": "baseCoin", "orderLinkId": "mine",
                                         "orderType": "Market", "qty": "0.5", "side": "Buy", "symbol": "BTCUSDT",
                                         "timeInForce": "GTC"}

        # A spot conditional order rests in its own book, where the returned id cancels it.
        stop = ex.place_order(module.OrderRequest.limit_sell("BTC/USDT", "0.01", 29000).with_stop_price(28000))
        assert stop["id"] == "78" and stop["client_order_id"].startswith("olex-")
        placed = json.loads(venue.requests()[-1].body)
        assert placed["orderFilter"] == "StopOrder" and placed["triggerPrice"] == "28000"
        assert placed["orderLinkId"] == stop["client_order_id"]
        ex.cancel_order("BTC/USDT", stop["id"])
        assert json.loads(venue.requests()[-1].body) == {"category": "spot", "orderFilter": "StopOrder",
                                                         "orderId": "78", "symbol": "BTCUSDT"}

        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        assert kinds[1] != "trade" and "BookDelta" in kinds[1], events
        assert "BTC" in kinds[1] and "USDT" in kinds[1], events
        assert venue.ws_targets() == ["/v5/public/spot"]
        assert [json.loads(t)["args"] for t in venue.ws_texts(0, 2)] == [["publicTrade.BTCUSDT"],
                                                                         ["orderbook.50.BTCUSDT"]]
    finally:
        venue.close()
