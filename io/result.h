// Expected failures as values: a Result holds what was asked for, or the reason it could not be
// had ("No such file or directory"), for the caller to word for its user. A broken invariant is
// an assertion, not a Result.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace zorvane {

/// The reason of an expected failure; converts to a Result of any type.
struct Failed {
    std::string reason;
};

/// A value of type T, or the reason there is none.
template <class T = void> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failed failed) : state_(std::in_place_index<1>, std::move(failed.reason)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const {
        assert(ok());
        return std::get<0>(state_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    /// The reason; only for a failed result.
    const std::string& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }

private:
    std::variant<T, std::string> state_;
};

/// Success with nothing to hand back, or the reason of the failure.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failed failed) : error_(std::move(failed.reason)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    /// The reason; only for a failed result.
    const std::string& error() const {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<std::string> error_;
};

} // namespace zorvane
