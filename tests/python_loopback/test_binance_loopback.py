"""Binance over the real HTTPS and WSS transports against a loopback venue."""
import gc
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


def drops_orders(request):
    """A front end that takes an order and drops the connection without a reply."""
    if request.method != "GET":
        return None
    return rest(request)


def test_an_order_whose_reply_is_lost_goes_out_once_and_may_stand(module, pki):
    venue = LoopbackVenue(module, pki, ["api.binance.com"], [], drops_orders)
    try:
        ex = module.Exchange.connect("binance", module.Credentials(KEY, SECRET))
        ex.ticker("BTC/USDT")  # the connection the order then finds kept alive
        try:
            ex.place_order(module.OrderRequest.limit_buy("BTC/USDT", 0.5, 29000).with_client_order_id("mine"))
        except ValueError as e:
            text = str(e)
        else:
            raise AssertionError("a lost reply read as a placed order")
        assert text == ('network error: connection closed before the reply; the order may have been placed: '
                        'look it up by client order id "mine" before placing it again'), text
        assert [r.method for r in venue.requests()] == ["GET", "POST"]
    finally:
        venue.close()


def signed_by_the_key(request):
    """The venue's own check of a signed request: the key header, and the
    signature over everything before it."""
    unsigned, _, signature = request.query.rpartition("&signature=")
    expected = hmac.new(SECRET.encode(), unsigned.encode(), hashlib.sha256).hexdigest()
    return request.header("X-MBX-APIKEY") == KEY and hmac.compare_digest(expected, signature)


ALGO_ORDER = {"algoId": 2146760, "algoType": "CONDITIONAL", "orderType": "STOP_MARKET", "symbol": "BTCUSDT",
              "side": "SELL", "positionSide": "BOTH", "timeInForce": "GTC", "quantity": "0.010", "algoStatus": "NEW",
              "triggerPrice": "25000.00", "price": "0.00", "icebergQuantity": None, "workingType": "CONTRACT_PRICE",
              "priceMatch": "NONE", "closePosition": False, "priceProtect": False, "reduceOnly": True,
              "createTime": 1750485492076, "updateTime": 1750485492076, "triggerTime": 0, "goodTillDate": 0}


def futures_rest(request):
    """USD-M futures: conditional orders on the algo order endpoints only."""
    if not signed_by_the_key(request):
        return 400, {"code": -1022, "msg": "Signature for this request is not valid."}
    p = request.params
    if request.path == "/fapi/v1/order" and request.params.get("type") in ("STOP_MARKET", "STOP"):
        return 400, {"code": -4120, "msg": "Order type not supported for this endpoint. "
                                           "Please use the Algo Order API endpoints instead."}
    if request.path == "/fapi/v1/algoOrder" and request.method == "POST":
        if p.get("algoType") != "CONDITIONAL" or "triggerPrice" not in p or "stopPrice" in p:
            return 400, {"code": -1102, "msg": "Mandatory parameter was not sent or was malformed."}
        return 200, dict(ALGO_ORDER, clientAlgoId=p["clientAlgoId"], type=p["type"], side=p["side"],
                         quantity=p["quantity"], triggerPrice=p["triggerPrice"])
    if request.path == "/fapi/v1/algoOrder" and request.method == "DELETE" and p.get("algoId") == "2146760":
        return 200, {"algoId": 2146760, "clientAlgoId": "x", "code": "200", "msg": "success"}
    if request.path == "/fapi/v1/algoOrder" and request.method == "GET" and p.get("algoId") == "2146760":
        return 200, dict(ALGO_ORDER, clientAlgoId="olex-1", algoStatus="CANCELED", actualOrderId="")
    return 400, {"code": -2013, "msg": "Order does not exist."}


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
        assert order["order_type"] == "limit" and order["stop_price"] is None, order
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
        # A poll pauses the collector while it builds its list, and leaves it as it found it.
        assert gc.isenabled()
        gc.disable()
        try:
            ex.poll_events()
            assert not gc.isenabled()
        finally:
            gc.enable()
        assert venue.ws_targets() == ["/ws"]
        assert [json.loads(t)["params"] for t in venue.ws_texts(0, 2)] == [["btcusdt@trade"], ["btcusdt@depth"]]
    finally:
        venue.close()


def test_futures_stop_order_placed_and_cancelled_on_the_algo_endpoints(module, pki):
    venue = LoopbackVenue(module, pki, ["fapi.binance.com"], [], futures_rest)
    try:
        ex = module.Exchange.connect("binance", module.Credentials(KEY, SECRET), market="usdm_futures")
        stop = module.OrderRequest.market_sell("BTC/USDT", 0.01).with_stop_price(25000).reduce_only()
        order = ex.place_order(stop)
        assert order["id"] == "2146760" and order["status"] == "new", order
        assert order["order_type"] == "stop_market" and order["stop_price"] == 25000.0, order
        assert order["price"] is None
        placed = venue.requests()[-1]
        assert placed.method == "POST" and placed.path == "/fapi/v1/algoOrder"
        assert placed.params["algoType"] == "CONDITIONAL" and placed.params["type"] == "STOP_MARKET"
        assert placed.params["triggerPrice"] == "25000" and placed.params["reduceOnly"] == "true"
        client_id = placed.params["clientAlgoId"]
        assert client_id.startswith("olex-") and len(client_id) <= 36
        assert order["client_order_id"] == client_id

        ex.cancel_order("BTC/USDT", order["id"])
        cancelled = venue.requests()[-1]
        assert cancelled.method == "DELETE" and cancelled.path == "/fapi/v1/algoOrder"
        assert cancelled.params["algoId"] == "2146760"
        queried = ex.query_order("BTC/USDT", order["id"])
        assert queried["status"] == "canceled", queried
        assert queried["order_type"] == "stop_market" and queried["stop_price"] == 25000.0, queried
        # Every request reached the venue signed as it checks them: nothing was refused.
        assert [r.path for r in venue.requests()] == ["/fapi/v1/algoOrder"] * 3
    finally:
        venue.close()
