#pragma once
// The message shown to the user for a failure's text. Known codes and phrases become
// fixed messages; texts that mean nothing to a user (empty, bare snake-case codes,
// default object texts) give the caller's fallback; anything else is shown as it came,
// minus one leading error-kind prefix. Pure; never fails.

#include <optional>

#include <QString>

namespace wendrake {

QString humanizeError(const std::optional<QString>& raw, const QString& fallback);

}  // namespace wendrake
