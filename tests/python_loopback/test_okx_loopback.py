"""OKX over the real HTTPS and WSS transports against a loopback venue."""
import base64
import hashlib
import hmac
import json

from loopback_venue import LoopbackVenue, poll_until

KEY = "okx-loopback-key"
SECRET = "okx-loopback-secret"
PASSPHRASE = "okx-loopback-passphrase"


def _signed_correctly(request):
    target = request.path + ("?" + request.query if request.query else "")
    prehash = request.header("OK-ACCESS-TIMESTAMP") + request.method + target + request.body
    expected = base64.b64encode(hmac.new(SECRET.encode(), prehash.encode(), hashlib.sha256).digest()).decode()
    return (request.header("OK-ACCESS-SIGN") == expected and request.header("OK-ACCESS-KEY") == KEY
            and request.header("OK-ACCESS-PASSPHRASE") == PASSPHRASE)


def rest(request):
    if request.path == "/api/v5/market/ticker":
        return 200, {"code": "0", "msg": "", "data": [
            {"instType": "SPOT", "instId": "BTC-USDT", "last": "30000.1", "lastSz": "0.1", "askPx": "30000.2",
             "askSz": "1", "bidPx": "30000.0", "bidSz": "2", "open24h": "29000", "vol24h": "12.5",
             "ts": "1700000000000"}]}
    if request.path == "/api/v5/trade/order" and request.method == "POST":
        if not _signed_correctly(request):
            return 401, {"code": "50113", "msg": "Invalid Sign", "data": []}
        order = json.loads(request.body)
        return 200, {"code": "0", "msg": "", "data": [
            {"clOrdId": order.get("clOrdId", ""), "ordId": "312269865356374016", "tag": "", "ts": "1",
             "sCode": "0", "sMsg": ""}]}
    if request.path == "/api/v5/trade/order-algo" and request.method == "POST":
        if not _signed_correctly(request):
            return 401, {"code": "50113", "msg": "Invalid Sign", "data": []}
        order = json.loads(request.body)
        return 200, {"code": "0", "msg": "", "data": [
            {"algoId": "681096944655273984", "clOrdId": "", "algoClOrdId": order.get("algoClOrdId", ""),
             "sCode": "0", "sMsg": "", "tag": ""}]}
    if request.path == "/api/v5/trade/cancel-algos" and request.method == "POST":
        if not _signed_correctly(request):
            return 401, {"code": "50113", "msg": "Invalid Sign", "data": []}
        return 200, {"code": "0", "msg": "", "data": [
            {"algoId": leg["algoId"], "algoClOrdId": "", "clOrdId": "", "sCode": "0", "sMsg": "", "tag": ""}
            for leg in json.loads(request.body)]}
    if request.path == "/api/v5/trade/orders-pending":
        return 200, {"code": "0", "msg": "", "data": [
            {"instType": "SPOT", "instId": "BTC-USDT", "ordId": "312269865356374016", "clOrdId": "mine",
             "side": "buy", "ordType": "limit", "state": "live", "sz": "0.5", "accFillSz": "0", "px": "29000",
             "avgPx": ""}]}
    if request.path == "/api/v5/trade/orders-algo-pending":
        if "ordType=oco" in request.query:
            return 200, {"code": "0", "msg": "", "data": []}
        return 200, {"code": "0", "msg": "", "data": [
            {"instType": "SPOT", "instId": "BTC-USDT", "algoId": "681096944655273984", "algoClOrdId": "",
             "ordType": "conditional", "side": "sell", "sz": "0.5", "state": "live", "slTriggerPx": "25000",
             "slOrdPx": "-1", "tpTriggerPx": "", "tpOrdPx": "", "actualSz": "", "actualPx": ""}]}
    return 404, {"code": "50000", "msg": "no such path", "data": []}


def stream(peer, text):
    if text == "ping":
        peer.send_text("pong")
        return
    msg = json.loads(text)
    arg = msg["args"][0]
    peer.send_text(json.dumps({"event": "subscribe", "arg": arg, "connId": "a4d3ae55"}))
    if arg["channel"] == "trades":
        peer.send_text(json.dumps({"arg": arg, "data": [
            {"instId": "BTC-USDT", "tradeId": "1", "px": "30000.5", "sz": "0.25", "side": "sell",
             "ts": "1700000000123", "count": "1"}]}))
    else:
        peer.send_text(json.dumps({"arg": arg, "action": "update", "data": [
            {"asks": [["30001.0", "0", "0", "0"]], "bids": [["30000.0", "1.5", "0", "2"]], "ts": "1700000000456",
             "checksum": -1, "seqId": 2, "prevSeqId": 1}]}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["www.okx.com"], ["ws.okx.com:443"], rest, stream)
    try:
        ex = module.Exchange.connect("okx", module.Credentials(KEY, SECRET, PASSPHRASE))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 30000.1 and ticker["bid"] == 30000.0 and ticker["timestamp"] == 1700000000000

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "312269865356374016" and order["status"] == "new"
        assert order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert _signed_correctly(sent)
        assert json.loads(sent.body) == {"clOrdId": "mine", "instId": "BTC-USDT", "ordType": "limit", "px": "29000",
                                         "side": "buy", "sz": "0.5", "tdMode": "cash"}

        # A stop rests as an algo order: placed, listed beside the plain one
        # and cancelled in the algo book.
        stop = ex.place_order(module.OrderRequest.market_sell("BTC/USDT", 0.5).with_stop_price(25000))
        assert stop["id"] == "681096944655273984" and stop["status"] == "new"
        assert stop["client_order_id"].startswith("olex")
        sent = venue.requests()[-1]
        assert sent.path == "/api/v5/trade/order-algo" and _signed_correctly(sent)
        body = json.loads(sent.body)
        assert body.pop("algoClOrdId").startswith("olex")
        assert body == {"instId": "BTC-USDT", "ordType": "conditional", "side": "sell", "slOrdPx": "-1",
                        "slTriggerPx": "25000", "sz": "0.5", "tdMode": "cash", "tgtCcy": "base_ccy"}
        listed = ex.open_orders("BTC/USDT")
        assert [(o["id"], o["price"]) for o in listed] == [("312269865356374016", 29000.0),
                                                           ("681096944655273984", None)]
        ex.cancel_order("BTC/USDT", stop["id"])
        sent = venue.requests()[-1]
        assert sent.path == "/api/v5/trade/cancel-algos"
        assert json.loads(sent.body) == [{"algoId": "681096944655273984", "instId": "BTC-USDT"}]

        ex.subscribe_trades("BTC/USDT")
        ex.subscribe_book("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds[0] == "trade", events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 30000.5 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        # A book update's dict carries its rendering.
        assert len(kinds) == 2 and "BookDelta" in kinds[1] and "30000" in kinds[1], events
        assert venue.ws_targets() == ["/ws/v5/public"]
        assert [json.loads(t)["args"][0]["channel"] for t in venue.ws_texts(0, 2)] == ["trades", "books"]
    finally:
        venue.close()
