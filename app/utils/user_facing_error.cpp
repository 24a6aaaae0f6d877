/*
 * Maps a failure's text to a message in stages, and the first that matches wins: exact codes, then
 * phrases found anywhere in the text, then shapes that give the fallback, then the text itself.
 * Both tables are compared with a lower-cased copy, so their entries must be lower case.
 */
#include "app/utils/user_facing_error.h"

#include <vector>

#include <QRegularExpression>

namespace wendrake {

namespace {

struct ExactCodes {
  std::vector<const char*> codes;
  const char* message;
};

struct Phrases {
  std::vector<const char*> phrases;
  const char* message;
};

const ExactCodes kExactCodes[] = {
    {{"account_required"}, "Sign in to Wendrake."},
    {{"session_expired", "token_expired", "revoked", "invalid_refresh", "family_revoked", "family_compromise"},
     "Your session expired. Sign in again."},
    {{"logout"}, "You were signed out. Sign in again."},
};

const Phrases kPhrases[] = {
    {{"backend not ready", "hub not ready"}, "Wendrake is still starting up. Retrying\u2026"},
    {{"forbidden", "unauthorized"}, "You don't have access to this computer."},
    {{"timeoutexception", "timed out"}, "Timed out. Check your connection and try again."},
};

const QRegularExpression& kindPrefix() {
  static const QRegularExpression re(QStringLiteral("^(Bad state:|Exception:|StateError:|Error:)\\s*"));
  return re;
}

// Needs at least one underscore: "rate_limited" matches, a single word such as "failed" does not
// and is shown to the user.
const QRegularExpression& bareCode() {
  static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
  return re;
}

}  // namespace

QString humanizeError(const std::optional<QString>& raw, const QString& fallback) {
  QString t = raw.value_or(QString()).trimmed();
  // The pattern is anchored at the start, so "Exception: Error: disk full" loses only "Exception:"
  // and keeps the rest.
  t.replace(kindPrefix(), QString());
  t = t.trimmed();
  if (t.isEmpty()) return fallback;

  const QString l = t.toLower();
  // Must run before the bare-code test below, which "session_expired" would also match and so lose
  // its message.
  for (const auto& entry : kExactCodes) {
    for (const char* code : entry.codes) {
      if (l == QLatin1String(code)) return QString::fromUtf8(entry.message);
    }
  }
  for (const auto& entry : kPhrases) {
    for (const char* phrase : entry.phrases) {
      if (l.contains(QLatin1String(phrase))) return QString::fromUtf8(entry.message);
    }
  }
  if (t.startsWith(QLatin1String("Instance of ")) || t.contains(QLatin1String("Future not completed")) ||
      bareCode().match(t).hasMatch()) {
    return fallback;
  }
  return t;
}

}  // namespace wendrake
