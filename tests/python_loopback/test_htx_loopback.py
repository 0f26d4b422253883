"""HTX over the real HTTPS and WSS transports against a loopback venue: a spot
ticker, a signed spot order and a spot stop order (placed, listed beside the
plain orders and cancelled in the venue's algo-order book) on the spot host;
the linear swaps' market stream (gzip-compressed binary frames, and the
venue's ping) on the swap host; and a swap order placed, queried and cancelled
on the swap host's v5 interfaces, its updates on the v5 notification stream."""
import base64
import hashlib
import hmac
import json
from urllib.parse import quote, unquote

from loopback_venue import LoopbackVenue, poll_until

KEY = "e2xxxxxx-99xxxxxx-84xxxxxx-7xxxx"
SECRET = "b0xxxxxx-c6xxxxxx-94xxxxxx-dxxxx"
ALGO_ORDERS = []
SWAP_ORDERS = {}
SWAP_ID = 1551218163888664576  # 19 digits, sent back as a bare JSON number


def signature_ok(request):
    unsigned, _, signature = request.query.rpartition("&Signature=")
    host = (request.header("Host") or "").partition(":")[0]
    text = "\n".join([request.method, host, request.path, unsigned])
    expected = base64.b64encode(hmac.new(SECRET.encode(), text.encode(), hashlib.sha256).digest()).decode()
    return unquote(signature) == expected and request.params.get("AccessKeyId") == KEY


def rest(request):
    if request.path == "/market/detail/merged":
        return 200, {"ch": "market.btcusdt.detail.merged", "status": "ok", "ts": 1629788763750,
                     "tick": {"close": 49820.92, "amount": 12055.5, "vol": 5.985618685709001e8,
                              "bid": [49819.48, 2.5], "ask": [49819.49, 0.002]}}
    if not signature_ok(request):
        return 200, {"status": "error", "err-code": "api-signature-not-valid", "err-msg": "bad signature"}
    if request.path.startswith("/v5/"):
        return swap_rest(request)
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


def swap_order(order_id, state):
    order = dict(SWAP_ORDERS[order_id])
    return {"id": str(order_id), "order_id": str(order_id), "client_order_id": order["client_order_id"],
            "contract_code": order["contract_code"], "side": order["side"], "position_side": "both",
            "type": order["type"], "price": order["price"], "volume": order["volume"], "margin_mode": "cross",
            "lever_rate": 5, "state": state, "reduce_only": "false", "time_in_force": "gtc", "trade_volume": "0",
            "trade_avg_price": None, "created_time": "1749714583106", "updated_time": "1749714583106"}


def swap_rest(request):
    def ok(data):
        return 200, {"code": 200, "message": "Success", "data": data, "ts": 1737020044270}

    if request.path == "/v5/trade/order" and request.method == "POST":
        order = json.loads(request.body)
        expected = {"contract_code": "BTC-USDT", "margin_mode": "cross", "position_side": "both", "price": "30000",
                    "side": "buy", "type": "limit", "volume": "2"}
        if {k: v for k, v in order.items() if k != "client_order_id"} != expected or \
                not order["client_order_id"].isdigit():
            return 200, {"code": 1067, "message": request.body, "data": None}
        SWAP_ORDERS[SWAP_ID] = dict(order, state="new")
        return 200, json.dumps({"code": 200, "message": "Success", "ts": 1,
                                "data": {"order_id": SWAP_ID, "client_order_id": order["client_order_id"]}})
    if request.path == "/v5/trade/order" and request.method == "GET":
        order_id = int(request.params.get("order_id", "0"))
        if request.body or order_id not in SWAP_ORDERS or request.params.get("margin_mode") != "cross":
            return 200, {"code": 1061, "message": "This order doesnt exist.", "data": None}
        return ok(swap_order(order_id, SWAP_ORDERS[order_id]["state"]))
    if request.path == "/v5/trade/cancel_order" and request.method == "POST":
        asked = json.loads(request.body)
        order_id = int(asked.get("order_id", "0"))
        if asked.get("contract_code") != "BTC-USDT" or order_id not in SWAP_ORDERS:
            return 200, {"code": 1061, "message": "This order doesnt exist.", "data": None}
        SWAP_ORDERS[order_id]["state"] = "canceled"
        return ok({"order_id": str(order_id), "client_order_id": SWAP_ORDERS[order_id]["client_order_id"]})
    return 404, {"code": 404, "message": "no such path"}


def stream(peer, text):
    msg = json.loads(text)
    if peer.target == "/ws/v5/notification":
        return notification(peer, msg)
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


def notification(peer, msg):
    if msg.get("op") == "auth":
        unsigned = "&".join(f"{k}={quote(msg[k], safe='')}"
                            for k in ("AccessKeyId", "SignatureMethod", "SignatureVersion", "Timestamp"))
        text = "\n".join(["GET", "api.hbdm.com", "/ws/v5/notification", unsigned])
        expected = base64.b64encode(hmac.new(SECRET.encode(), text.encode(), hashlib.sha256).digest()).decode()
        code = 0 if msg["Signature"] == expected and msg["type"] == "api" else 2003
        peer.send_gzip(json.dumps({"op": "auth", "type": "api", "cid": "x", "err-code": code, "ts": 1,
                                   "data": {"user-id": "41312018"}}))
    elif msg.get("op") == "sub":
        peer.send_gzip(json.dumps({"op": "sub", "cid": msg.get("cid"), "topic": msg["topic"], "ts": 1, "err-code": 0,
                                   **({"contract_code": msg["contract_code"]} if "contract_code" in msg else {})}))
        if msg["topic"] == "orders":
            peer.send_gzip(json.dumps({"op": "ping", "ts": "1734516850688"}))
            peer.send_gzip('{"op":"notify","topic":"orders","contract_code":"BTC-USDT","ts":1,"uid":"1",'
                           '"event":"filled","data":{"order_id":1551218163888664577,"client_order_id":"42",'
                           '"contract_code":"BTC-USDT","side":"sell","type":"market","price":"0","volume":"3",'
                           '"state":"filled","trade_volume":"3","trade_avg_price":"30001.5"}}')
        elif msg["topic"] == "account":
            peer.send_gzip(json.dumps({"op": "notify", "topic": "account", "contract_code": "", "ts": 1,
                                       "event": "snapshot", "data": {"state": "normal", "equity": "0", "details": [
                                           {"currency": "USDT", "equity": "10.36", "available": "10.36"}]}}))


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


def test_swap_order_is_placed_queried_and_cancelled_on_the_v5_interfaces(module, pki):
    venue = LoopbackVenue(module, pki, [], ["api.hbdm.com"], rest, stream)
    try:
        swap = module.Exchange.connect("htx", module.Credentials(KEY, SECRET), market="usdm_futures")
        order = swap.place_order(module.OrderRequest.limit_buy("BTC/USDT", 2, 30000))
        assert order["id"] == str(SWAP_ID) and order["status"] == "new", order
        placed = venue.requests()[-1]
        assert placed.method == "POST" and placed.path == "/v5/trade/order" and signature_ok(placed)
        assert placed.header("Content-Type") == "application/json"
        sent = json.loads(placed.body)
        assert "lever_rate" not in sent and order["client_order_id"] == sent["client_order_id"], sent

        queried = swap.query_order("BTC/USDT", order["id"])
        assert queried["id"] == str(SWAP_ID) and queried["status"] == "new" and queried["quantity"] == 2, queried
        query = venue.requests()[-1]
        assert query.method == "GET" and query.params["order_id"] == str(SWAP_ID) and signature_ok(query)

        swap.cancel_order("BTC/USDT", order["id"])
        cancel = venue.requests()[-1]
        assert cancel.path == "/v5/trade/cancel_order" and json.loads(cancel.body)["order_id"] == str(SWAP_ID)
        assert swap.query_order("BTC/USDT", order["id"])["status"] == "canceled"
        assert all(not r.path.startswith("/linear-swap-api/") for r in venue.requests())

        user = module.UserData.connect("htx", module.Credentials(KEY, SECRET), futures=True)
        user.subscribe_user_data()
        events = poll_until(user, lambda evs: len(evs) >= 2)
        kinds = [e["type"] for e in events]
        assert kinds == ["order_update", "balance_update"], events
        streamed = events[0]["order"]
        assert streamed["id"] == "1551218163888664577" and streamed["status"] == "filled", streamed
        assert streamed["filled_quantity"] == 3 and streamed["average_price"] == 30001.5, streamed
        assert venue.ws_targets() == ["/ws/v5/notification"]
        texts = venue.ws_texts(0, 5)
        assert [json.loads(t).get("topic") for t in texts[1:4]] == ["orders", "account", "algo_orders"], texts
        # The venue's ping, answered by the connection itself with its own ts.
        assert '{"op":"pong","ts":"1734516850688"}' in texts, texts
    finally:
        venue.close()
