// The binding runtime: a small C++ layer over CPython's limited API (abi3).
// Heap types from specs, argument binding by position and keyword, the
// per-object borrow flag and creating-thread check, the panic exception, and
// the boundary that turns every C++ failure into a Python exception. The class
// files build on it and read as tables of methods.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030A0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace olvane::binding {

// ---- owned references ----

class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (may be null).
    static Ref steal(PyObject* p) noexcept { Ref r; r.p_ = p; return r; }
    static Ref borrow(PyObject* p) noexcept { Py_XINCREF(p); return steal(p); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept { if (this != &o) { Py_XDECREF(p_); p_ = std::exchange(o.p_, nullptr); } return *this; }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// ---- pending Python errors as values ----

// Either an error already set in the interpreter (type == nullptr), or an
// exception type with one message text, raised when it reaches the interpreter.
struct PyFail {
    PyObject* type = nullptr;  // a static exception type, or null: already set
    std::string message;

    static PyFail pending() { return {}; }
    static PyFail value_error(std::string m) { return {PyExc_ValueError, std::move(m)}; }
    static PyFail type_error(std::string m) { return {PyExc_TypeError, std::move(m)}; }
    // Makes the error current in the interpreter.
    void raise() const;
};

template <class T>
using PyResult = Result<T, PyFail>;
using PyStatus = Result<void, PyFail>;

// Attaches "while processing '<param>'" to the current exception where the
// interpreter has exception notes; the exception is otherwise unchanged.
void add_param_note(const char* param) noexcept;

// Raises the error and notes the parameter; the result is an already-set error.
PyFail fail_for_param(PyFail f, const char* param);

// The process's panic exception type (derives from BaseException, so an
// `except Exception` handler does not catch it). Not a module attribute.
PyObject* panic_type() noexcept;
void raise_panic(std::string_view message) noexcept;

// ---- argument binding (METH_FASTCALL | METH_KEYWORDS) ----

inline constexpr std::size_t kMaxParams = 8;

struct Params {
    const char* method;  // for messages: "paper", "place_order", ...
    std::initializer_list<const char*> names;
    std::size_t required;
};

// Bound arguments, borrowed from the call for its duration; null when omitted.
struct Args {
    PyObject* v[kMaxParams] = {};
    PyObject* operator[](std::size_t i) const noexcept { return v[i]; }
};

// Matches positional and keyword arguments against the parameters; TypeError
// for too many, unknown, doubled or missing arguments.
bool bind_args(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Args& out);
// Same for a tuple and a keyword dict (constructors).
bool bind_args(const Params& p, PyObject* args, PyObject* kwargs, Args& out);

// ---- plain argument conversions (errors noted with the parameter) ----

// UTF-8 view into the str object (valid while the object lives).
PyResult<std::string_view> arg_str(PyObject* o, const char* param);
PyResult<bool> arg_bool(PyObject* o, const char* param);
PyResult<double> arg_f64(PyObject* o, const char* param);
PyResult<std::uint32_t> arg_u32(PyObject* o, const char* param);
// Whole-sequence copy (a str is refused: a text is not a list of characters).
PyResult<Ref> arg_sequence(PyObject* o, const char* param);
// The type checks of arg_sequence alone, for a caller that reads the
// sequence in place.
PyStatus check_sequence_arg(PyObject* o, const char* param);

// Python text from UTF-8; on failure the error is set.
PyObject* new_str(std::string_view s) noexcept;

// ---- borrow flag and thread binding ----

// One word: 0 free, >0 number of shared borrowers, -1 exclusive.
class BorrowFlag {
public:
    bool try_exclusive() noexcept {
        std::intptr_t expected = 0;
        return state_.compare_exchange_strong(expected, -1, std::memory_order_acquire);
    }
    bool try_shared() noexcept {
        std::intptr_t cur = state_.load(std::memory_order_relaxed);
        while (cur >= 0) {
            if (state_.compare_exchange_weak(cur, cur + 1, std::memory_order_acquire)) return true;
        }
        return false;
    }
    void release_exclusive() noexcept { state_.store(0, std::memory_order_release); }
    void release_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

private:
    std::atomic<std::intptr_t> state_{0};
};

// Instance layout: header, borrow flag, creating thread, contents.
template <class T>
struct Box {
    PyObject_HEAD
    BorrowFlag flag;
    unsigned long thread;
    bool alive;  // contents constructed and not yet released
    alignas(T) unsigned char storage[sizeof(T)];

    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <class T>
T& contents(PyObject* self) noexcept { return reinterpret_cast<Box<T>*>(self)->value(); }

// RAII shared borrow; `ok()` false means the RuntimeError is set.
class SharedBorrow {
public:
    SharedBorrow() noexcept : f_(nullptr) {}
    explicit SharedBorrow(BorrowFlag& f);
    ~SharedBorrow() { if (f_) f_->release_shared(); }
    SharedBorrow(SharedBorrow&& o) noexcept : f_(std::exchange(o.f_, nullptr)) {}
    SharedBorrow& operator=(SharedBorrow&&) = delete;
    SharedBorrow(const SharedBorrow&) = delete;
    bool ok() const noexcept { return f_ != nullptr; }
    // Takes a shared borrow when this guard holds none; false with the error set.
    bool acquire(BorrowFlag& f);

private:
    BorrowFlag* f_;
};

template <class T>
BorrowFlag& flag_of(PyObject* self) noexcept { return reinterpret_cast<Box<T>*>(self)->flag; }

// Raises the panic exception unless the caller is the creating thread.
bool check_thread(PyObject* self, unsigned long creator, const char* binding_name);

// The preamble of every service-object method: the thread check, then the
// borrow (exclusive, or shared for read-only methods), held until the end.
template <class T, bool Shared = false>
class Entered {
public:
    Entered(PyObject* self, const char* binding_name) : box_(reinterpret_cast<Box<T>*>(self)) {
        enter(self, binding_name);
    }
    ~Entered() {
        if (!held_) return;
        if (Shared) box_->flag.release_shared(); else box_->flag.release_exclusive();
    }
    // Binds the call's arguments first (a TypeError ends it there), then the
    // thread check and the borrow.
    Entered(PyObject* self, const char* binding_name, const Params& p, PyObject* const* args, Py_ssize_t nargs,
            PyObject* kwnames, Args& out)
        : box_(reinterpret_cast<Box<T>*>(self)) {
        if (bind_args(p, args, nargs, kwnames, out)) enter(self, binding_name);
    }
    Entered(const Entered&) = delete;
    Entered& operator=(const Entered&) = delete;
    bool ok() const noexcept { return held_; }
    T& operator*() noexcept { return box_->value(); }
    T* operator->() noexcept { return &box_->value(); }

private:
    void enter(PyObject* self, const char* binding_name) {
        if (!check_thread(self, box_->thread, binding_name)) return;
        if (Shared ? !box_->flag.try_shared() : !box_->flag.try_exclusive()) {
            PyErr_SetString(PyExc_RuntimeError, Shared ? "Already mutably borrowed" : "Already borrowed");
            return;
        }
        held_ = true;
    }

    Box<T>* box_;
    bool held_ = false;
};

// ---- classes ----

struct ClassSpec {
    const char* spec_name;     // "builtins.Exchange"
    const char* binding_name;  // "_olvane_exchange::PyExchange"
    const char* doc;
    PyMethodDef* methods;
    int basicsize;
    bool thread_bound;
    destructor dealloc;
    newfunc tp_new = nullptr;  // only Credentials
    reprfunc repr = nullptr;   // only OrderRequest
    // For a thread-bound class: what may still be done to the contents when
    // they are released on another thread and otherwise left alone (asking
    // the live client's connections to close, so that they stop receiving).
    void (*on_foreign_drop)(PyObject* self) noexcept = nullptr;
};

// Creates the type object once per process; a new reference to it (or null
// with the error set).
PyObject* class_type(const ClassSpec& spec, PyObject*& cache);
// The same as a borrowed reference (the cache keeps the type).
inline PyObject* borrowed_class_type(const ClassSpec& spec, PyObject*& cache) {
    PyObject* t = class_type(spec, cache);
    Py_XDECREF(t);
    return t;
}

// The release step shared by every class: untrack, drop the contents on the
// right thread (or report and leak them), free the memory.
template <class T>
void dealloc_box(PyObject* self, const ClassSpec& spec) noexcept;

void report_foreign_drop(PyObject* self, const char* binding_name) noexcept;

template <class T>
void dealloc_box(PyObject* self, const ClassSpec& spec) noexcept {
    PyObject_GC_UnTrack(self);
    auto* box = reinterpret_cast<Box<T>*>(self);
    PyTypeObject* tp = Py_TYPE(self);
    if (box->alive) {
        if (spec.thread_bound && box->thread != PyThread_get_thread_ident()) {
            // The backend may hold thread-affine resources: leave it alone,
            // but for the one thing any thread may do.
            if (spec.on_foreign_drop) spec.on_foreign_drop(self);
            report_foreign_drop(self, spec.binding_name);
        } else {
            box->alive = false;
            try {
                box->value().~T();
            } catch (...) {
            }
        }
    }
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
    free_fn(self);
    Py_DECREF(reinterpret_cast<PyObject*>(tp));
}

// Wraps a value in a new instance of the class; the value is released when
// the interpreter cannot allocate the object.
template <class T>
PyObject* make_object(const ClassSpec& spec, PyObject*& cache, T&& value) {
    Ref type = Ref::steal(class_type(spec, cache));
    if (!type) return nullptr;
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(type.get()), Py_tp_alloc));
    PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(type.get()), 0);
    if (!self) return nullptr;
    auto* box = reinterpret_cast<Box<std::decay_t<T>>*>(self);
    new (&box->flag) BorrowFlag();
    box->thread = PyThread_get_thread_ident();
    new (box->storage) std::decay_t<T>(std::forward<T>(value));
    box->alive = true;
    return self;
}

// GC support: no instance holds Python references, only its type.
int traverse_type_only(PyObject* self, visitproc visit, void* arg);
int clear_nothing(PyObject* self);

// ---- the boundary: no C++ exception reaches the interpreter ----

// Runs a method body; a C++ exception becomes the panic exception.
template <class F>
PyObject* at_boundary(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown C++ exception");
    }
    return nullptr;
}

template <auto Fn>
PyObject* guard_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return at_boundary([&] { return Fn(self, args, nargs, kwnames); });
}

template <auto Fn>
PyObject* guard_noargs(PyObject* self, PyObject*) noexcept {
    return at_boundary([&] { return Fn(self); });
}

template <auto Fn>
PyObject* guard_unary(PyObject* self) noexcept {
    return at_boundary([&] { return Fn(self); });
}

template <auto Fn>
PyObject* guard_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return at_boundary([&] { return Fn(type, args, kwargs); });
}

// Method table entries.
template <auto Fn>
inline PyMethodDef static_method(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guard_fast<Fn>)),
            METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
}
template <auto Fn>
inline PyMethodDef method(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&guard_fast<Fn>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}
template <auto Fn>
inline PyMethodDef noargs_method(const char* name, const char* doc) {
    return {name, &guard_noargs<Fn>, METH_NOARGS, doc};
}
inline constexpr PyMethodDef kMethodsEnd = {nullptr, nullptr, 0, nullptr};

// Converts a Python-failure value into the call's null return.
inline PyObject* raise(const PyFail& f) { f.raise(); return nullptr; }

}  // namespace olvane::binding

// OLV_PY_TRY(auto x, expr): evaluates expr (a PyResult); on failure raises it
// and returns null from the method, otherwise binds the value.
#define OLV_PY_TRY(decl, expr)                                                   \
    auto OLV_CONCAT(olv_py_try_, __LINE__) = (expr);                             \
    if (!OLV_CONCAT(olv_py_try_, __LINE__).ok())                                 \
        return ::olvane::binding::raise(OLV_CONCAT(olv_py_try_, __LINE__).error()); \
    decl = std::move(OLV_CONCAT(olv_py_try_, __LINE__)).value()

namespace olvane::binding {

inline PyObject* none() { Py_INCREF(Py_None); return Py_None; }

}  // namespace olvane::binding
