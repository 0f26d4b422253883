// Errors as values: every fallible operation of the core returns Result<T>.
// No exception is thrown across a trait or the binding boundary.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace olvane {

// Declared only, so that it can be the default error type here; its full definition must be
// visible wherever a Result using that default is instantiated.
class ExchangeError;

// Holds either a value (variant index 0) or an error (index 1), and ok() reads nothing but that
// index. [[nodiscard]] lets the compiler warn when a caller drops a returned Result, and with it
// the error.
template <class T, class E = ExchangeError>
class [[nodiscard]] Result {
    // With equal types the constructors from T and from E would have the same signature, and a
    // returned object could not tell success from failure.
    static_assert(!std::is_same_v<T, E>, "value and error types must differ");

public:
    using value_type = T;
    using error_type = E;

    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(const E& e) : v_(std::in_place_index<1>, e) {}
    Result(E&& e) : v_(std::in_place_index<1>, std::move(e)) {}
    // Lets a function return something that merely converts to T, such as a string literal for
    // Result<std::string>. T and E themselves are left to the constructors above, and an argument
    // that could also build an E is refused here, so a would-be error never turns silently into a
    // value.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, T> &&
                                                !std::is_same_v<std::decay_t<U>, E> &&
                                                !std::is_constructible_v<E, U&&>>>
    Result(U&& u) : v_(std::in_place_index<0>, std::forward<U>(u)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Check ok() first: with NDEBUG the assert is gone, get_if yields null for the wrong
    // alternative and dereferencing it is undefined behaviour.
    T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
    const T& value() const& { assert(ok()); return *std::get_if<0>(&v_); }
    T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!ok()); return *std::get_if<1>(&v_); }
    const E& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
    E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-constructed object means success, which is why `return {};` reports it.
    Result() = default;
    Result(const E& e) : e_(e) {}
    Result(E&& e) : e_(std::move(e)) {}

    bool ok() const noexcept { return !e_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    E& error() & { assert(!ok()); return *e_; }
    const E& error() const& { assert(!ok()); return *e_; }
    E&& error() && { assert(!ok()); return std::move(*e_); }

private:
    std::optional<E> e_;
};

using Status = Result<void>;

}  // namespace olvane

#define OLV_CONCAT_INNER(a, b) a##b
#define OLV_CONCAT(a, b) OLV_CONCAT_INNER(a, b)

// OLV_TRY(auto x, expr): evaluates expr (a Result); on error returns the error
// from the enclosing function, otherwise binds the value.
#define OLV_TRY(decl, expr)                                          \
    auto OLV_CONCAT(olv_try_, __LINE__) = (expr);                    \
    if (!OLV_CONCAT(olv_try_, __LINE__))                             \
        return std::move(OLV_CONCAT(olv_try_, __LINE__)).error();    \
    decl = std::move(OLV_CONCAT(olv_try_, __LINE__)).value()

// OLV_CHECK(expr): for Result<void>-like expressions.
#define OLV_CHECK(expr)                                              \
    do {                                                             \
        auto olv_check_r = (expr);                                   \
        if (!olv_check_r) return std::move(olv_check_r).error();     \
    } while (0)
