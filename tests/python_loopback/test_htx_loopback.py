"""HTX over the real HTTPS and WSS transports against a loopback venue: a spot
ticker, a signed spot order and a spot stop order (placed, listed beside the
plain orders and cancelled in the venue's algo-order book) on the spot host,
and the linear swaps' market stream (gzip-compressed binary frames, and the
venue's ping) on the swap host."""
import base64
import hashlib
import hmac
import json
from urllib.parse import unquote

from loopback_venue import LoopbackVenue, poll_until

KEY = "e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx"
SECRET = "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx"
ALGO_ORDERS = []


def signature_ok(request):
    unsigned, _, signature = request.query.rpartition("&Signature=")
    text = "\n".join([request.method, "api.huobi.pro", request.path, unsigned])
    expected = base64.b64encode(hmac.new(SECRET.encode(), text.encode(), hashlib.sha256).digest()).decode()
    return unquote(signature) == expected and request.params.get("AccessKeyId") == KEY


def rest(request):
    if request.path == "/market/detail/merged":
        return 200, {"ch": "market.btcusdt.detail.merged", "status": "ok", "ts": 1629788763750,
                     "tick": {"close": 49820.92, "amount": 12055.5, "vol": 5.985618685709001e8,
                              "bid": [49819.48, 2.5], "ask": [49819.49, 0.002]}}
    if not signature_ok(request):
        return 200, {"status": "error", "err-code": "api-signature-not-valid", "err-msg": "bad signature"}
    if request.path == "/v1/account/accounts":
        return 200, {"status": "ok", "data": [{"id": 123, "type": "spot", "state": "working"}]}
    if request.path == "/v1/order/orders/place" and request.method == "POST":
        order = json.loads(request.body)
        if order != {"account-id": "123", "amount": "0.5", "client-order-id": "mine", "price": "29000",
                     "symbol": "btcusdt", "type": "buy-limit"}:
            return 200, {"status": "error", "err-code": "invalid-parameter", "err-msg": request.body}
        return 200, {"status": "ok", "data": "356501383558845"}
    if request.path == "/v2/algo-orders" and request.method == "POST":
        order = json.loads(request.body)
        expected = {"accountId": "123", "orderPrice": "28000", "orderSide": "sell", "orderSize": "0.5",
                    "orderType": "limit", "stopPrice": "28500", "symbol": "btcusdt"}
        if {k: v for k, v in order.items() if k != "clientOrderId"} != expected:
            return 200, {"code": 2002, "message": request.body}
        ALGO_ORDERS.append(dict(order, orderStatus="created"))
        return 200, {"code": 200, "data": {"clientOrderId": order["clientOrderId"]}}
    if request.path == "/v1/order/openOrders":
        return 200, {"status": "ok", "data": [{"id": 1, "symbol": "btcusdt", "amount": "0.5", "price": "29000",
                                               "type": "buy-limit", "state": "submitted"}]}
    if request.path == "/v2/algo-orders/opening":
        return 200, {"code": 200, "data": ALGO_ORDERS}
    if request.path == "/v2/algo-orders/cancellation":
        asked = json.loads(request.body)["clientOrderIds"]
        known = [o["clientOrderId"] for o in ALGO_ORDERS]
        ALGO_ORDERS[:] = [o for o in ALGO_ORDERS if o["clientOrderId"] not in asked]
        return 200, {"code": 200, "data": {"accepted": [i for i in asked if i in known],
                                           "rejected": [i for i in asked if i not in known]}}
    return 404, {"status": "error", "err-code": "not-found", "err-msg": "no such path"}


def stream(peer, text):
    msg = json.loads(text)
    if "sub" not in msg:
        return
    peer.send_gzip(json.dumps({"id": msg["id"], "status": "ok", "subbed": msg["sub"], "ts": 1}))
    if msg["sub"] == "market.BTC-USDT.trade.detail":
        peer.send_gzip(json.dumps({"ping": 1492420473027}))
        peer.send_gzip(json.dumps({"ch": msg["sub"], "ts": 1603708208346, "tick": {
            "id": 131602265, "ts": 1603708208335, "data": [
                {"amount": "2", "quantity": "0.002", "ts": 1603708208335, "id": 1316022650000,
                 "price": "13083", "direction": "sell"}]}}))
    else:
        peer.send_gzip(json.dumps({"ch": msg["sub"], "ts": 1603707576468, "tick": {
            "mrid": 14320161, "id": 1603707576, "bids": [[13071.9, 38], [13068, 5]], "asks": [[13081.9, 197]],
            "ts": 1603707576467, "version": 1603707576, "ch": msg["sub"]}}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.huobi.pro"], ["api.hbdm.com"], rest, stream)
    try:
        ex = module.Exchange.connect("htx", module.Credentials(KEY, SECRET))
        ticker = ex.ticker("BTC/USDT")
        assert ticker["last"] == 49820.92 and ticker["volume"] == 12055.5 and ticker["timestamp"] == 1629788763750

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "356501383558845" and order["status"] == "new" and order["client_order_id"] == "mine"
        sent = venue.requests()[-1]
        assert sent.header("Content-Type") == "application/json" and signature_ok(sent)

        # A stop order rests in the algo book under its clientOrderId.
        stop = ex.place_order(module.OrderRequest.limit_sell("BTC/USDT", 0.5, 28000).with_stop_price(28500))
        assert stop["id"].startswith("olalgo-") and stop["client_order_id"] == stop["id"], stop
        listed = ex.open_orders("BTC/USDT")
        assert [(o["id"], o["price"], o["status"]) for o in listed] == [("1", 29000, "new"), (stop["id"], 28000, "new")]
        ex.cancel_order("BTC/USDT", stop["id"])
        assert venue.requests()[-1].path == "/v2/algo-orders/cancellation" and ALGO_ORDERS == []

        swap = module.Exchange.connect("htx", module.Credentials(KEY, SECRET), market="usdm_futures")
        swap.subscribe_trades("BTC/USDT")
        swap.subscribe_book("BTC/USDT")
        events = poll_until(swap, lambda evs: len(evs) >= 2)
        assert [e["type"] for e in events][:1] == ["trade"], events
        trade = events[0]
        assert trade["symbol"] == "BTC/USDT" and trade["price"] == 13083 and trade["quantity"] == 2
        assert trade["side"] == "sell" and trade["timestamp"] == 1603708208335
        assert events[1]["type"].startswith("BookSnapshot("), events
        assert venue.ws_targets() == ["/linear-swap-ws"]
        texts = venue.ws_texts(0, 3)
        assert json.loads(texts[0]) == {"sub": "market.BTC-USDT.trade.detail", "id": "BTC-USDT"}
        # The venue's ping, answered by the connection itself.
        assert '{"pong":1492420473027}' in texts, texts
    finally:
        venue.close()
