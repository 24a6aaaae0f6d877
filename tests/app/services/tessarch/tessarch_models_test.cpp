// The assistant's records: questions read from tool results, the activity tree,
// message retention, the dictation context and the request snapshot.
#include <gtest/gtest.h>

#include "app/models/mesh_state.h"
#include "app/models/tmux_session.h"
#include "app/providers/global_tessarch_provider.h"
#include "app/services/tessarch/tessarch_asr_context.h"
#include "app/services/tessarch/tessarch_context_snapshot.h"
#include "app/services/tessarch/tessarch_models.h"

namespace wendrake {
namespace {

Json modelJson(const char* text) { return Json::parse(text); }

TEST(TessarchQuestion, FromToolResultReadsEachShape) {
  // A row that ends after choiceIds expects the three optional texts to be absent and required to
  // be true.
  struct Row {
    const char* name;
    const char* result;
    QString id, question, inputMode, kind;
    QStringList choiceIds;
    std::optional<QString> codeBlock, copyText, contextKey;
    bool required = true;
  };
  // In the first row, choices without a usable id are dropped: the empty id and the bare string
  // "skip" go, while the number 3 is kept as the text "3".
  const std::vector<Row> rows = {
      {"ask_user question with choices",
       R"({"questionId":"q1","question":{"question":"Pick","choices":[{"id":"a","label":"A"},{"id":"","label":"no id"},{"id":3,"label":"Three"},"skip"]}})",
       "q1", "Pick", "free_text", "free_text", {"a", "3"}},
      {"interaction wins over question, actions over choices",
       R"({"interactionId":"i1","interaction":{"title":"T","inputMode":"confirm","actions":[{"id":"go","label":"Go"}],"choices":[{"id":"x","label":"X"}]},"question":{"question":"ignored"}})",
       "i1", "T", "confirm", "confirm", {"go"}},
      {"empty interaction falls back to question",
       R"({"questionId":"q2","interaction":{},"question":{"body":"Only a body","kind":"artifact_request","copyText":"ls","codeBlock":"ls -la","contextKey":"first_machine_host","required":false}})",
       "q2", "Only a body", "artifact_request", "artifact_request", {}, QString("ls -la"), QString("ls"),
       QString("first_machine_host"), false},
      {"present but empty actions hide the choices; a text required stays required",
       R"({"questionId":"q3","question":{"question":"Q","actions":[],"choices":[{"id":"a","label":"A"}],"required":"false"}})",
       "q3", "Q", "free_text", "free_text", {}},
      {"no id and no text", R"({"question":{}})", "", "", "free_text", "free_text", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Kind and input mode fill in for each other. The second row gives only inputMode "confirm"
    // and the third only kind "artifact_request", and each expects the same word in both fields;
    // with neither given, both become "free_text".
    const TessarchPendingQuestion q = TessarchPendingQuestion::fromToolResult(modelJson(row.result));
    EXPECT_EQ(q.id, row.id);
    EXPECT_EQ(q.question, row.question);
    EXPECT_EQ(q.inputMode, row.inputMode);
    EXPECT_EQ(q.kind, row.kind);
    QStringList ids;
    for (const auto& c : q.choices) ids << c.id;
    EXPECT_EQ(ids, row.choiceIds);
    EXPECT_EQ(q.codeBlock, row.codeBlock);
    EXPECT_EQ(q.copyText, row.copyText);
    EXPECT_EQ(q.contextKey, row.contextKey);
    EXPECT_EQ(q.required, row.required);
  }
  // A question that is plain text cannot be read as an object and throws, whereas null counts as
  // not given and yields a question built from defaults.
  EXPECT_THROW(TessarchPendingQuestion::fromToolResult(modelJson(R"({"question":"text"})")), std::invalid_argument);
  EXPECT_NO_THROW(TessarchPendingQuestion::fromToolResult(modelJson(R"({"question":null,"interaction":null})")));
}

// The tree is made by matching names: an activity lies in groupId, and the activities whose
// groupId equals its childGroupId lie one level below it. Without a child it is a leaf.
TessarchActivity act(const char* id, const char* group, int seq, const char* status = "active",
                     std::optional<QString> child = std::nullopt, const char* type = "tool_call") {
  return TessarchActivity{.activityId = id, .groupId = group, .childGroupId = std::move(child), .type = type,
                          .status = status, .sequence = seq};
}

TEST(TessarchActivityTree, DeepestActiveSealAndReach) {
  TessarchActivityMap map;
  // A and D lie directly under root_1, A opens g1 with B in it, and B opens g2 with C in it. D has
  // a greater sequence than C (4 against 3), yet C is expected below because depth is compared
  // before sequence.
  map.insert(act("A", "root_1", 1, "active", QString("g1")));
  map.insert(act("B", "g1", 2, "active", QString("g2")));
  map.insert(act("C", "g2", 3));
  map.insert(act("D", "root_1", 4));
  map.insert(act("other", "root_2", 5));
  EXPECT_EQ(tessarchDeepestActiveActivityId(map, "root_1"), QString("C"));
  // The root counts as reached itself. No activity under it opens root_2, so that group stays out,
  // and for the same reason "other" is spared by the sealing.
  EXPECT_EQ(tessarchReachableGroups(map, "root_1"), (QSet<QString>{"root_1", "g1", "g2"}));

  bool changed = false;
  const TessarchActivityMap sealed = tessarchSealActiveUnder(map, "root_1", "completed", &changed);
  EXPECT_TRUE(changed);
  for (const char* id : {"A", "B", "C", "D"}) EXPECT_EQ(sealed.find(id)->status, "completed") << id;
  EXPECT_EQ(sealed.find("other")->status, "active") << "another turn's activity is not sealed";
  EXPECT_EQ(map.find("C")->status, "active") << "the map sealed from is left as it was";
  EXPECT_EQ(sealed.entries().front().activityId, "A") << "sealing keeps the order";
  // Only active entries are candidates, so once all four under the root are completed there is no
  // deepest one to return.
  EXPECT_FALSE(tessarchDeepestActiveActivityId(sealed, "root_1"));

  (void)tessarchSealActiveUnder(map, "nowhere", "failed", &changed);
  // The flag still held true from the first sealing, so this also proves that the call writes
  // false and doesn't merely leave the flag alone.
  EXPECT_FALSE(changed) << "a root that reaches nothing changes nothing";

  // Equal depths: the greater sequence wins; a replaced id keeps its place.
  TessarchActivityMap flat;
  flat.insert(act("x", "r", 7));
  flat.insert(act("y", "r", 9));
  // This replaces the first x rather than adding a third entry. Its sequence of 10 is now the
  // greatest, but it is completed, so the active y with 9 is the one found.
  flat.insert(act("x", "r", 10, "completed"));
  EXPECT_EQ(flat.entries().front().activityId, "x");
  EXPECT_EQ(flat.size(), 2);
  EXPECT_EQ(tessarchDeepestActiveActivityId(flat, "r"), QString("y"));
}

TEST(TessarchActivityTree, TheBoundKeepsTheHighestSequences) {
  TessarchActivityMap map;
  // Inserted out of sequence order, so that the order of the map is not the order of removal.
  for (int i = 0; i < 601; ++i) {
    // 7919 and 601 share no factor, so each sequence from 0 to 600 comes up exactly once, in the
    // order 0, 106, 212 and so on.
    const int seq = (i * 7919) % 601;
    map.insert(act(qPrintable(QStringLiteral("a%1").arg(seq)), "root", seq));
  }
  boundTessarchActivities(map);
  ASSERT_EQ(map.size(), 600);
  EXPECT_EQ(map.find("a0"), nullptr) << "the lowest sequence goes";
  for (int seq = 1; seq <= 600; ++seq) ASSERT_NE(map.find(QStringLiteral("a%1").arg(seq)), nullptr) << seq;
  // Comparing addresses, not contents, shows that a lookup lands on the very entry in the list.
  // Since a0 was inserted first, its removal moves each remaining entry down one place, and an
  // index left as it was would point one too far.
  qsizetype i = 0;
  for (const auto& a : map) EXPECT_EQ(map.find(a.activityId), &map.entries()[i++]) << "the index follows the removal";
}

TEST(TessarchMessages, RetentionAndCopies) {
  QList<TessarchConversationMessage> list;
  for (int i = 0; i < 200; ++i) list.push_back(TessarchConversationMessage::agent(QString::number(i), true, "ready"));
  // 200 messages are exactly the bound, so none is dropped yet.
  EXPECT_EQ(retainRecentTessarchMessages(list).size(), 200);
  list.push_back(TessarchConversationMessage::timeline("root_x"));
  // The timeline entry is the 201st and counts towards the bound like a spoken message. The
  // oldest, with text "0", makes room for it, which leaves "1" in front.
  const auto kept = retainRecentTessarchMessages(list);
  ASSERT_EQ(kept.size(), 200);
  EXPECT_EQ(kept.front().text, "1");
  EXPECT_TRUE(kept.back().isTimeline());

  const auto failed = TessarchConversationMessage::agent("nope", false, "failed", QString("m1"));
  // Only status and text are passed, but ok turns from false to true because it follows the new
  // status. The id is carried over.
  const auto copy = failed.copyWith("complete", "yes");
  EXPECT_TRUE(copy.ok);
  EXPECT_EQ(copy.id, QString("m1"));
  EXPECT_EQ(copy.text, "yes");
}

TEST(TessarchAsrContextTerms, HarvestTrimsAndCaps) {
  // Terms come out in the order target, sessions, templates. Outer punctuation is stripped, so
  // "(deploy)." gives deploy and 'api' loses its quotes, but the percent sign of a pane id stays.
  // The numeric activePane and the session entry that is only a string give no term and must not
  // stop the harvest.
  const Json context = modelJson(R"({
    "currentTarget": {"connectionName": "Build-Box", "nodeIp": "10.0.0.7", "activeSession": "(deploy).", "activePane": 5},
    "tmuxSnapshot": {"sessions": [{"name": "'api'", "activeWindow": {"name": "logs"}, "activePane": {"id": "%3"}}, "skip"]},
    "parlmothMutationRule": {"allowedAgentRoutineTemplates": [{"id": "restart", "tool": "systemctl"}]}
  })");
  EXPECT_EQ(TessarchAsrContext::build(&context, {}),
            "Build-Box 10.0.0.7 deploy api logs %3 restart systemctl");

  QStringList words;
  for (int i = 0; i < 100; ++i) words << QStringLiteral("word%1").arg(i);
  // One name is enough to pass the cap: it is split at the blanks into a hundred words, and the
  // result is cut to 80 terms.
  const Json many = Json{{"currentTarget", {{"connectionName", words.join(' ').toStdString()}}}};
  EXPECT_EQ(TessarchAsrContext::build(&many, {"another distinctive_term"}).split(' ').size(), 80);

  // Single digits and signs are kept while the letters a and x are dropped. Duplicates are found
  // without regard to case, so "build" adds nothing after "BUILD".
  const Json singles = Json{{"currentTarget", {{"connectionName", "a 7 $ # x @ % BUILD build"}}}};
  EXPECT_EQ(TessarchAsrContext::build(&singles, {}), "7 $ # @ % BUILD") << "letters alone go; case seen first stays";
  // A null context is allowed, and phrases that are empty or only blanks add no term.
  EXPECT_EQ(TessarchAsrContext::build(nullptr, {"   ", ""}), "");
}

TEST(TessarchSnapshot, KeysInOrderCapsAndNulls) {
  MachineState machine;
  QList<TmuxSession> sessions;
  // Each level is one over its cap: 81 sessions, 21 windows in the first session and 13 panes in
  // window 0, against the 80, 20 and 12 expected in the snapshot.
  for (int s = 0; s < 81; ++s) {
    TmuxSession session{.name = QStringLiteral("s%1").arg(s)};
    const int windows = s == 0 ? 21 : 1;
    for (int w = 0; w < windows; ++w) {
      TmuxWindow window{.index = w, .name = QStringLiteral("w%1").arg(w)};
      // Window 1 is marked by this flag alone, so the "active" it shows in the snapshot has to be
      // derived from the flag.
      if (w == 1) window.flags.insert(TmuxWindowFlag::current);
      // In "%%1" the first percent sign is literal and "%1" is the placeholder, so p = 2 gives the
      // pane id "%2".
      for (int p = 0; p < (w == 0 ? 13 : 1); ++p) window.panes.push_back(TmuxPane{.index = p, .id = QStringLiteral("%%1").arg(p), .active = p == 2});
      session.windows.push_back(window);
    }
    sessions.push_back(session);
  }
  machine.sessionTree = sessions;

  TessarchSnapshotInputs in;
  in.focus.connectionId = "conn-1";
  // The inputs hold a pointer, so the machine must outlive them, and the cursor set on it further
  // down is seen by the second snapshot without assigning it again.
  in.machine = &machine;
  in.daemonRoute = "direct";
  in.locale = Json{{"language", "en"}};
  Json snap = tessarchContextSnapshot(in);
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
  // The comparison covers order as well as presence. Session and pane are unknown here, yet their
  // keys are sent with null, unlike the name and host, whose keys are missing altogether.
  EXPECT_EQ(keys, (std::vector<std::string>{"connectionId", "activeSession", "activeWindow", "activePane", "daemonRoute",
                                            "sessions", "locale"}))
      << "an unsaved connection sends neither its name nor its host";
  EXPECT_TRUE(snap["activePane"].is_null());
  EXPECT_TRUE(snap["activeSession"].is_null());
  ASSERT_EQ(snap["sessions"].size(), 80u);
  ASSERT_EQ(snap["sessions"][0]["windows"].size(), 20u);
  ASSERT_EQ(snap["sessions"][0]["windows"][0]["panes"].size(), 12u);
  EXPECT_EQ(snap["sessions"][0]["windows"][1]["active"], true) << "a current window counts as active";
  EXPECT_EQ(snap["sessions"][0]["windows"][0]["panes"][2].dump(), R"({"id":"%2","index":2,"active":true})");
  EXPECT_EQ(snap["daemonRoute"], "direct");

  // The cursor supplies the session but has no pane id, so the two values come from different
  // sources: "s3" from the cursor and "%9" from the focus.
  machine.cursor = TmuxCursor{.session = "s3", .windowIndex = 0, .paneIndex = 0, .paneId = std::nullopt};
  in.focus.paneId = "%9";
  in.connectionSaved = true;
  in.connectionName = "Box";
  snap = tessarchContextSnapshot(in);
  EXPECT_EQ(snap["activeSession"], "s3");
  EXPECT_EQ(snap["activePane"], "%9") << "the cursor without a pane falls back to the focus";
  EXPECT_EQ(snap["connectionName"], "Box");
  // For a saved connection the host key is sent even though no host was set, as an empty text.
  EXPECT_EQ(snap["nodeIp"], "");
}

}  // namespace
}  // namespace wendrake
