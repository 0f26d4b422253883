"""A live object released on another thread is left alone (reported), but its
connections are asked to close, so that a venue that keeps streaming is no
longer read into a queue nobody polls."""
import gc
import json
import sys
import threading
import time

from loopback_venue import LoopbackVenue, poll_until


def rest(request):
    return 404, {"code": -1, "msg": "no such path"}


def streaming(peer, text):
    """Answers the subscribe, then sends a trade every 20 ms until the client goes."""
    msg = json.loads(text)
    if msg.get("method") == "userDataStream.subscribe.signature":
        peer.send_text(json.dumps({"id": msg["id"], "status": 200, "result": {"subscriptionId": 0}}))
    else:
        peer.send_text(json.dumps({"result": None, "id": msg["id"]}))

    def ticks():
        n = 0
        while not peer.closed:
            n += 1
            try:
                peer.send_text(json.dumps({"e": "trade", "E": n, "s": "BTCUSDT", "t": n, "p": "30000.5",
                                           "q": "0.25", "T": 1700000000000 + n, "m": False}))
            except OSError:
                return
            time.sleep(0.02)

    threading.Thread(target=ticks, daemon=True).start()


def drop_on_another_thread(holder):
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(str(u.exc_value))
    try:
        t = threading.Thread(target=holder.clear)
        t.start()
        t.join()
    finally:
        sys.unraisablehook = old_hook
    return seen


def test_a_live_client_dropped_on_another_thread_stops_receiving(module, pki):
    gc.collect()  # leftovers of other tests must not be released on the thread
    venue = LoopbackVenue(module, pki, ["api.binance.com"], ["stream.binance.com:9443"], rest, streaming)
    try:
        ex = module.Exchange.connect("binance", module.Credentials("key", "secret"))
        ex.subscribe_trades("BTC/USDT")
        events = poll_until(ex, lambda evs: len(evs) >= 2)
        assert [e["type"] for e in events[:2]] == ["trade", "trade"], events
        assert not venue.ws_closed(0, timeout=0.2)

        holder = [ex]
        del ex
        seen = drop_on_another_thread(holder)
        assert len(seen) == 1 and "another thread" in seen[0], seen
        # The next frame the venue sends lets the connection's thread act on
        # its close flag: it closes, and the venue sees the connection end.
        assert venue.ws_closed(0, timeout=10.0)
    finally:
        venue.close()


def test_a_service_object_dropped_on_another_thread_stops_receiving(module, pki):
    gc.collect()
    venue = LoopbackVenue(module, pki, ["api.binance.com"], ["ws-api.binance.com"], rest, streaming)
    try:
        user = module.UserData.connect("binance", module.Credentials("key", "secret"))
        user.subscribe_user_data()
        assert not venue.ws_closed(0, timeout=0.2)
        holder = [user]
        del user
        assert len(drop_on_another_thread(holder)) == 1
        assert venue.ws_closed(0, timeout=10.0)
    finally:
        venue.close()
