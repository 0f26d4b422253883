/*
 * Binds Python call arguments, converts them to C++ values, raises errors and builds the heap
 * types. A call's arguments go through `bind_args` into borrowed slots, and the `arg_*` converters
 * then read single slots and return a value or a PyFail. A converter's failure is already set in
 * the interpreter when it returns, so the caller only has to return null. The panic type and the
 * class types are created on first use and kept in caches that own them.
 */
#include "binding/runtime.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "binding/state.hpp"

namespace olvane::binding {

namespace {

// `type(o).__name__`, for messages; "object" when it cannot be read.
std::string type_name_of(PyObject* o) {
    std::string out = "object";
    PyObject* name = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__");
    if (name) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &n) : nullptr;
        if (s) out.assign(s, static_cast<std::size_t>(n));
        Py_DECREF(name);
    }
    // Drops an error from the lookup or the UTF-8 conversion; the name only decorates a message
    // raised afterwards.
    PyErr_Clear();
    return out;
}

PyObject* raise_type_error(const std::string& m) {
    PyFail::type_error(m).raise();
    return nullptr;
}

// With method "connect" and what "takes at most 4 arguments (5 given)" this gives "connect() takes
// at most 4 arguments (5 given)".
std::string param_list_error(const Params& p, std::string_view what) {
    std::string m = p.method;
    m += "() ";
    m += what;
    return m;
}

// The index is also the slot in Args; -1 for an unknown name or a key that is not a str.
int param_index(const Params& p, PyObject* key) {
    int i = 0;
    for (const char* name : p.names) {
        if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, name) == 0) return i;
        ++i;
    }
    return -1;
}

// Runs after the positional arguments are stored, because a filled slot is how a doubled argument
// is noticed: connect("a", name="b") finds slot 0 taken.
bool place_keyword(const Params& p, PyObject* key, PyObject* value, Args& out) {
    int idx = param_index(p, key);
    if (idx < 0) {
        Py_ssize_t n = 0;
        const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &n) : nullptr;
        std::string ks = k ? std::string(k, static_cast<std::size_t>(n)) : std::string("?");
        // A key that cannot be encoded shows as "?", and its encoding error must not linger beside
        // the TypeError.
        PyErr_Clear();
        raise_type_error(param_list_error(p, "got an unexpected keyword argument '" + ks + "'"));
        return false;
    }
    if (out.v[idx]) {
        raise_type_error(param_list_error(p, std::string("got multiple values for argument '") +
                                                 p.names.begin()[idx] + "'"));
        return false;
    }
    out.v[idx] = value;
    return true;
}

// Must pass before the positional values are copied: it bounds the writes into Args, which has
// kMaxParams slots, so a Params table may list at most that many names.
bool check_positional(const Params& p, Py_ssize_t nargs) {
    if (static_cast<std::size_t>(nargs) > p.names.size()) {
        raise_type_error(param_list_error(p, "takes at most " + std::to_string(p.names.size()) +
                                                 " arguments (" + std::to_string(nargs) + " given)"));
        return false;
    }
    return true;
}

// Only a null slot counts as missing; an explicit None is a given argument. Positions in the
// message start at 1, so cancel_order_ws("x") reports 'order_id' (pos 2).
bool check_required(const Params& p, const Args& out) {
    std::size_t i = 0;
    for (const char* name : p.names) {
        if (i < p.required && !out.v[i]) {
            raise_type_error(param_list_error(p, std::string("missing required argument '") + name + "' (pos " +
                                                     std::to_string(i + 1) + ")"));
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

void PyFail::raise() const {
    if (!type) {
        // Returning null without an exception set is itself an error to the interpreter, so one is
        // supplied here.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return;
    }
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

void add_param_note(const char* param) noexcept {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    // Fetching takes the error out of the interpreter, so the calls below run with none pending;
    // the restore at the end hands the same references back.
    PyErr_Fetch(&t, &v, &tb);
    if (!t) return;
    PyErr_NormalizeException(&t, &v, &tb);
    if (v && tb) PyException_SetTraceback(v, tb);
    if (v) {
        // Looked up at run time, since not every interpreter this limited API covers has the
        // method.
        PyObject* add = PyObject_GetAttrString(v, "add_note");
        if (add) {
            PyObject* note = PyUnicode_FromFormat("while processing '%s'", param);
            if (note) {
                PyObject* r = PyObject_CallFunctionObjArgs(add, note, nullptr);
                Py_XDECREF(r);
                Py_DECREF(note);
            }
            Py_DECREF(add);
        }
        // No note mechanism (or it failed): the error goes on unchanged.
        PyErr_Clear();
    }
    PyErr_Restore(t, v, tb);
}

// Works for both kinds of PyFail: a pending one is left as set, a typed one is raised first.
// Either way the note needs a current exception to attach to.
PyFail fail_for_param(PyFail f, const char* param) {
    f.raise();
    add_param_note(param);
    return PyFail::pending();
}

PyObject* panic_type() noexcept {
    // A reference to the cache slot, so the assignment below fills it. A failed creation leaves it
    // null and the next call tries again.
    PyObject*& type = module_state().panic;
    if (!type) {
        type = PyErr_NewExceptionWithDoc("_olvane_exchange.PanicException",
                                         "A failure inside the extension that is not a Python error.",
                                         PyExc_BaseException, nullptr);
    }
    return type;
}

void raise_panic(std::string_view message) noexcept {
    PyObject* type = panic_type();
    if (!type) return;  // its creation error is set
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

// Keyword values follow the positional ones in `args`, in the order of `kwnames`. For connect("x",
// cred, futures=True), nargs is 2 and args[2] goes to slot 3.
bool bind_args(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Args& out) {
    if (!check_positional(p, nargs)) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) out.v[i] = args[i];
    if (kwnames) {
        Py_ssize_t nk = PyTuple_Size(kwnames);
        for (Py_ssize_t j = 0; j < nk; ++j) {
            if (!place_keyword(p, PyTuple_GetItem(kwnames, j), args[nargs + j], out)) return false;
        }
    }
    return check_required(p, out);
}

// Either container may be null; the stored references are borrowed from the tuple and the dict.
bool bind_args(const Params& p, PyObject* args, PyObject* kwargs, Args& out) {
    Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
    if (!check_positional(p, nargs)) return false;
    for (Py_ssize_t i = 0; i < nargs; ++i) out.v[i] = PyTuple_GetItem(args, i);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!place_keyword(p, key, value, out)) return false;
        }
    }
    return check_required(p, out);
}

// The view points into a buffer owned by the str object. Text with lone surrogates has no UTF-8
// form and fails.
PyResult<std::string_view> arg_str(PyObject* o, const char* param) {
    if (!PyUnicode_Check(o)) {
        return fail_for_param(PyFail::type_error("expected str, got " + type_name_of(o)), param);
    }
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return fail_for_param(PyFail::pending(), param);
    return std::string_view(s, static_cast<std::size_t>(n));
}

// Strict: the ints 0 and 1 are refused. There are only two bool objects, so identity decides the
// value.
PyResult<bool> arg_bool(PyObject* o, const char* param) {
    if (!PyBool_Check(o)) {
        return fail_for_param(PyFail::type_error("expected bool, got " + type_name_of(o)), param);
    }
    return o == Py_True;
}

PyResult<double> arg_f64(PyObject* o, const char* param) {
    double v = PyFloat_AsDouble(o);
    // -1.0 is both a valid value and the failure mark; only the error indicator tells them apart.
    if (v == -1.0 && PyErr_Occurred()) return fail_for_param(PyFail::pending(), param);
    return v;
}

PyResult<std::uint32_t> arg_u32(PyObject* o, const char* param) {
    // Takes integers only: 5.0 is a TypeError and is not truncated. Negative values fail in the
    // next conversion.
    Ref idx = Ref::steal(PyNumber_Index(o));
    if (!idx) return fail_for_param(PyFail::pending(), param);
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        return fail_for_param(PyFail::pending(), param);
    }
    // Without this check the cast would wrap: 4294967296 would become 0.
    if (v > 0xFFFFFFFFull) {
        return fail_for_param(PyFail{PyExc_OverflowError, "out of range integral type conversion attempted"}, param);
    }
    return static_cast<std::uint32_t>(v);
}

PyStatus check_sequence_arg(PyObject* o, const char* param) {
    // Tested first because a str also passes the sequence check and would be split into
    // characters.
    if (PyUnicode_Check(o)) {
        return fail_for_param(PyFail::type_error("a str is not accepted as a sequence"), param);
    }
    if (!PySequence_Check(o)) {
        return fail_for_param(PyFail::type_error("expected a sequence, got " + type_name_of(o)), param);
    }
    return {};
}

PyResult<Ref> arg_sequence(PyObject* o, const char* param) {
    auto checked = check_sequence_arg(o, param);
    if (!checked.ok()) return std::move(checked).error();
    // A list copy holds strong references, so code run while the elements
    // are converted cannot pull them away.
    Ref list = Ref::steal(PySequence_List(o));
    if (!list) return fail_for_param(PyFail::pending(), param);
    return list;
}

PyObject* new_str(std::string_view s) noexcept {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

SharedBorrow::SharedBorrow(BorrowFlag& f) : f_(&f) {
    if (!f.try_shared()) {
        // Cleared so that the destructor does not release a borrow that was never taken.
        f_ = nullptr;
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    }
}

bool SharedBorrow::acquire(BorrowFlag& f) {
    // A guard that already holds a borrow keeps it and does not look at `f`.
    if (f_) return true;
    if (!f.try_shared()) {
        PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
        return false;
    }
    f_ = &f;
    return true;
}

bool check_thread(PyObject* self, unsigned long creator, const char* binding_name) {
    (void)self;
    if (PyThread_get_thread_ident() == creator) return true;
    std::string m = binding_name;
    m += " is unsendable (it may not be sent between threads), but was used from another thread";
    // Raised as a panic, so `except Exception` does not swallow it.
    raise_panic(m);
    return false;
}

PyObject* class_type(const ClassSpec& spec, PyObject*& cache) {
    if (cache) {
        Py_INCREF(cache);
        return cache;
    }
    std::vector<PyType_Slot> slots;
    // The slot array is only needed while the type is created, but the type goes on pointing at
    // `spec.methods`, which must therefore be static.
    slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
    slots.push_back({Py_tp_methods, spec.methods});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(&traverse_type_only)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(&clear_nothing)});
    if (spec.tp_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new)});
    if (spec.repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.repr)});
    slots.push_back({0, nullptr});
    unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    // Otherwise calling the class would use the inherited constructor and give an object whose
    // contents were never constructed.
    if (!spec.tp_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    PyType_Spec ts{spec.spec_name, spec.basicsize, 0, flags, slots.data()};
    PyObject* type = PyType_FromSpec(&ts);
    if (!type) return nullptr;
    // The cache keeps the reference from the creation; the caller gets a second one.
    cache = type;
    Py_INCREF(cache);
    return cache;
}

void report_foreign_drop(PyObject* self, const char* binding_name) noexcept {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    // Deallocation can happen while an exception is in flight; it is put aside here and restored
    // after the report.
    PyErr_Fetch(&t, &v, &tb);
    std::string m = binding_name;
    m += " is unsendable, but is being dropped on another thread; its backend is left alone";
    PyErr_SetString(PyExc_RuntimeError, m.c_str());
    // Report against the type: the object itself is being released and must
    // not be revived.
    PyErr_WriteUnraisable(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    PyErr_Restore(t, v, tb);
}

int traverse_type_only(PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type owns a reference to its type, so the collector has to see it.
    Py_VISIT(reinterpret_cast<PyObject*>(Py_TYPE(self)));
    return 0;
}

int clear_nothing(PyObject* self) {
    (void)self;
    return 0;
}

}  // namespace olvane::binding
