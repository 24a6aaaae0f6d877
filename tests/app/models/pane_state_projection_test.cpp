/*
 * Follows a pane projection through reading, writing, comparing and copying. The tests start from
 * JSON text, and the write tests feed the written JSON back through the reader, so the two
 * directions have to agree on keys and number forms. Equality is checked closely because a field
 * left out of it would let a change, such as a pane starting to close, pass as no change. The last
 * test covers the length limit for commands.
 */
#include <gtest/gtest.h>

#include "app/models/pane_state_projection.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// A failed read is recorded as a test failure and gives a default record, so the checks that
// follow compare against defaults instead of stopping the run.
PaneStateProjection readProjection(const char* text) {
  auto read = PaneStateProjection::fromJson(testing::parseJson(text));
  EXPECT_TRUE(read) << text;
  return read ? std::move(read).value() : PaneStateProjection{};
}

TEST(PaneStateProjectionRead, IntegersAreReadFromTheirTextForm) {
  struct Case {
    const char* windowIndex;  // JSON value, or nullptr for absent
    qint64 expected;
  };
  // Leading zeros are accepted, so "03" reads as 3. A null pointer leaves the key out altogether,
  // which gives the same 0 as a value that is no integer.
  const Case cases[] = {{"3", 3}, {"\"3\"", 3}, {"\"03\"", 3}, {"3.0", 0}, {"\"3.5\"", 0}, {"\"x\"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    const std::string text =
        c.windowIndex ? std::string(R"({"id": "p", "window_index": )") + c.windowIndex + "}" : R"({"id": "p"})";
    const PaneStateProjection p = readProjection(text.c_str());
    EXPECT_EQ(p.windowIndex, c.expected) << text;
  }
  // The settled count belongs to the nested read state. The 1 at the top level is there to show
  // that it is not picked up: the result is 7.
  const PaneStateProjection three = readProjection(R"({"id": "p", "window_index": 3,
      "unread_settled_count": 1, "read_state": {"unread_settled_count": "7"}})");
  // The index is read as a number but written back as the text "3". The round trip works only
  // because the reader accepts both forms.
  EXPECT_EQ(three.toJson()["window_index"], "3") << "written as text";
  EXPECT_EQ(readProjection(three.toJson().dump().c_str()).windowIndex, 3);
  EXPECT_EQ(three.readState->unreadSettledCount, 7);
  EXPECT_EQ(readProjection(R"({"read_state": {"unread_settled_count": 7.5}})").readState->unreadSettledCount, 0);
}

TEST(PaneStateProjectionRead, DefaultsAndLenientFields) {
  const PaneStateProjection p = readProjection(R"({
    "title_i18n": {"en": "   ", "ja": 5, "de": " Bauen "},
    "title_emoji": "  🚀 ", "summary": ["one", 2, "two"], "suggestions": ["a", null, 3, "b"],
    "history": [{"status": "done"}, "text"], "agent_activity": {}, "followups": [
      {"candidateId": "c1", "title": "Next"}, {"candidateId": 3}, "not a map"]})");
  EXPECT_EQ(p.id, "");
  EXPECT_EQ(p.adapter, "fallback");
  EXPECT_EQ(p.status, "unknown");
  // A title is tested for being blank with its spaces removed but stored as it came, so " Bauen "
  // keeps them. The emoji below is stored trimmed.
  EXPECT_EQ(p.titles, (QMap<QString, QString>{{"de", " Bauen "}})) << "values kept untrimmed";
  EXPECT_EQ(p.titleEmoji, QStringLiteral("🚀"));
  EXPECT_EQ(p.summary, QStringLiteral("one\ntwo"));
  EXPECT_EQ(p.suggestions, (QStringList{"a", "b"}));
  ASSERT_EQ(p.history.size(), 1);
  EXPECT_EQ(p.history[0].status, "done");
  EXPECT_FALSE(p.history[0].title.has_value());
  EXPECT_FALSE(p.history[0].actionable);
  EXPECT_EQ(p.history[0].updatedAt, 0.0);
  // An empty activity object still counts as present and gets its own defaults, and those mean
  // neither waiting nor ongoing.
  ASSERT_TRUE(p.agentActivity.has_value());
  EXPECT_EQ(p.agentActivity->state, "unknown");
  EXPECT_EQ(p.agentActivity->evidence, "none");
  EXPECT_EQ(p.agentActivity->confidence, 0.0);
  EXPECT_FALSE(p.isAgentWaiting());
  EXPECT_FALSE(p.isAgentOngoing());
  // Three entries go in. The one with a numeric candidate id and the plain text are left out, and
  // neither fails the projection.
  ASSERT_EQ(p.followups.size(), 1) << "a follow-up that does not read is left out";
  EXPECT_EQ(p.followups[0].title, "Next");

  // Values that hold nothing usable end up like missing keys: empty containers and unset
  // optionals, so callers need not tell the two apart.
  const PaneStateProjection blank = readProjection(R"({"title_i18n": {"en": "  ", "ja": 1}, "title_emoji": "  ",
      "summary": 4, "suggestions": "x", "session_thumbnail": "x"})");
  EXPECT_TRUE(blank.titles.isEmpty());
  EXPECT_FALSE(blank.titleEmoji.has_value());
  EXPECT_FALSE(blank.summary.has_value());
  EXPECT_TRUE(blank.suggestions.isEmpty());
  EXPECT_FALSE(blank.sessionThumbnail.has_value());
}

// These keys are strict: a number for text, or 1 for a boolean, rejects the whole record and not
// just the one field.
TEST(PaneStateProjectionRead, AWrongTypeUnderATypedKeyFailsTheRecord) {
  for (const char* text : {R"({"status": 3})", R"({"actionable": "yes"})", R"({"updated_at": "now"})",
                           R"({"id": 1})", R"({"read_state": {"unread": 1}})"}) {
    EXPECT_FALSE(PaneStateProjection::fromJson(testing::parseJson(text))) << text;
  }
}

TEST(PaneStateProjectionWrite, KeysAreWrittenOnlyWhereTheyCarrySomething) {
  const PaneStateProjection plain = readProjection(R"({"id": "p", "node": "box", "pane_id": "%1"})");
  const Json written = plain.toJson();
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  // The comparison covers the order as well as the set of keys. Required fields are written even
  // when they hold defaults, while unset optionals and the closing fields are left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "node", "pane_id", "session_name", "window_index", "adapter",
                                            "status", "actionable", "suggestions", "updated_at", "stale"}));
  // The time was never given, yet its default has to be written as a floating number, so the key
  // keeps one number type.
  EXPECT_TRUE(written["updated_at"].is_number_float());
  EXPECT_EQ(written.dump().find("closing"), std::string::npos);
}

// Fills the fields with values that differ from their defaults, since a field the writer forgot
// would otherwise come back equal by chance. The input mixes forms on purpose, such as a numeric
// creation time and an index as text; the comparison is between the record after the first read
// and after the second.
TEST(PaneStateProjectionWrite, EveryFieldSurvivesItsOwnJson) {
  const PaneStateProjection full = readProjection(R"({
    "id": "p1", "node": "box", "pane_id": "%1", "session_name": "main", "session_id": "$1",
    "session_created": 1700000000, "window_index": "2", "window_id": "@3", "pane_pid": 42,
    "adapter": "claude", "title": " Fix login ", "title_i18n": {"en": "Fix login", "ja": "ログイン修正"},
    "title_emoji": "🔧", "command": "claude", "status": "working", "actionable": true,
    "summary": "Editing", "suggestions": ["go on"],
    "history": [{"title": "Start", "summary": ["a", "b"], "status": "idle", "actionable": true, "updated_at": 1.5}],
    "session_thumbnail": {"projection_id": "t", "url": "https://x/y.png", "updated_at": 2},
    "read_state": {"pane_key": "k", "latest_settled_at": 3.5, "unread": true, "unread_settled_count": 2},
    "agent_activity": {"state": "waiting", "runner": "claude", "updated_at": 4, "confidence": 0.5, "reason": "r"},
    "followups": [{"candidateId": "c", "title": "T", "body": "B", "reason": "R"}],
    "updated_at": 10.25, "stale": true, "episode_epoch": "9", "title_projection": {"updated_at": 8},
    "closing": true, "closing_since_ms": 12, "closing_actor": "me"})");
  EXPECT_TRUE(full.isAgentWaiting());
  auto again = PaneStateProjection::fromJson(full.toJson());
  ASSERT_TRUE(again) << again.error().describe().toStdString();
  EXPECT_EQ(again.value(), full);
  EXPECT_EQ(again.value().titles.value("ja"), QStringLiteral("ログイン修正"));
  EXPECT_EQ(again.value().followups, full.followups);
  EXPECT_EQ(again.value().episodeEpoch, 9);
  EXPECT_EQ(again.value().closingActor, "me");
  // Equal records must have equal hashes, also when one of them has been through JSON.
  EXPECT_EQ(qHash(again.value()), qHash(full));
}

// Changes one closing field at a time, so each has to count in equality by itself. A comparison
// that skipped one would treat a pane that began to close as unchanged.
TEST(PaneStateProjectionEquality, TheClosingMarkerIsAChange) {
  const PaneStateProjection open = readProjection(R"({"id": "p", "pane_id": "%1"})");
  PaneStateProjection closing = open;
  closing.closing = true;
  EXPECT_NE(closing, open);
  PaneStateProjection since = open;
  since.closingSinceMs = 5;
  EXPECT_NE(since, open);
  PaneStateProjection actor = open;
  actor.closingActor = QStringLiteral("hub");
  EXPECT_NE(actor, open);
  // Equality alone does not demand different hashes; this shows that the closing flag goes into
  // the hash as well.
  EXPECT_NE(qHash(closing), qHash(open));

  PaneStateProjection followups = open;
  followups.followups.push_back(WorkFollowup{.candidateId = "c"});
  EXPECT_NE(followups, open);
}

TEST(PaneStateProjectionCopy, CopyWithReplacesOnlyWhatIsGiven) {
  const PaneStateProjection base = readProjection(R"({"id": "p", "title": "Old", "command": "make", "status": "s"})");
  // An option that is not set means "keep", so an empty set of changes gives an equal record.
  const PaneStateProjection kept = base.copyWith({});
  EXPECT_EQ(kept, base);
  const PaneStateProjection next =
      base.copyWith({.title = QStringLiteral("New"), .readState = PaneReadState{.unread = true},
                     .titleProjectionUpdatedAt = 4.0});
  EXPECT_EQ(next.title, QStringLiteral("New"));
  EXPECT_EQ(next.command, QStringLiteral("make"));
  EXPECT_EQ(next.status, "s");
  EXPECT_TRUE(next.readState->unread);
  EXPECT_EQ(next.titleProjectionUpdatedAt, 4.0);
}

// The limit is inclusive: 1024 characters pass whole and 1025 lose one. No command stays no
// command and does not become an empty text.
TEST(PaneStateProjectionCommand, CommandsAreCutAt1024) {
  EXPECT_EQ(truncateProjectionCommand(QString(1024, u'a'))->size(), 1024);
  EXPECT_EQ(truncateProjectionCommand(QString(1025, u'a'))->size(), 1024);
  EXPECT_FALSE(truncateProjectionCommand(std::nullopt).has_value());
}

}  // namespace
}  // namespace wendrake
