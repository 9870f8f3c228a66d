// A small expected-like result for internal fallible calls.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vyx {

// Wraps an error so that a Result can be built from it as the failure alternative; the converting
// constructor accepts any Err<U> whose error converts to E.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;
// Makes Err("text") deduce Err<std::string> rather than Err<const char*>, so it matches the
// default error type directly.
Err(const char*)->Err<std::string>;

// Holds the value at variant index 0 and the error at index 1; value() and error() assert on the
// wrong alternative, and without asserts std::get throws std::bad_variant_access instead.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // A failure with a default error; asio needs it to hand over a result alongside an exception.
  Result() : v_(std::in_place_index<1>) {}
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  Result(Err<U> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // Moves the value out, so after std::move(r).value() the result still reports ok() but holds a
  // moved-from value.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

// A flag replaces the variant: a default-constructed result is a success, and only construction
// from an Err marks it failed.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U>
  Result(Err<U> e) : error_(E(std::move(e.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& {
    assert(failed_);
    return error_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace vyx
