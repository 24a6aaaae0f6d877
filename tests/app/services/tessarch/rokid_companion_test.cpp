// The glasses companion on a host without glasses: its card bookkeeping, its log
// lines and the diagnostics summary.
#include <gtest/gtest.h>

#include "app/models/attention_item.h"
#include "app/services/rokid/rokid_companion_service.h"
#include "app/services/tessarch/tessarch_models.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// An item without seenAt is an unseen one, and that alone makes it eligible for a card. The
// message sits in meta under last_assistant_message, from where the card takes its text.
AttentionItem attention(const char* id, std::optional<double> seen = std::nullopt, QString message = QStringLiteral("done")) {
  AttentionItem a;
  a.id = id;
  a.sessionName = "demo";
  a.event = "stop";
  a.seenAt = seen;
  a.meta = Json{{"last_assistant_message", message.toStdString()}};
  return a;
}

TEST(RokidCompanion, CardsFollowTheFirstUnseenItemOnlyWhileEnabled) {
  RokidCompanionService glasses;
  EXPECT_FALSE(glasses.onAttention({attention("a")})) << "off: nothing";
  EXPECT_FALSE(glasses.lastCardId());

  auto on = testing::start(glasses.setEnabled(true));
  ASSERT_TRUE(testing::waitFor([&] { return *on; }));
  // Enabling what is already enabled must complete as well but add nothing to the log, so both
  // calls are awaited before the lines are compared.
  auto again = testing::start(glasses.setEnabled(true));
  ASSERT_TRUE(testing::waitFor([&] { return *again; }));
  EXPECT_EQ(glasses.logLines(), QStringList{"setEnabled(true) skipped (non-Android host)"}) << "one line per change";

  // One character over the limit, behind two blanks. The blanks are trimmed before the cut:
  // otherwise they would use up two of the 60 places and only 58 letters would show before the
  // ellipsis.
  const QString sixtyOne(61, QLatin1Char('m'));
  const auto card = glasses.onAttention({attention("seen", 1.0), attention("a", std::nullopt, QStringLiteral("  ") + sixtyOne)});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->cardId, "a");
  EXPECT_EQ(card->subtitle, "demo") << "no pane title: the session";
  EXPECT_EQ(card->text, QString(60, QLatin1Char('m')) + QStringLiteral("…"));
  EXPECT_FALSE(glasses.onAttention({attention("a")})) << "the same first unseen item is not pushed again";
  // With "a" now seen there is no first unseen item, so the remembered id is cleared. That is why
  // the same "a", unseen again in the next call, yields a card once more.
  EXPECT_FALSE(glasses.onAttention({attention("a", 2.0)}));
  EXPECT_FALSE(glasses.lastCardId()) << "nothing unseen: forgotten";
  EXPECT_TRUE(glasses.onAttention({attention("a", std::nullopt, QString(60, QLatin1Char('x')))}));
  // Exactly 60 characters stay whole, without an ellipsis. This call also makes "b" the last card,
  // which the check after switching off depends on.
  EXPECT_EQ(glasses.onAttention({attention("b", std::nullopt, QString(60, QLatin1Char('x')))})->text, QString(60, QLatin1Char('x')));

  auto off = testing::start(glasses.setEnabled(false));
  ASSERT_TRUE(testing::waitFor([&] { return *off; }));
  EXPECT_FALSE(glasses.onAttention({attention("c")}));
  EXPECT_EQ(glasses.lastCardId(), QString("b")) << "off: the last card id stays";
  // One line for switching on and one for switching off.
  EXPECT_EQ(glasses.logLines().size(), 2);
  EXPECT_FALSE(glasses.onMessages({TessarchConversationMessage::agent("hi", true, "complete")})) << "no voice turn here";
}

TEST(RokidCompanion, DiagnosticsSummaryRules) {
  RokidCompanionService glasses;
  EXPECT_EQ(glasses.diagnostics().dump(), R"({"enabled":false,"available":false,"platform":"other"})");
  EXPECT_EQ(RokidCompanionService::summarizeDiagnostics(glasses.diagnostics()), "Rokid glasses are Android-only.");
  struct Row {
    const char* diagnostics;
    const char* summary;
  };
  // A missing key is not read as false: the third row leaves out armSupported and still gets the
  // permission text. The last two rows differ only in cxrConnected, which turns "paired" into
  // "connected" for the same glasses.
  const std::vector<Row> rows = {
      {R"({"platform":"android","enabled":false})", "Turn on Rokid Glasses above."},
      {R"({"platform":"android","enabled":true,"armSupported":false})", "This phone can't run the Rokid SDK (no ARM support)."},
      {R"({"platform":"android","enabled":true,"pendingPermission":true})", "Grant the Bluetooth permission, then retry."},
      {R"({"platform":"android","enabled":true,"bondedGlasses":"unknown"})",
       "No Rokid glasses paired — pair them in Android Bluetooth settings."},
      {R"({"platform":"android","enabled":true,"bondedGlasses":"permission_denied"})",
       "Bluetooth permission needed to see paired glasses."},
      {R"({"platform":"android","enabled":true,"bondedGlasses":"Rokid Max"})",
       "Paired (Rokid Max) but not connected yet — make sure the glasses are on and not held by the Rokid app."},
      {R"({"platform":"android","enabled":true,"bondedGlasses":"Rokid Max","cxrConnected":true})", "Connected to Rokid Max ✓"},
  };
  for (const Row& r : rows) EXPECT_EQ(RokidCompanionService::summarizeDiagnostics(Json::parse(r.diagnostics)), QString::fromUtf8(r.summary));
}

}  // namespace
}  // namespace wendrake
