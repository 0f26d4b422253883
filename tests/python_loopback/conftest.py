"""Loopback tests: the loopback build of the module against venues started on
127.0.0.1 (see loopback_venue.py). They need that build on PYTHONPATH."""
import pytest

import _olvane_exchange as ox

from loopback_venue import TestPki

if not hasattr(ox, "_testing_trust_ca"):
    raise RuntimeError("these tests need the loopback build of the module (build/<dir>/python-loopback)")


@pytest.fixture(scope="session")
def pki():
    p = TestPki(ox)
    yield p
    p.close()


@pytest.fixture()
def module():
    yield ox
    ox._testing_reset()
