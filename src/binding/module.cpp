// The module object: one exec step that adds __version__ and the seven classes,
// and the teardown that gives back the state (state.hpp) with the last module
// object.
#include <cstddef>

#include "binding/classes.hpp"
#include "binding/runtime.hpp"
#include "binding/state.hpp"

namespace olvane::binding {

#if defined(OLVANE_NET_TEST_HOOK)
int add_testing_functions(PyObject* module);
#endif

namespace {

// Appends the name to __all__ (made when missing), then sets the attribute.
int add_name(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
    return PyObject_SetAttrString(module, name, value);
}

// A module object's own memory: whether it holds a share of the state.
struct Holding {
    bool held;
};

// How many module objects hold the state: the module may be imported again
// while an earlier module object lives on, and both hand out the same
// objects. The state is given back with the last of them. Only a sole holder
// shows the state's objects to the collector, since only its clear gives
// them back: two holders showing one reference each would count it twice.
std::size_t g_holders = 0;

Holding* holding(PyObject* module) noexcept { return static_cast<Holding*>(PyModule_GetState(module)); }

void hold(PyObject* module) noexcept {
    Holding* h = holding(module);
    if (h->held) return;
    h->held = true;
    ++g_holders;
}

void release(PyObject* module) noexcept {
    Holding* h = holding(module);
    if (!h || !h->held) return;
    h->held = false;
    if (--g_holders == 0) module_state().clear();
}

int module_traverse(PyObject* module, visitproc visit, void* arg) noexcept {
    const Holding* h = holding(module);
    return h && h->held && g_holders == 1 ? module_state().traverse(visit, arg) : 0;
}

int module_clear(PyObject* module) noexcept {
    release(module);
    return 0;
}

void module_free(void* module) noexcept { release(static_cast<PyObject*>(module)); }

int module_init(PyObject* module) noexcept {
    try {
        if (!PyModule_Check(module)) {
            PyErr_SetString(PyExc_TypeError, "the exec step expects a module object");
            return -1;
        }
        // The module's state (state.hpp) is the whole process's; a second
        // interpreter would be handed objects that belong to the first.
        if (PyInterpreterState_GetID(PyInterpreterState_Get()) != 0) {
            PyErr_SetString(PyExc_ImportError,
                            "_olvane_exchange cannot be loaded in a sub-interpreter: its type objects and caches "
                            "are shared by the whole process; import it in the main interpreter");
            return -1;
        }
        // Held from here, so that what a failed step made goes with the module.
        hold(module);
        Ref version = Ref::steal(PyUnicode_FromString("0.2.0"));
        if (!version || add_name(module, "__version__", version.get()) < 0) return -1;
        struct Entry {
            const char* name;
            PyObject* (*type)();
        };
        static constexpr Entry classes[] = {
            {"Credentials", &credentials_type},   {"OrderRequest", &order_request_type},
            {"Exchange", &exchange_type},         {"Derivatives", &derivatives_type},
            {"AdvancedOrders", &advanced_orders_type}, {"UserData", &user_data_type},
            {"WsExecution", &ws_execution_type},
        };
        for (const Entry& e : classes) {
            PyObject* type = e.type();
            if (!type || add_name(module, e.name, type) < 0) return -1;
        }
#if defined(OLVANE_NET_TEST_HOOK)
        if (add_testing_functions(module) < 0) return -1;
#endif
        return 0;
    } catch (...) {
        raise_panic("module initialisation failed");
        return -1;
    }
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_init)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "_olvane_exchange",
    "The `_olvane_exchange` extension module.",
    sizeof(Holding),
    nullptr,
    kSlots,
    &module_traverse,
    &module_clear,
    &module_free,
};

}  // namespace

}  // namespace olvane::binding

extern "C" PyMODINIT_FUNC PyInit__olvane_exchange(void) { return PyModuleDef_Init(&olvane::binding::kModule); }
