// Pane search: the key of a pane, a blank query keeps the order, ranking by field
// weight with ties broken by recency, and the search field's clear and history.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/components/pane_search_field.h"
#include "app/services/search/pane_search.h"
#include "runtime/clock/fake_clock.h"

namespace wendrake {
namespace {

MeshPane pane(const char* connection, const char* id, const char* title, const char* session, qint64 seenSecs) {
  MeshPane p;
  p.connectionId = connection;
  p.pane.id = id;
  p.pane.title = QString(title);
  p.session.name = session;
  p.pane.lastActivity = QDateTime::fromSecsSinceEpoch(seenSecs);
  return p;
}

QStringList ids(const QList<MeshPane>& panes) {
  QStringList out;
  for (const MeshPane& p : panes) out << p.pane.id;
  return out;
}

TEST(PaneSearchTest, KeysBlankQueriesRankingAndTies) {
  EXPECT_EQ(paneSearchKey("c1", "%3"), QString("c1") + QChar(u'\0') + "%3");
  const QList<MeshPane> panes{pane("c1", "%1", "build", "api", 100), pane("c2", "%2", "logs", "build", 300),
                              pane("c1", "%3", "editor", "web", 200), pane("c2", "%4", "logs", "build", 400)};
  const QHash<QString, QString> machines{{"c1", "laptop"}, {"c2", "server"}};
  EXPECT_EQ(ids(applyPaneSearch("  ", panes, machines)), ids(panes)) << "a blank query keeps the order";
  // The title weighs more than the session; equal scores go most recent first.
  EXPECT_EQ(ids(applyPaneSearch("build", panes, machines)), (QStringList{"%1", "%4", "%2"}));
  EXPECT_EQ(ids(applyPaneSearch("laptop editor", panes, machines)), QStringList{"%3"});
  EXPECT_TRUE(applyPaneSearch("nothing", panes, machines).isEmpty());
}

TEST(PaneSearchTest, TheFieldReportsEveryEditClearsAndRecordsAfterAPause) {
  FakeClock clock;
  QStringList changes, recorded;
  PaneSearchField field("Search panes", [&](const QString& q) { changes << q; });
  field.onRecord = [&](const QString& q) { recorded << q; };
  QTest::keyClicks(field.edit(), "ab");
  EXPECT_EQ(changes, (QStringList{"a", "ab"}));
  clock.advance(Millis(1400));
  EXPECT_TRUE(recorded.isEmpty());
  clock.advance(Millis(200));
  EXPECT_EQ(recorded, QStringList{"ab"});
  field.clearButton()->click();
  EXPECT_EQ(changes.last(), "");
  QTest::keyClicks(field.edit(), "x");
  QTest::keyClick(field.edit(), Qt::Key_Return);
  EXPECT_EQ(recorded, (QStringList{"ab", "x"}));
}

}  // namespace
}  // namespace wendrake
