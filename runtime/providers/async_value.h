#pragma once
// The value of an asynchronous provider: loading, data or error. A refresh keeps
// the latest data beside the loading state, so readers can show it meanwhile.

#include <optional>
#include <utility>

#include <QString>

namespace wendrake {

template <class T>
class AsyncValue {
 public:
  enum class Kind { loading, data, error };

  static AsyncValue loading(std::optional<T> previous = std::nullopt) {
    return AsyncValue(Kind::loading, std::move(previous), {});
  }
  static AsyncValue data(T value) { return AsyncValue(Kind::data, std::move(value), {}); }
  static AsyncValue error(QString message, std::optional<T> previous = std::nullopt) {
    return AsyncValue(Kind::error, std::move(previous), std::move(message));
  }

  AsyncValue() = default;

  Kind kind() const { return kind_; }
  bool isLoading() const { return kind_ == Kind::loading; }
  bool hasData() const { return kind_ == Kind::data; }
  bool hasError() const { return kind_ == Kind::error; }
  // The data when the state is data, else null.
  const T* dataOrNull() const { return kind_ == Kind::data && value_ ? &*value_ : nullptr; }
  // The latest data, also while loading again or after an error.
  const std::optional<T>& latest() const { return value_; }
  const QString& errorText() const { return error_; }

  bool operator==(const AsyncValue&) const = default;

 private:
  AsyncValue(Kind kind, std::optional<T> value, QString error)
      : kind_(kind), value_(std::move(value)), error_(std::move(error)) {}

  Kind kind_ = Kind::loading;
  std::optional<T> value_;
  QString error_;
};

}  // namespace wendrake
