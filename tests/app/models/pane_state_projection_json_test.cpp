/*
 * Checks how a hub's pane projection is read from JSON, and where the reader is lenient and where
 * it is strict. The helper parses a text, reports a failed read with the reader's own error text
 * and hands back the record for field checks. Some values of an unexpected shape are dropped or
 * become zero, while a wrong type under other keys rejects the whole projection; the last two
 * tests show both sides.
 */
#include "app/models/pane_state_projection.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

// The text must be valid JSON, because the parse result is dereferenced without a check. A failed
// read is recorded and gives an empty projection, so the caller's own checks still run.
PaneStateProjection read(const char* text) {
  auto parsed = PaneStateProjection::fromJson(*json::parse(std::string_view(text)));
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error().describe().toStdString());
  return parsed.ok() ? parsed.value() : PaneStateProjection{};
}

// An integer is taken from the value's text, so 3 and "3" are alike. "3.0" is not the text of an
// integer and gives 0, as do null and true; none of them fails the read.
TEST(PaneStateProjectionJson, IntegersAreReadFromTheirTextForm) {
  const struct {
    const char* value;
    qint64 expected;
  } cases[] = {{"3", 3}, {"\"3\"", 3}, {"3.0", 0}, {"\"3.5\"", 0}, {"\"x\"", 0}, {"null", 0}, {"true", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string text = std::string(R"({"window_index":)") + c.value + R"(,"episode_epoch":)" + c.value + "}";
    const PaneStateProjection p = read(text.c_str());
    EXPECT_EQ(p.windowIndex, c.expected);
    EXPECT_EQ(p.episodeEpoch, c.expected);
  }
}

// Numbers under text keys become text, as with the session's creation time and the pid. Entries
// that cannot be used are dropped one by one: the blank and the numeric title, the 3 inside the
// summary and the "junk" history entry. The remaining summary lines are joined with a newline.
TEST(PaneStateProjectionJson, ReadsTheHubsProjection) {
  const PaneStateProjection p = read(
      R"({"id":"p1","node":"atlas","pane_id":"%1","session_name":"main","session_created":1767225600,)"
      R"("pane_pid":4242,"title":" Build ","title_i18n":{"en":"Build","ja":"  ","zh":5},)"
      R"("summary":["compiling",3,"linking"],"history":[{"summary":"old","status":"done"},"junk"],)"
      R"("read_state":{"pane_key":"atlas:%1","unread":true,"unread_settled_count":"2"},)"
      R"("updated_at":1767225600.5,"title_projection":{"updated_at":12},"closing":true,"closing_since_ms":"99"})");
  EXPECT_EQ(p.sessionCreated, QStringLiteral("1767225600"));
  EXPECT_EQ(p.panePid, QStringLiteral("4242"));
  EXPECT_EQ(p.title, QStringLiteral(" Build "));
  EXPECT_EQ(p.titles, (QMap<QString, QString>{{QStringLiteral("en"), QStringLiteral("Build")}}));
  EXPECT_EQ(p.summary, QStringLiteral("compiling\nlinking"));
  ASSERT_EQ(p.history.size(), 1);
  EXPECT_EQ(p.history[0].status, QStringLiteral("done"));
  ASSERT_TRUE(p.readState);
  EXPECT_EQ(p.readState->unreadSettledCount, 2);
  EXPECT_TRUE(p.readState->unread);
  EXPECT_EQ(p.updatedAt, 1767225600.5);
  EXPECT_EQ(p.titleProjectionUpdatedAt, 12.0);
  EXPECT_TRUE(p.closing);
  EXPECT_EQ(p.closingSinceMs, 99);

  // A summary, history or read state of the wrong shape as a whole is treated as absent.
  const PaneStateProjection plain = read(R"({"summary":{"a":1},"history":{},"read_state":"x"})");
  EXPECT_FALSE(plain.summary);
  EXPECT_TRUE(plain.history.isEmpty());
  EXPECT_FALSE(plain.readState);
}

// Leniency ends inside a nested record: a read state that is plain text is ignored, but one whose
// unread flag is text fails everything. A root that is not an object fails too.
TEST(PaneStateProjectionJson, AValueOfTheWrongTypeFailsTheProjection) {
  for (const char* text : {R"({"id":5})", R"({"title":["a"]})", R"({"updated_at":"now"})", R"({"closing":"yes"})",
                           R"({"history":[{"status":1}]})", R"({"read_state":{"unread":"no"}})",
                           R"({"title_projection":{"updated_at":"x"}})", R"({"status":false})", R"([])"}) {
    EXPECT_FALSE(PaneStateProjection::fromJson(*json::parse(std::string_view(text))).ok()) << text;
  }
}

}  // namespace
}  // namespace wendrake
