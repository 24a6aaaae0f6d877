// Pane search: the weighted documents, the lexical rank over many panes through the
// native core, the cache, the "cannot rank" path, the debounced hub search with its
// serial, and how hub results become live panes or resume results.
#include <gtest/gtest.h>

#include "app/native_core/native_core_bridge.h"
#include "app/screens/command_grid/grid_search.h"
#include "app/services/search/pane_search.h"
#include "runtime/async/completer.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/json/json.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

MeshPane pane(const QString& connection, const QString& id, const QString& title, const QString& session = "s",
              qint64 seenSecs = 100) {
  MeshPane p;
  p.connectionId = connection;
  p.pane.id = id;
  p.pane.title = title;
  p.session.name = session;
  p.pane.lastActivity = QDateTime::fromSecsSinceEpoch(seenSecs);
  return p;
}

// The bridge is one instance for the whole process, so the first caller starts it and later ones
// return at once. The shared optional has three states: empty while init runs, false when it
// finished, true when it threw. It is shared so that the coroutine can still write to it after the
// wait here has given up.
bool startNativeCore() {
  auto& bridge = NativeCoreBridge::instance();
  if (bridge.isInitialised()) return true;
  auto failed = std::make_shared<std::optional<bool>>();
  // The pointer is a parameter and not a capture because a coroutine copies its parameters into
  // its frame, while captures stay in this temporary lambda, which is gone once the statement
  // ends.
  spawn([](std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
    try {
      co_await NativeCoreBridge::instance().init();
      *out = false;
    } catch (const std::exception&) {
      *out = true;
    }
  }(failed), "bridge init");
  return testing::waitFor([&] { return failed->has_value(); }) && !**failed;
}

TEST(PaneSearchDocTest, FieldsFollowTheWeightTableTrimmedAndWithoutBlanks) {
  MeshPane p = pane("c1", "%3", "  build api ");
  p.pane.currentCommand = QStringLiteral("cargo");
  p.pane.agent = QStringLiteral("  ");
  p.pane.currentPath = QStringLiteral("/home/ada/src/wendrake/");
  p.window.name = QStringLiteral("edit");
  // Traced by weight: the title loses its outer spaces, the agent of two spaces is dropped, and
  // the path gives its last part, "wendrake", in spite of the trailing slash. The "s" is the
  // helper's default session name. Six fields remain, which the JSON check below counts again.
  const QList<PaneSearchDocField> fields = paneSearchFields(p, QStringLiteral("laptop"));
  QStringList shown;
  for (const PaneSearchDocField& f : fields) shown << QStringLiteral("%1:%2").arg(f.weight).arg(f.text);
  EXPECT_EQ(shown, (QStringList{"1:build api", "0.9:cargo", "0.6:wendrake", "0.5:s", "0.5:edit", "0.3:laptop"}));
  EXPECT_NE(paneSearchId(pane("c1", "%1", "x")), paneSearchId(pane("c2", "%1", "x"))) << "machines keep panes apart";
  const Json docs = *json::parse(paneSearchDocsJson({p}, {{"c1", "laptop"}}).toUtf8());
  // The id is the connection, a NUL and the pane id. The NUL is added as a single char because a C
  // string literal would end at it.
  EXPECT_EQ(docs[0]["id"].get<std::string>(), std::string("c1") + '\0' + "%3");
  EXPECT_EQ(docs[0]["fields"].size(), 6u);
}

TEST(PaneSearchRankTest, TwoThousandPanesRankPrefixAboveMidWordAndTheCacheSkipsTheRanker) {
  ASSERT_TRUE(startNativeCore());
  QList<MeshPane> panes;
  for (int i = 0; i < 2000; ++i) panes << pane("c1", QStringLiteral("%%1").arg(i), QStringLiteral("pane %1").arg(i));
  // "ser" starts "server" but sits one letter into "user", so pane 1500 must lead although 700
  // comes first in the list. The "pane N" titles do not contain it.
  panes[700].pane.title = QStringLiteral("user");
  panes[1500].pane.title = QStringLiteral("server");
  int rebuilds = 0;
  GridSearch search([&] { ++rebuilds; }, {});
  search.onSearchChanged(QStringLiteral("ser"));
  const GridSearch::Local ranked = search.localLexical(panes, {{"c1", "box"}});
  ASSERT_TRUE(ranked.ranked);
  ASSERT_EQ(ranked.panes.size(), 2);
  EXPECT_EQ(ranked.panes[0].pane.id, "%1500");
  EXPECT_EQ(ranked.panes[1].pane.id, "%700");
  EXPECT_EQ(search.rankerCalls(), 1);
  (void)search.localLexical(panes, {{"c1", "box"}});
  EXPECT_EQ(search.rankerCalls(), 1) << "a cache hit makes no bridge call";
  // The pane dropped is "pane 1999", which never matched, so the cache must depend on the panes
  // given and not on the matches found.
  panes.removeLast();
  (void)search.localLexical(panes, {{"c1", "box"}});
  EXPECT_EQ(search.rankerCalls(), 2) << "a changed pane list ranks again";
}

TEST(PaneSearchRankTest, ARankerThatRaisesGivesPlainMatchesInInputOrder) {
  const LexicalRanker raises = [](const QString&, const QString&) -> QString {
    throw NativeCoreNotInitialised();
  };
  GridSearch search([] {}, {}, raises);
  search.onSearchChanged(QStringLiteral("log"));
  // "logs" and "catalog" contain the query and "editor" does not. "catalog" was seen later, at 900
  // against 100, so finding "logs" first shows that this path keeps the input order and does not
  // sort by recency.
  const QList<MeshPane> panes{pane("c1", "%1", "logs", "s", 100), pane("c1", "%2", "editor"),
                              pane("c1", "%3", "catalog", "s", 900)};
  const GridSearch::Local local = search.localLexical(panes, {});
  EXPECT_FALSE(local.ranked);
  ASSERT_EQ(local.panes.size(), 2);
  EXPECT_EQ(local.panes[0].pane.id, "%1");
  EXPECT_EQ(local.panes[1].pane.id, "%3");
  // The shared ordering keeps its plain fallback for the screens without a grid.
  EXPECT_EQ(applyPaneSearch(QStringLiteral("log"), panes, {}, raises).size(), 2);
}

TEST(PaneSearchRankTest, EqualScoresGoMostRecentlySeenFirst) {
  const QList<MeshPane> panes{pane("c1", "%1", "a", "s", 100), pane("c1", "%2", "b", "s", 300),
                              pane("c1", "%3", "c", "s", 200)};
  // The third pane leads with score 2. The other two tie at 1, and the one seen at 300 goes before
  // the one seen at 100. The score of 9 belongs to no pane in the list and must drop out.
  const QList<PaneScore> scores{{paneSearchId(panes[0]), 1}, {paneSearchId(panes[1]), 1}, {paneSearchId(panes[2]), 2},
                                {QStringLiteral("unknown"), 9}};
  QStringList ids;
  for (const MeshPane& p : orderPanesByScore(scores, panes)) ids << p.pane.id;
  EXPECT_EQ(ids, (QStringList{"%3", "%2", "%1"}));
}

// The search is declared last, so it is built after and destroyed before the fields that its
// callbacks write to. Its ranker returns an empty list, which keeps the native core out of these
// timing tests.
class GridSearchTimingTest : public ::testing::Test {
 protected:
  // Notes the query and then waits on a completer whose copy is kept in answers, so a test can
  // finish requests by index, in whatever order it likes.
  QCoro::Task<std::vector<ResumeItem>> fetch(QString q) {
    queries << q;
    Completer<std::vector<ResumeItem>> answer;
    answers.push_back(answer);
    co_return co_await answer.future();
  }
  static ResumeItem item(const char* id) {
    ResumeItem r;
    r.conversationId = QString::fromLatin1(id);
    r.rowId = QStringLiteral("cv:") + r.conversationId;
    return r;
  }
  void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  FakeClock clock;
  QStringList queries;
  std::vector<Completer<std::vector<ResumeItem>>> answers;
  int changes = 0;
  GridSearch search{[this] { ++changes; }, [this](QString q) { return fetch(std::move(q)); },
                    [](const QString&, const QString&) { return QStringLiteral("[]"); }};
};

TEST_F(GridSearchTimingTest, KeystrokesWithinTheDebounceMakeOneRequestAndStaleAnswersAreDropped) {
  search.onSearchChanged(QStringLiteral("a"));
  clock.advance(Millis(100));
  search.onSearchChanged(QStringLiteral("ab"));
  clock.advance(Millis(100));
  search.onSearchChanged(QStringLiteral("abc "));
  // The keystrokes fall at 0, 100 and 200 ms, and a new one restarts the wait. At 499 ms nothing
  // has gone out; one more millisecond makes 300 since the last keystroke, and the single request
  // carries the trimmed "abc".
  clock.advance(Millis(299));
  EXPECT_TRUE(queries.isEmpty());
  clock.advance(Millis(1));
  drain();
  EXPECT_EQ(queries, QStringList{"abc"});

  // "abc" is still out when "abcd" goes; its late answer must not show.
  search.onSearchChanged(QStringLiteral("abcd"));
  clock.advance(Millis(300));
  drain();
  ASSERT_EQ(queries.size(), 2);
  answers[0].complete({item("old")});
  drain();
  // Dropping the late answer must also leave the search waiting: the answer to "abcd" is still to
  // come.
  EXPECT_FALSE(search.hubAnswered());
  EXPECT_TRUE(search.hubResults().empty());
  answers[1].complete({item("new")});
  drain();
  ASSERT_TRUE(search.hubAnswered());
  ASSERT_EQ(search.hubResults().size(), 1u);
  EXPECT_EQ(search.hubResults()[0].conversationId, "new");

  // Spaces only: nothing is asked and the hub results go.
  search.onSearchChanged(QStringLiteral("   "));
  // 1000 ms is well past the 300 ms wait, so an unchanged query count means that no request was
  // set up, not that one is still waiting.
  clock.advance(Millis(1000));
  drain();
  EXPECT_EQ(queries.size(), 2);
  EXPECT_FALSE(search.active());
  EXPECT_TRUE(search.hubResults().empty());
}

TEST(GridHubRowsTest, TheFirstResultOfALivePaneShowsItAndTheRestAreResumeResults) {
  Connection c;
  c.id = QStringLiteral("c1");
  c.name = QStringLiteral("box");
  c.hubNodeName = QStringLiteral("node-1");
  MeshState mesh;
  MachineState machine;
  TmuxSession session;
  session.name = QStringLiteral("demo");
  TmuxWindow window;
  TmuxPane p;
  p.id = QStringLiteral("%5");
  window.panes = {p};
  session.windows = {window};
  machine.sessionTree = QList<TmuxSession>{session};
  machine.liveness = MachineLiveness::online;
  mesh.machines.insert(c.id, machine);
  auto result = [](const char* id, const char* liveness, const char* paneId) {
    ResumeItem r;
    r.conversationId = QString::fromLatin1(id);
    r.machine = QStringLiteral("node-1");
    r.liveness = QString::fromLatin1(liveness);
    if (paneId) r.paneId = QString::fromLatin1(paneId);
    return r;
  };
  // The results name the machine "node-1", which is the connection's hubNodeName and neither its
  // id nor its name. A result that does not get the live pane keeps its row, so four go in and
  // four come out in the same order.
  const std::vector<GridSearchRow> rows = gridHubRows(
      {result("a", "live", "%5"), result("b", "dormant", "%5"), result("c", "offline", "%5"),
       result("d", "live", "%404")},
      {c}, mesh);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].livePane);
  EXPECT_FALSE(rows[1].livePane) << "the same live pane shows once";
  EXPECT_FALSE(rows[2].livePane) << "an offline result is a resume result";
  EXPECT_FALSE(rows[3].livePane) << "a pane the fleet does not hold";
}

}  // namespace
}  // namespace wendrake
