/*
 * Checks the small records that arrive from the hub: attention items, top commands, recent
 * prompts, intent replies, conversation events and command acknowledgements. Each is parsed from
 * literal JSON, and the tests separate three outcomes for a field: it is kept, it is replaced by a
 * default, or its wrong type fails the record. Attention items also get checks of what they
 * derive: labels, ages and busy state measured against a fake clock, and an equality that must
 * agree with the hash.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "tests/support/test_support.h"
#include "app/models/attention_item.h"
#include "app/models/hub_agent_intent_result.h"
#include "app/models/hub_command_ack.h"
#include "app/models/hub_conversation_event.h"
#include "app/models/recent_agent_prompt.h"
#include "app/models/top_command.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {


// Parses an item that the test expects to be valid. A failure is recorded with the error's
// description and a default item is returned, so value() is not called on a failed read. The check
// is non-fatal because gtest's ASSERT macros need a function returning void.
AttentionItem item(const char* text) {
  auto read = AttentionItem::fromJson(testing::parseJson(text));
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().describe().toStdString());
  return read.ok() ? read.value() : AttentionItem{};
}

TEST(AttentionItem, ReadsDefaultsAndWindowIndexFromItsTextForm) {
  // An empty object is a valid item: the meta becomes an empty object, not null, and the optional
  // fields stay unset.
  const AttentionItem empty = item("{}");
  EXPECT_EQ(empty.id, "");
  EXPECT_EQ(empty.windowIndex, 0);
  EXPECT_EQ(empty.timestamp, 0);
  EXPECT_TRUE(empty.meta.is_object() && empty.meta.empty());
  EXPECT_FALSE(empty.seenAt || empty.agentState || empty.agentStateAt);

  // The index is parsed as an integer from the value's text, so 2 and "3" both work. 2.5 is not
  // truncated to 2 but falls back to 0, as do words, null and true. Negative numbers pass through
  // unchanged.
  const struct {
    const char* windowIndex;
    int expected;
  } cases[] = {{"2", 2}, {"\"3\"", 3}, {"2.5", 0}, {"\"x\"", 0}, {"null", 0}, {"true", 0}, {"-1", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windowIndex);
    // The value is spliced in as raw JSON, which lets the table hold quoted and unquoted forms
    // side by side.
    EXPECT_EQ(item((std::string(R"({"window_index":)") + c.windowIndex + "}").c_str()).windowIndex, c.expected);
  }

  // The title and last message are taken from inside meta. The timestamp keeps its half second,
  // and whole-number times are read as doubles too.
  const AttentionItem full = item(R"({"id":"a1","node":"n","node_ip":"10.0.0.2","pane_id":"%3","session_name":"s",
      "source":"claude","event":"stop","timestamp":1700000000.5,"meta":{"pane_title":"build","last_assistant_message":"done"},
      "seen_at":1700000001,"agent_state":"busy","agent_state_at":1700000002})");
  EXPECT_EQ(full.nodeIp, "10.0.0.2");
  EXPECT_EQ(full.timestamp, 1700000000.5);
  EXPECT_EQ(full.paneTitle(), QStringLiteral("build"));
  EXPECT_EQ(full.lastMessage(), QStringLiteral("done"));
  EXPECT_EQ(full.seenAt, 1700000001.0);
  EXPECT_EQ(full.agentState, QStringLiteral("busy"));
}

TEST(AttentionItem, AValueOfTheWrongTypeFailsTheItem) {
  // Unlike window_index, these fields have no fallback: one mistyped value fails the item, and so
  // does a root that is not an object.
  for (const char* text : {R"({"id":5})", R"({"timestamp":"now"})", R"({"meta":[]})", R"({"seen_at":"x"})",
                           R"({"agent_state":1})", R"({"agent_state_at":true})", R"([])"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(AttentionItem::fromJson(testing::parseJson(text)).ok());
  }
}

TEST(AttentionItem, EventLabels) {
  // An event without a label of its own is shown under its raw name, as "deploy" is.
  const struct {
    const char* event;
    const char* label;
  } cases[] = {{"stop", "Claude stopped"},        {"permission_request", "Permission needed"},
               {"notify", "Codex finished"},      {"command_finished", "Command finished"},
               {"discovered", "Unhandled"},       {"deploy", "deploy"}};
  for (const auto& c : cases) {
    AttentionItem a;
    a.event = QString::fromLatin1(c.event);
    EXPECT_EQ(a.eventLabel(), QString::fromLatin1(c.label)) << c.event;
  }
}

TEST(AttentionItem, TimeAgoAndBusyFollowTheClock) {
  FakeClock clock;
  // Item timestamps are in seconds while the clock reports milliseconds, hence the division.
  const double now = double(clock.wallMillis()) / 1000.0;
  // The age is rounded to whole seconds before the one-minute limit applies, so 59.4 is still
  // "now" and 59.6 becomes 60, "1m ago". Larger units round down: 3599 s gives 59m, and 90000 s,
  // which is 25 hours, gives 1d. A timestamp 300 s in the future reads as "now".
  const struct {
    double age;
    const char* text;
  } ages[] = {{59.4, "now"},       {59.6, "1m ago"},  {-300, "now"},   {3599, "59m ago"},
              {3600, "1h ago"},    {86399, "23h ago"}, {90000, "1d ago"}};
  for (const auto& c : ages) {
    AttentionItem a;
    a.timestamp = now - c.age;
    EXPECT_EQ(a.timeAgo(), QString::fromLatin1(c.text)) << c.age;
  }

  // A busy state expires after 1800 seconds with the limit excluded: 1799 is still busy, 1800 is
  // not. Without a time for the state, the item does not count as busy.
  const struct {
    std::optional<QString> state;
    std::optional<double> ageSeconds;
    bool busy;
  } busy[] = {{QStringLiteral("busy"), 10, true},
              {QStringLiteral("busy"), std::nullopt, false},
              {QStringLiteral("busy"), 1800, false},
              {QStringLiteral("busy"), 1799, true},
              {QStringLiteral("idle"), 10, false}};
  for (const auto& c : busy) {
    AttentionItem a;
    a.agentState = c.state;
    if (c.ageSeconds) a.agentStateAt = now - *c.ageSeconds;
    EXPECT_EQ(a.isAgentBusy(), c.busy) << c.state.value_or("-").toStdString() << " " << c.ageSeconds.value_or(-1);
  }
}

TEST(AttentionItem, MetaKeyOrderMattersNeitherForEqualityNorForHash) {
  // The two items differ in key order at both levels and in writing 1 as 1.0. They must compare
  // equal and hash alike, or the set below would hold two entries.
  const AttentionItem a = item(R"({"id":"1","meta":{"a":1,"b":{"x":1,"y":[1,2]}}})");
  const AttentionItem b = item(R"({"id":"1","meta":{"b":{"y":[1,2],"x":1},"a":1.0}})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_EQ(std::unordered_set<AttentionItem>({a, b}).size(), 1u);

  const AttentionItem c = item(R"({"id":"1","meta":{"a":2,"b":{"x":1,"y":[1,2]}}})");
  EXPECT_NE(a, c);
  AttentionItem notANumber = a;
  // NaN differs from itself, so an item with such a timestamp is not equal even to its own copy.
  notANumber.timestamp = std::nan("");
  EXPECT_NE(notANumber, notANumber);
}

TEST(HubRecords, KeptAndCheckedFields) {
  // The expected value is built from the command text and the refined flag alone, so the count in
  // the message plays no part in equality.
  auto command = TopCommand::fromJson(testing::parseJson(R"({"command":"git status","_refined":true,"count":3,"isSlash":false})"));
  ASSERT_TRUE(command.ok());
  EXPECT_EQ(command.value(), (TopCommand{QStringLiteral("git status"), true}));
  EXPECT_EQ(TopCommand::fromJson(testing::parseJson("{}")).value(), TopCommand{});

  // A missing source becomes "unknown", and a fractional createdAt is cut down: 1700.9 gives 1700.
  auto prompt = RecentAgentPrompt::fromJson(testing::parseJson(R"({"paneKey":"n:%1","text":"fix it","createdAt":1700.9,"seq":4})"));
  ASSERT_TRUE(prompt.ok());
  EXPECT_EQ(prompt.value().paneKey, QStringLiteral("n:%1"));
  EXPECT_EQ(prompt.value().source, "unknown");
  EXPECT_EQ(prompt.value().createdAt, 1700);

  // Here the text "true" is not an error but simply not true, so ok ends up false. The odd types
  // of action and chatSync do not fail the reply either, and a missing message gets a default
  // text.
  auto reply = HubAgentIntentResult::fromJson(testing::parseJson(R"({"ok":"true","relayed":true,"action":5,"chatSync":[]})"));
  ASSERT_TRUE(reply.ok());
  EXPECT_FALSE(reply.value().ok);
  EXPECT_TRUE(reply.value().relayed);
  EXPECT_EQ(reply.value().message, "No response");

  // An array in data is passed over and the payload object is used in its place. When both are
  // objects, data wins.
  auto event = HubConversationEvent::fromJson(testing::parseJson(R"({"event_type":"delta","data":[1],"payload":{"t":"hi"}})"));
  ASSERT_TRUE(event.ok());
  EXPECT_EQ(event.value().eventType, "delta");
  EXPECT_EQ(event.value().data, testing::parseJson(R"({"t":"hi"})"));
  EXPECT_EQ(HubConversationEvent::fromJson(testing::parseJson(R"({"data":{"a":1},"payload":{"b":2}})")).value().data,
            testing::parseJson(R"({"a":1})"));

  // The window count is truncated, 3.7 to 3. A merge that timed out carries no count at all, which
  // differs from a count of zero.
  auto ack = HubCommandAck::fromMergeAck(testing::parseJson(R"({"ok":true,"reason":"merged","moved_windows":3.7})"));
  ASSERT_TRUE(ack.ok());
  EXPECT_EQ(ack.value(), (HubCommandAck{true, QStringLiteral("merged"), 3}));
  EXPECT_EQ(HubCommandAck::mergeTimedOut(), (HubCommandAck{false, QStringLiteral("merge timed out"), std::nullopt}));
}

TEST(HubRecords, AWrongTypeFailsTheWholeRecord) {
  // The records have different types, so each row parses while the table is being built and keeps
  // only whether it succeeded; the name tells which row failed.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"command isSlash text", TopCommand::fromJson(testing::parseJson(R"({"command":"x","isSlash":"yes"})")).ok()},
      {"command score text", TopCommand::fromJson(testing::parseJson(R"({"score":"high"})")).ok()},
      {"command text number", TopCommand::fromJson(testing::parseJson(R"({"command":1})")).ok()},
      {"prompt createdAt text", RecentAgentPrompt::fromJson(testing::parseJson(R"({"createdAt":"1"})")).ok()},
      {"prompt daemonId number", RecentAgentPrompt::fromJson(testing::parseJson(R"({"daemonId":7})")).ok()},
      {"intent message number", HubAgentIntentResult::fromJson(testing::parseJson(R"({"message":1})")).ok()},
      {"intent traceId bool", HubAgentIntentResult::fromJson(testing::parseJson(R"({"traceId":false})")).ok()},
      {"event type number", HubConversationEvent::fromJson(testing::parseJson(R"({"event_type":3})")).ok()},
      {"ack reason number", HubCommandAck::fromMergeAck(testing::parseJson(R"({"ok":true,"reason":4})")).ok()},
      {"ack moved text", HubCommandAck::fromMergeAck(testing::parseJson(R"({"moved_windows":"2"})")).ok()},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.ok) << c.name;
  // Null counts as absent.
  EXPECT_TRUE(TopCommand::fromJson(testing::parseJson(R"({"command":null,"isSlash":null})")).ok());
}

}  // namespace
}  // namespace wendrake
