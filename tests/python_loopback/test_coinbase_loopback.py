"""Coinbase Advanced Trade over the real HTTPS and WSS transports against a loopback venue."""
import base64
import json

from loopback_venue import LoopbackVenue, poll_until

KEY_NAME = "organizations/org-1/apiKeys/key-1"
# A P-256 key made for the tests, in the SEC1 form the venue issues.
PEM = ("-----BEGIN EC PRIVATE KEY-----\n"
       "MHcCAQEEIGhTalMVRBLBnilED0mu09z+B0zR9dv7iNeL749UvOV6oAoGCCqGSM49\n"
       "AwEHoUQDQgAEQlgllhSQy8PInC1aoddyuoy6jM/HddZxqlj+DMF++4LBMXWSbJjN\n"
       "nZatfqJpFZeIUQo5QvEapzsPlKraJQodXw==\n"
       "-----END EC PRIVATE KEY-----\n")


def _b64(part):
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


def _claims_if_valid(token, uri):
    """The token's claims when its ES256 signature verifies under the test key
    and it names `uri` (None for a subscribe token); else None."""
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

    head, claims, sig = token.split(".")
    raw = _b64(sig)
    public = serialization.load_pem_private_key(PEM.encode(), None).public_key()
    try:
        public.verify(encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")),
                      (head + "." + claims).encode(), ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return None
    header, body = json.loads(_b64(head)), json.loads(_b64(claims))
    if header["kid"] != KEY_NAME or header["alg"] != "ES256" or body.get("uri") != uri:
        return None
    return body


def rest(request):
    token = (request.header("Authorization") or "")[len("Bearer "):]
    uri = "{} api.coinbase.com{}".format(request.method, request.path)
    if _claims_if_valid(token, uri) is None:
        return 401, {"error": "UNAUTHORIZED", "message": "Unauthorized"}
    if request.path == "/api/v3/brokerage/products/BTC-USD/ticker":
        return 200, {"trades": [{"trade_id": "1", "product_id": "BTC-USD", "price": "37081.32", "size": "0.1",
                                 "time": "2023-11-14T22:13:20.123Z", "side": "BUY"}],
                     "best_bid": "37081.31", "best_ask": "37081.33"}
    if request.path == "/api/v3/brokerage/orders" and request.method == "POST":
        order = json.loads(request.body)
        return 200, {"success": True, "success_response": {"order_id": "11111-00000-000000",
                                                           "product_id": order["product_id"], "side": order["side"],
                                                           "client_order_id": order["client_order_id"]}}
    return 404, {"error": "NOT_FOUND", "message": "no such path"}


def stream(peer, text):
    msg = json.loads(text)
    if _claims_if_valid(msg["jwt"], None) is None:
        peer.send_text(json.dumps({"type": "error", "message": "authentication failure"}))
        return
    channel = msg["channel"]
    if channel == "market_trades":
        peer.send_text(json.dumps({"channel": "market_trades", "client_id": "", "timestamp": "2023-11-14T22:13:20Z",
                                   "sequence_num": 1, "events": [{"type": "update", "trades": [
                                       {"trade_id": "9", "product_id": "BTC-USD", "price": "37000.5",
                                        "size": "0.25", "side": "SELL", "time": "2023-11-14T22:13:20.456Z"}]}]}))
    elif channel == "level2":
        peer.send_text(json.dumps({"channel": "l2_data", "client_id": "", "timestamp": "2023-11-14T22:13:21Z",
                                   "sequence_num": 2, "events": [{"type": "update", "product_id": "BTC-USD",
                                                                  "updates": [{"side": "bid",
                                                                               "event_time": "2023-11-14T22:13:21Z",
                                                                               "price_level": "37000",
                                                                               "new_quantity": "1.5"}]}]}))


def test_ticker_signed_order_and_stream(module, pki):
    venue = LoopbackVenue(module, pki, ["api.coinbase.com"], ["advanced-trade-ws.coinbase.com"], rest, stream)
    try:
        ex = module.Exchange.connect("coinbase", module.Credentials(KEY_NAME, "unused", private_key=PEM))
        ticker = ex.ticker("BTC/USD")
        assert ticker["last"] == 37081.32 and ticker["bid"] == 37081.31 and ticker["ask"] == 37081.33
        assert ticker["timestamp"] == 1700000000123

        order = ex.place_order(module.OrderRequest.limit_buy("BTC/USD", 0.5, 29000).with_client_order_id("mine"))
        assert order["id"] == "11111-00000-000000" and order["status"] == "new"
        sent = venue.requests()[-1]
        assert json.loads(sent.body) == {"client_order_id": "mine", "order_configuration": {"limit_limit_gtc": {
            "base_size": "0.5", "limit_price": "29000", "post_only": False}}, "product_id": "BTC-USD", "side": "BUY"}

        # The venue requires a client_order_id: one is made up where the caller gives none.
        unnamed = ex.place_order(module.OrderRequest.limit_buy("BTC/USD", 0.5, 29000))
        assert unnamed["client_order_id"].startswith("olex-")
        assert json.loads(venue.requests()[-1].body)["client_order_id"] == unnamed["client_order_id"]

        ex.subscribe_trades("BTC/USD")
        ex.subscribe_book("BTC/USD")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        trade = events[0]
        assert trade["type"] == "trade", events
        assert trade["symbol"] == "BTC/USD" and trade["price"] == 37000.5 and trade["quantity"] == 0.25
        # The venue's "SELL" is the maker's side: the trade was a buyer's.
        assert trade["side"] == "buy" and trade["timestamp"] == 1700000000456
        assert len(events) == 2 and "BookDelta" in events[1]["type"] and "37000" in events[1]["type"], events
        texts = [json.loads(t) for t in venue.ws_texts(0, 3)]
        assert [t["channel"] for t in texts] == ["heartbeats", "market_trades", "level2"]
    finally:
        venue.close()
