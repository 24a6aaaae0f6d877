/*
 * Covers how recorded mesh sessions are read from JSON and worded for display. Parsing accepts
 * several key spellings and number forms, but a text field of the wrong type throws. Restore
 * answers come in a nested and a flat shape, and the last test matches node names to saved
 * connections and words the age of a snapshot.
 */
#include "app/providers/mesh_session_history_provider.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace wendrake {
namespace {

TEST(MeshSessionHistoryTest, ReadsSnapshotsLeniently) {
  struct Case {
    const char* entry;
    const char* node;
    const char* session;
    qint64 panes;
    const char* summary;
  } cases[] = {
      {R"({"node":" lab ","sessionName":"main","paneCount":"4","windowCount":2})", "lab", "main", 4, "2 windows · 4 panes"},
      {R"({"node":"lab","session_name":"dev","paneCount":4.9,"windowCount":1})", "lab", "dev", 4, "1 window · 4 panes"},
      {R"({"node":"lab","sessionName":null,"session_name":"x","pane_count":1})", "lab", "x", 1, "0 windows · 1 pane"},
      {R"({"node":"lab","sessionName":"y"})", "lab", "y", 0, "No panes recorded"},
  };
  // Both key spellings are read, and a null under sessionName falls through to session_name.
  // Counts may be text or fractions, so "4" and 4.9 both give 4. A missing window count reads as
  // 0, while a missing pane count replaces the whole summary with a sentence.
  for (const Case& c : cases) {
    const MeshSessionSnapshot s = MeshSessionSnapshot::fromJson(testing::parseJson(c.entry));
    EXPECT_EQ(s.node, QString::fromUtf8(c.node)) << c.entry;
    EXPECT_EQ(s.sessionName, QString::fromUtf8(c.session)) << c.entry;
    EXPECT_EQ(s.paneCount, c.panes) << c.entry;
    EXPECT_EQ(s.layoutSummary(), QString::fromUtf8(c.summary)) << c.entry;
  }
  // A number as node throws and is not turned into the text "3".
  EXPECT_THROW(MeshSessionSnapshot::fromJson(testing::parseJson(R"({"node":3})")), std::runtime_error);
  // A missing node is tolerated, where one of the wrong type is not.
  const auto at = MeshSessionSnapshot::fromJson(testing::parseJson(R"({"observed_at_ms":1741338420000})"));
  EXPECT_EQ(at.atMs(), 1741338420000);
}

TEST(MeshSessionHistoryTest, ReadsBothRestoreAnswers) {
  // restoredPanes is a list here and is reduced to its length, so [1,2,3] gives 3. Mismatches
  // become text, so the number 2 reads as "2".
  const auto nested = MeshSessionRestoreResult::fromJson(testing::parseJson(
      R"({"restored":{"ok":true,"restoredPanes":[1,2,3],"verification":{"mismatches":["a",2]}}})"));
  EXPECT_TRUE(nested.ok);
  EXPECT_EQ(nested.restoredPanes, 3);
  EXPECT_EQ(nested.mismatches, (QStringList{QStringLiteral("a"), QStringLiteral("2")}));
  // ok must be a real boolean: the text "true" counts as false, so an unclear answer is not taken
  // for success.
  const auto flat = MeshSessionRestoreResult::fromJson(testing::parseJson(R"({"ok":"true","reason":"busy"})"));
  EXPECT_FALSE(flat.ok);
  EXPECT_EQ(flat.reason, QStringLiteral("busy"));
  EXPECT_THROW(MeshSessionRestoreResult::fromJson(testing::parseJson(R"({"ok":false,"reason":4})")), std::runtime_error);
}

TEST(MeshSessionHistoryTest, MatchesNodesAndFormatsTimes) {
  const QList<Connection> saved = {
      Connection{.id = QStringLiteral("c1"), .name = QStringLiteral("Laptop"), .hubNodeName = QStringLiteral("my-laptop")},
      Connection{.id = QStringLiteral("c2"), .name = QStringLiteral("Lab"),
                 .directDaemonWsUrl = QStringLiteral("ws://10.0.0.5:7070")},
  };
  // The node name is trimmed and compared without regard to case.
  EXPECT_EQ(meshNodeDisplayName(QStringLiteral(" MY-LAPTOP "), saved), QStringLiteral("Laptop"));
  // c2 has no hub node name and is matched by the host in its daemon URL.
  EXPECT_EQ(connectionIdForMeshNode(QStringLiteral("10.0.0.5"), saved), QStringLiteral("c2"));
  // An unmatched node is shown under its own name but has no connection id, so a caller must
  // handle both outcomes.
  EXPECT_EQ(meshNodeDisplayName(QStringLiteral("other"), saved), QStringLiteral("other"));
  EXPECT_EQ(connectionIdForMeshNode(QStringLiteral("other"), saved), std::nullopt);

  const QDateTime now(QDate(2025, 3, 14), QTime(9, 7));
  struct Case {
    qint64 secondsAgo;
    const char* text;
  } cases[] = {
      {-30, "just now"}, {59, "just now"}, {60, "1m ago"}, {300, "5m ago"}, {3600, "1h ago"},
      {6 * 86400 + 23 * 3600, "6d ago"}, {7 * 86400, "2025-03-07 09:07"},
  };
  // Units round down: 6 days and 23 hours is still "6d ago", and from exactly 7 days the date is
  // shown. The -30 case lies half a minute in the future and must not give a negative age.
  for (const Case& c : cases) {
    EXPECT_EQ(formatMeshSnapshotTime(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.text)) << c.secondsAgo;
  }
}

}  // namespace
}  // namespace wendrake
