#pragma once
// One call on a method channel and its answer: a value, an error, or "not
// implemented" when nobody on the other side handles the channel or method.

#include <QString>

#include "runtime/channels/channel_value.h"

namespace wendrake {

struct MethodCall {
  QString method;
  ChannelValue arguments;
  bool operator==(const MethodCall&) const = default;
};

struct MethodError {
  QString code;
  QString message;
  ChannelValue details;
  bool operator==(const MethodError&) const = default;
};

class MethodResult {
 public:
  enum class Kind { success, error, notImplemented };

  static MethodResult success(ChannelValue value = {});
  static MethodResult failure(QString code, QString message = {}, ChannelValue details = {});
  static MethodResult notImplemented();

  Kind kind() const { return kind_; }
  bool isSuccess() const { return kind_ == Kind::success; }
  bool isError() const { return kind_ == Kind::error; }
  bool isNotImplemented() const { return kind_ == Kind::notImplemented; }

  // The success value; null for the other kinds.
  const ChannelValue& value() const { return value_; }
  // The error; empty for the other kinds.
  const MethodError& error() const { return error_; }

  bool operator==(const MethodResult&) const = default;

  QString debugText() const;

 private:
  MethodResult() = default;

  Kind kind_ = Kind::notImplemented;
  ChannelValue value_;
  MethodError error_;
};

}  // namespace wendrake
