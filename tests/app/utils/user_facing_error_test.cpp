/*
 * Passes raw failure texts through humanizeError and compares the sentence a user would see. The
 * table covers three outcomes: a fixed message, the cleaned text itself, or the caller's fallback.
 */
#include <gtest/gtest.h>

#include "app/utils/user_facing_error.h"

namespace wendrake {
namespace {

TEST(HumanizeError, MapsFailureTextsToMessages) {
  // A text that appears in no message, so a row expecting it proves the fallback was returned.
  const QString fallback = QStringLiteral("FALLBACK");
  const QString expired = QStringLiteral("Your session expired. Sign in again.");
  // Known codes match in either case but as a whole text, so account_required_with_token falls
  // back. One leading error prefix is removed, case-sensitively: "Bad state: Exception: x" keeps
  // "Exception: x", and "error: x" stays as it is. A text that is empty after this falls back. So
  // does lower-case daemon_offline, while Daemon_offline passes through.
  const struct {
    std::optional<QString> raw;
    QString expected;
  } cases[] = {
      {std::nullopt, fallback},
      {QStringLiteral("   "), fallback},
      {QStringLiteral("Exception:"), fallback},
      {QStringLiteral("account_required"), QStringLiteral("Sign in to Wendrake.")},
      {QStringLiteral("Bad state: session_expired"), expired},
      {QStringLiteral("SESSION_EXPIRED"), expired},
      {QStringLiteral("family_compromise"), expired},
      {QStringLiteral("logout"), QStringLiteral("You were signed out. Sign in again.")},
      {QStringLiteral("Exception: Hub not ready (503)"), QStringLiteral("Wendrake is still starting up. Retrying\u2026")},
      {QStringLiteral("Request forbidden (403)"), QStringLiteral("You don't have access to this computer.")},
      {QStringLiteral("TimeoutException after 0:00:05 timed out; Future not completed"),
       QStringLiteral("Timed out. Check your connection and try again.")},
      {QStringLiteral("Future not completed"), fallback},
      {QStringLiteral("Instance of 'HubError'"), fallback},
      {QStringLiteral("daemon_offline"), fallback},
      {QStringLiteral("Daemon_offline"), QStringLiteral("Daemon_offline")},
      {QStringLiteral("offline"), QStringLiteral("offline")},
      {QStringLiteral("account_required_with_token"), fallback},
      {QStringLiteral("Error: Connection refused"), QStringLiteral("Connection refused")},
      {QStringLiteral("Error:Connection refused"), QStringLiteral("Connection refused")},
      {QStringLiteral("Bad state: Exception: x"), QStringLiteral("Exception: x")},
      {QStringLiteral("error: x"), QStringLiteral("error: x")},
      {QStringLiteral("  StateError:   boom  "), QStringLiteral("boom")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(humanizeError(c.raw, fallback), c.expected);
  }
}

}  // namespace
}  // namespace wendrake
