/*
 * Builds the three kinds of method result and prints them. The default constructor is private, so
 * new results start in these factories, each of which fills only the fields of its kind.
 */
#include "runtime/channels/method_call.h"

namespace wendrake {

MethodResult MethodResult::success(ChannelValue value) {
  MethodResult result;
  result.kind_ = Kind::success;
  result.value_ = std::move(value);
  return result;
}

MethodResult MethodResult::failure(QString code, QString message, ChannelValue details) {
  MethodResult result;
  result.kind_ = Kind::error;
  result.error_ = MethodError{std::move(code), std::move(message), std::move(details)};
  return result;
}

// A default-constructed result already has this kind, with a null value and an empty error.
MethodResult MethodResult::notImplemented() { return MethodResult(); }

QString MethodResult::debugText() const {
  switch (kind_) {
    case Kind::success:
      return QStringLiteral("success(%1)").arg(value_.debugText());
    case Kind::error:
      // The three texts are substituted in one pass, so a "%3" inside the error message stays as
      // it is.
      return QStringLiteral("error(%1, %2, %3)").arg(error_.code, error_.message, error_.details.debugText());
    case Kind::notImplemented:
      return QStringLiteral("notImplemented");
  }
  return {};
}

}  // namespace wendrake
