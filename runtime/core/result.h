#pragma once
// Errors in the runtime and the services are values: an operation that can fail
// returns Result<T, E>, never throws for an expected failure. Exceptions are kept
// for broken invariants, and the guarded spawn reports those.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace wendrake {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using Value = T;
  using Error = E;

  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Failure<G> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T valueOr(T fallback) const { return ok() ? std::get<0>(data_) : std::move(fallback); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using Value = void;
  using Error = E;

  Result() = default;
  template <class G>
    requires std::is_constructible_v<E, G>
  Result(Failure<G> failure) : error_(std::move(failure.error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }

  bool operator==(const Result&) const = default;

 private:
  std::optional<E> error_;
};

}  // namespace wendrake
