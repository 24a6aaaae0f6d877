/*
 * Exercises a cache of terminal screens and the background refreshes that fill it, using a fake
 * clock and sources made of local lambdas. Screens enter through putContent, which may refuse or
 * shorten them, and leave through getContent, which also judges their age and marks them as
 * recently used. updatePreloads takes the longer path: it matches attention items to saved
 * connections, requests pane content and caches the answers. The lambdas read test variables by
 * reference, so changing a variable between calls changes what the preloader sees next.
 */
#include <gtest/gtest.h>

#include "app/models/attention_item.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/services/hub/hub_url.h"
#include "app/services/ssh/connection_preloader.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/async/completer.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// Scrollback is filled in so that a test can tell that the cached copy has lost it.
TerminalContent preloadScreen(const QString& text, int cols = 80, int rows = 24) {
  TerminalContentFields fields;
  fields.content = text;
  fields.paneWidth = cols;
  fields.paneHeight = rows;
  fields.scrollbackHistory = QStringLiteral("older");
  return TerminalContent(std::move(fields));
}

// Counts from 1 and puts no newline after the last number, so splitting the text again gives
// exactly `count` lines.
QString numberedLines(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QString::number(i);
  return lines.join(u'\n');
}

class ConnectionPreloaderTest : public ::testing::Test {
 protected:
  // The preloaders are not handed this clock, yet advancing it is what ages their entries and
  // reopens their rate limits.
  FakeClock clock;
};

TEST_F(ConnectionPreloaderTest, StoresFittingScreensTruncatedAndServesThemFor120s) {
  ConnectionPreloader preloader({});
  preloader.putContent("c1", "%1", preloadScreen(numberedLines(500)), 80, 24);
  const auto got = preloader.getContent("c1", "%1");
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->fromCache());
  EXPECT_FALSE(got->scrollbackHistory());
  const QStringList lines = got->content().split(u'\n');
  // The cut takes lines from the top: of 500 lines the last 200 stay, which are 301 to 500.
  ASSERT_EQ(lines.size(), 200);
  EXPECT_EQ(lines.front(), QStringLiteral("301"));
  EXPECT_EQ(lines.back(), QStringLiteral("500"));

  struct Case {
    const char* name;
    QString text;
    int cols, rows, viewCols, viewRows;
    bool stored;
  };
  const QString placeholder = QStringLiteral("Wendrake is viewing this pane on mobile. Mobile viewport releases.");
  const std::vector<Case> cases = {
      {"narrower than the view", "x", 80, 24, 120, 24, false},
      {"within the row tolerance", "x", 120, 22, 120, 24, true},
      {"four rows", "x", 120, 4, 120, 24, false},
      {"empty", "", 80, 24, 80, 24, false},
      {"placeholder", placeholder, 80, 24, 80, 24, false},
  };
  for (const Case& c : cases) {
    // The case name serves as the pane id, so no case can find a screen stored by an earlier one.
    preloader.putContent("c2", c.name, preloadScreen(c.text, c.cols, c.rows), c.viewCols, c.viewRows);
    EXPECT_EQ(preloader.getContent("c2", c.name).has_value(), c.stored) << c.name;
  }

  ConnectionPreloader aging({});
  aging.putContent("c1", "%1", preloadScreen("a"), 80, 24);
  aging.putContent("c1", "%2", preloadScreen("b"), 80, 24);
  clock.advance(120s);
  EXPECT_TRUE(aging.getContent("c1", "%1"));  // exactly 120 s: served and stored anew
  clock.advance(1s);
  // Pane %2 was not read at 120 s, so its age still counts from the put and is now 121 s.
  EXPECT_FALSE(aging.getContent("c1", "%2"));
  EXPECT_EQ(aging.cachedCount(), 1u);  // the expired entry is gone
}

TEST_F(ConnectionPreloaderTest, The31stPaneEvictsTheLeastRecentlyUsed) {
  ConnectionPreloader preloader({});
  for (int i = 0; i < 30; ++i) preloader.putContent("c1", QString::number(i), preloadScreen("s"), 80, 24);
  EXPECT_TRUE(preloader.getContent("c1", "0"));  // read: now the newest
  preloader.putContent("c1", "30", preloadScreen("s"), 80, 24);
  EXPECT_EQ(preloader.cachedCount(), 30u);
  EXPECT_TRUE(preloader.getContent("c1", "0"));
  // The read of pane 0 left pane 1 as the least recently used one when pane 30 came in.
  EXPECT_FALSE(preloader.getContent("c1", "1"));
  EXPECT_TRUE(preloader.getContent("c1", "30"));
}

TEST_F(ConnectionPreloaderTest, PreloadRequestsAttentionPanesOnceAtATime) {
  Connection studio;
  studio.id = "conn-studio";
  studio.name = "studio";
  studio.hubNodeName = "studio";
  QList<AttentionItem> items;
  // Item 0 names a node without a saved connection. The other seven resolve, one more than the six
  // requests made.
  for (int i = 0; i < 8; ++i) {
    AttentionItem item;
    item.node = i == 0 ? QStringLiteral("unknown-node") : QStringLiteral("studio");
    item.nodeIp = "10.0.0.5";
    item.paneId = "%" + QString::number(i);
    items << item;
  }
  std::vector<std::pair<QString, int>> asked;
  std::vector<Completer<std::optional<TerminalContent>>> replies;
  ConnectionPreloaderSources sources;
  sources.connections = [&] { return QList<Connection>{studio}; };
  sources.actionableItems = [&] { return items; };
  sources.displaySize = [] { return std::pair<int, int>{80, 24}; };
  sources.requestPaneContent = [&](QString, QString paneId, int maxLines) {
    asked.emplace_back(paneId, maxLines);
    // Grows in step with `asked`, so replies[0] answers the request for %1.
    replies.emplace_back();
    Future<std::optional<TerminalContent>> future = replies.back().future();
    // The future is a parameter, not a capture: a coroutine keeps its parameters in its frame,
    // while captures would die with this temporary lambda before the coroutine resumes.
    return [](Future<std::optional<TerminalContent>> f) -> QCoro::Task<std::optional<TerminalContent>> {
      std::optional<TerminalContent> out = co_await f;
      co_return out;
    }(future);
  };
  ConnectionPreloader preloader(sources);
  // Both calls finish while every reply is still open, so the content arrives later, under
  // refreshRunning().
  auto first = testing::start(preloader.updatePreloads());
  auto second = testing::start(preloader.updatePreloads());
  ASSERT_TRUE(testing::waitFor([&] { return *first && *second && asked.size() == 6u; }));
  // The wait above ends at the sixth request; more pumping gives a seventh time to show up.
  testing::pumpEvents(50);
  EXPECT_EQ(asked.size(), 6u);  // six requests, the unresolved item skipped, one refresh
  EXPECT_EQ(asked.front(), (std::pair<QString, int>{"%1", 200}));
  EXPECT_TRUE(preloader.refreshRunning());
  replies[0].complete(preloadScreen("preloaded"));
  // An empty answer lets the refresh end but leaves no entry, hence the count of 1 below.
  for (std::size_t i = 1; i < replies.size(); ++i) replies[i].complete(std::nullopt);
  ASSERT_TRUE(testing::waitFor([&] { return !preloader.refreshRunning(); }));
  const auto cached = preloader.getContent("conn-studio", "%1");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->connectionId(), QStringLiteral("conn-studio"));
  EXPECT_EQ(preloader.cachedCount(), 1u);
}

TEST_F(ConnectionPreloaderTest, TreeRefreshesAreRateLimitedApart) {
  int fetches = 0;
  int applied = 0;
  std::optional<HubTreeSnapshot> pushed;
  ConnectionPreloaderSources sources;
  // The outer lambda is a plain function, so the counter moves at the call itself. The empty
  // result still uses up the caller's interval.
  sources.fetchTreeSnapshot = [&]() -> QCoro::Task<std::optional<HubTreeSnapshot>> {
    ++fetches;
    return []() -> QCoro::Task<std::optional<HubTreeSnapshot>> { co_return std::nullopt; }();
  };
  sources.pushedTreeSnapshot = [&] { return pushed; };
  sources.applyTree = [&](const HubTreeSnapshot&) { ++applied; };
  QList<Connection> saved;
  sources.connections = [&] { return saved; };
  ConnectionPreloader preloader(sources);
  // ASSERT_TRUE needs a function returning void, and on failure it leaves this lambda only, not
  // the test.
  const auto run = [](QCoro::Task<void> task) { ASSERT_TRUE(testing::waitFor([d = testing::start(std::move(task))] { return *d; })); };

  run(preloader.discoverAllTrees());
  run(preloader.discoverAllTrees());
  EXPECT_EQ(fetches, 1);
  run(preloader.refreshTreeFromHttp());
  EXPECT_EQ(fetches, 2);  // its own time mark
  // After 8 s the HTTP refresh may fetch again but discovery may not; discovery gets its turn at
  // 60 s, after the next advance.
  clock.advance(8s);
  run(preloader.refreshTreeFromHttp());
  run(preloader.discoverAllTrees());
  EXPECT_EQ(fetches, 3);
  clock.advance(52s);
  run(preloader.discoverAllTrees());
  EXPECT_EQ(fetches, 4);

  // A pushed snapshot is applied once for the same saved machines: asking again on
  // every build of a screen changes nothing. A new snapshot, or a machine saved since,
  // is applied again; no fetch is made while the hub pushes.
  pushed = HubTreeSnapshot{.generation = 7};
  // The clock has not moved since the last discovery, so applying a pushed snapshot does not wait
  // for the fetch interval.
  run(preloader.discoverAllTrees());
  run(preloader.discoverAllTrees());
  EXPECT_EQ(applied, 1);
  pushed->generation = 8;
  run(preloader.discoverAllTrees());
  run(preloader.discoverAllTrees());
  EXPECT_EQ(applied, 2);
  saved.push_back(Connection{.id = QStringLiteral("c2")});
  run(preloader.discoverAllTrees());
  run(preloader.discoverAllTrees());
  EXPECT_EQ(applied, 3);
  EXPECT_EQ(fetches, 4);

  // The hub's tree state address is derived from the WebSocket address.
  EXPECT_EQ(hubHttpBase("wss://ws.example.com/ws") + "/state", QStringLiteral("https://ws.example.com/state"));
}

}  // namespace
}  // namespace wendrake
