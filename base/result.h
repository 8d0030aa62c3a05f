// What a step of the host tools or the serial backends gives back: a value, or the reason why
// there is none, in one line a user can act on. A step that gives nothing but can fail returns
// std::optional<std::string>: the reason, or nothing when it went well (docs/CODE_STYLE.md).
#pragma once

#include <optional>
#include <string>
#include <utility>

// The reason a step failed; converts to a Result of any type.
struct Failure {
    std::string reason;
};

template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : reason_(std::move(failure.reason)) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Why there is no value; empty when there is one.
    const std::string& reason() const { return reason_; }

private:
    std::optional<T> value_;
    std::string reason_;
};
