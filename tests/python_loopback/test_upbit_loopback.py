"""Upbit over the real HTTPS and WSS transports against a loopback venue."""
import base64
import hashlib
import hmac
import json
from urllib.parse import urlencode

from loopback_venue import LoopbackVenue, poll_until

KEY = "upbit-loopback-access-key"
SECRET = "upbit-loopback-secret-key"


def _b64url_decode(part):
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


def _claims_if_signed(request, hashed_text):
    """The token's claims when its signature and query hash hold, else None."""
    auth = request.header("Authorization") or ""
    if not auth.startswith("Bearer "):
        return None
    header, payload, signature = auth[len("Bearer "):].split(".")
    expected = hmac.new(SECRET.encode(), f"{header}.{payload}".encode(), hashlib.sha512).digest()
    if not hmac.compare_digest(_b64url_decode(signature), expected):
        return None
    if json.loads(_b64url_decode(header)) != {"alg": "HS512", "typ": "JWT"}:
        return None
    claims = json.loads(_b64url_decode(payload))
    if claims.get("access_key") != KEY or claims.get("query_hash_alg") != "SHA512":
        return None
    if claims.get("query_hash") != hashlib.sha512(hashed_text.encode()).hexdigest():
        return None
    return claims


def rest(request):
    if request.path == "/v1/ticker":
        return 200, [{"market": "KRW-BTC", "trade_timestamp": 1700000000000, "trade_price": 50000000.0,
                      "acc_trade_volume_24h": 12.5, "timestamp": 1700000000100}]
    if request.path == "/v1/orderbook":
        return 200, [{"market": "KRW-BTC", "timestamp": 1700000000200, "orderbook_units": [
            {"ask_price": 50010000.0, "bid_price": 49990000.0, "ask_size": 0.5, "bid_size": 0.25}]}]
    if request.path == "/v1/orders" and request.method == "POST":
        if request.header("Content-Type") != "application/json":
            return 400, {"error": {"name": "invalid_parameter", "message": "form bodies are not accepted"}}
        params = json.loads(request.body)
        if _claims_if_signed(request, urlencode(list(params.items()))) is None:
            return 401, {"error": {"name": "jwt_verification", "message": "bad token"}}
        return 201, {"uuid": "cdd92199-2897-4e14-9448-f923320408ad", "side": params["side"],
                     "ord_type": params["ord_type"], "price": params["price"], "state": "wait",
                     "market": params["market"], "volume": params["volume"], "remaining_volume": params["volume"],
                     "executed_volume": "0.0", "identifier": params.get("identifier")}
    if request.path == "/v1/orders/open" and request.method == "GET":
        if _claims_if_signed(request, request.query) is None:
            return 401, {"error": {"name": "jwt_verification", "message": "bad token"}}
        # 100 a page at most: a full first page, then the rest.
        page, limit = int(request.params["page"]), int(request.params["limit"])
        ids = range(150)[(page - 1) * limit:page * limit]
        return 200, [{"uuid": f"u{i}", "side": "bid", "ord_type": "limit", "price": "49000000", "state": "wait",
                      "market": "KRW-BTC", "volume": "0.001", "executed_volume": "0", "identifier": f"olex-{i}"}
                     for i in ids]
    return 404, {"error": {"name": "not_found", "message": "no such path"}}


def stream(peer, text):
    if text == "PING":
        peer.send_text('{"status":"UP"}')
        return
    msg = json.loads(text)
    kinds = [m["type"] for m in msg if "type" in m]
    if kinds == ["trade"]:
        peer.send_text(json.dumps({"type": "trade", "code": "KRW-BTC", "timestamp": 1700000000300,
                                   "trade_timestamp": 1700000000123, "trade_price": 50000500.0,
                                   "trade_volume": 0.25, "ask_bid": "ASK", "sequential_id": 1,
                                   "stream_type": "REALTIME"}))
    elif kinds == ["trade", "orderbook"]:
        peer.send_text(json.dumps({"type": "orderbook", "code": "KRW-BTC", "timestamp": 1700000000456,
                                   "total_ask_size": 0.5, "total_bid_size": 1.5, "orderbook_units": [
                                       {"ask_price": 50001000.0, "bid_price": 50000000.0, "ask_size": 0.5,
                                        "bid_size": 1.5}], "stream_type": "REALTIME", "level": 0}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.upbit.com"], ["api.upbit.com"], rest, stream)
    try:
        ex = module.Exchange.connect("upbit", module.Credentials(KEY, SECRET))
        ticker = ex.ticker("BTC/KRW")
        assert ticker["last"] == 50000000.0 and ticker["timestamp"] == 1700000000000
        # The quotes come from the book, not from the last trade.
        assert ticker["bid"] == 49990000.0 and ticker["ask"] == 50010000.0

        order = ex.place_order(module.OrderRequest.limit_sell("BTC/KRW", 0.5, 50000000).with_client_order_id("mine"))
        assert order["id"] == "cdd92199-2897-4e14-9448-f923320408ad" and order["status"] == "new"
        assert order["client_order_id"] == "mine" and order["side"] == "sell"
        sent = venue.requests()[-1]
        assert sent.target == "/v1/orders"
        assert json.loads(sent.body) == {"market": "KRW-BTC", "side": "ask", "ord_type": "limit", "volume": "0.5",
                                         "price": "50000000", "identifier": "mine"}

        # Without a client order id the order gets an identifier all the same.
        unnamed = ex.place_order(module.OrderRequest.limit_sell("BTC/KRW", 0.5, 50000000))
        assert unnamed["client_order_id"].startswith("olex-")
        assert json.loads(venue.requests()[-1].body)["identifier"] == unnamed["client_order_id"]
        # Every page of the open orders.
        orders = ex.open_orders("BTC/KRW")
        assert [o["id"] for o in orders] == [f"u{i}" for i in range(150)]
        pages = [r.params for r in venue.requests() if r.path == "/v1/orders/open"]
        assert pages == [{"state": "wait", "market": "KRW-BTC", "page": "1", "limit": "100"},
                         {"state": "wait", "market": "KRW-BTC", "page": "2", "limit": "100"}]

        ex.subscribe_trades("BTC/KRW")
        ex.subscribe_book("BTC/KRW")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        assert len(events) == 2, events
        trade = events[0]
        assert trade["type"] == "trade" and trade["symbol"] == "BTC/KRW"
        assert trade["price"] == 50000500.0 and trade["quantity"] == 0.25
        assert trade["side"] == "sell" and trade["timestamp"] == 1700000000123
        # A book snapshot's dict carries its rendering.
        assert "OrderBookSnapshot" in events[1]["type"] and "50000000" in events[1]["type"], events
        assert venue.ws_targets() == ["/websocket/v1"]
        texts = [json.loads(t) for t in venue.ws_texts(0, 2)]
        assert texts[1][1:] == [{"type": "trade", "codes": ["KRW-BTC"]}, {"type": "orderbook", "codes": ["KRW-BTC"]},
                                {"format": "DEFAULT"}]
    finally:
        venue.close()
