// Test-only functions of the loopback build of the module (linked with the
// transports' test hook): trust a test CA, send a venue's host names to a
// loopback server, give back the module's state, and hand the venue table to
// the tests and benchmarks that would otherwise keep their own lists of
// venues and hosts. The product module is built without this file and without
// the hook, so nothing here exists in it.
#if !defined(OLVANE_NET_TEST_HOOK)
#error "testing_module.cpp belongs to the loopback build only"
#endif

#include <optional>
#include <string>

#include "binding/runtime.hpp"
#include "binding/state.hpp"
#include "core/exchanges/registry.hpp"
#include "net/test_hook.hpp"

namespace olvane::binding {

namespace {

PyObject* trust_ca(PyObject*, PyObject* args) {
    const char* pem = nullptr;
    if (!PyArg_ParseTuple(args, "s", &pem)) return nullptr;
    net::testing::add_trusted_ca_pem(pem);
    Py_RETURN_NONE;
}

PyObject* map_host(PyObject*, PyObject* args) {
    const char* host = nullptr;
    const char* address = nullptr;
    int port = 0, address_port = 0;
    if (!PyArg_ParseTuple(args, "sisi", &host, &port, &address, &address_port)) return nullptr;
    if (port < 0 || port > 65535 || address_port < 0 || address_port > 65535) {
        PyErr_SetString(PyExc_ValueError, "ports lie in 0..65535");
        return nullptr;
    }
    net::testing::map_host(host, static_cast<std::uint16_t>(port), address, static_cast<std::uint16_t>(address_port));
    Py_RETURN_NONE;
}

PyObject* reset(PyObject*, PyObject*) {
    net::testing::reset();
    Py_RETURN_NONE;
}

// What an interpreter's end does: every object the module keeps is given
// back, to be made again on its next use. The classes' type objects go too,
// so the module is to be imported again before it is used.
PyObject* clear_state(PyObject*, PyObject*) {
    module_state().clear();
    Py_RETURN_NONE;
}

PyObject* venue_table(PyObject*) {
    const std::optional<std::string> text = kit::venues_json();
    if (!text) {
        PyErr_SetString(PyExc_RuntimeError, "the venue table holds a text that is not UTF-8");
        return nullptr;
    }
    return new_str(*text);
}

PyMethodDef kTestingFunctions[] = {
    {"_testing_trust_ca", &trust_ca, METH_VARARGS, "Trust an extra CA (PEM text)."},
    {"_testing_map_host", &map_host, METH_VARARGS, "Connect host:port to address:address_port instead."},
    {"_testing_reset", &reset, METH_NOARGS, "Remove every test override."},
    {"_testing_clear_state", &clear_state, METH_NOARGS, "Give back every object the module keeps."},
    {"_testing_venues", &guard_noargs<&venue_table>, METH_NOARGS,
     "The venue table (names, capabilities, hosts per market and environment) as JSON text."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int add_testing_functions(PyObject* module) { return PyModule_AddFunctions(module, kTestingFunctions); }

}  // namespace olvane::binding
