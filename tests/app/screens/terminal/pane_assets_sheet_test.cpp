// The assets sheet against the test hub: when the hub is asked, what is sent, the
// cached curation's freshness, votes across openings, opening links, and Clear.
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/screens/terminal/pane_assets_sheet.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>

#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/device/url_launcher.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Keeps each address handed to it and reports success, so no browser is opened and a test can
// count what got past the sheet's own check.
class RecordingAssetsUrlLauncher final : public UrlLauncher {
 public:
  bool launch(const QUrl& url) override {
    launched.push_back(url);
    return true;
  }
  std::vector<QUrl> launched;
};

// The live ledger and the curation store use different keys for the same pane: here the connection
// and the pane are joined by a NUL character, below by colons with the session between. The %1 is
// part of the key itself; neither string is passed through arg().
const QString kAssetsLedgerKey = QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%1");
const QString kAssetsPaneKey = QStringLiteral("c1:main:%1");

// Equal arguments give equal targets, so a test can call this again to name what it stored
// earlier. Another stem gives a set that shares no target with the first.
QList<PaneAsset> numberedAssets(int count, const QString& stem = QStringLiteral("/home/ada/app/src/f")) {
  QList<PaneAsset> out;
  for (int i = 0; i < count; ++i) {
    PaneAsset a;
    a.kind = PaneAssetKind::path;
    a.target = stem + QString::number(i) + QStringLiteral(".cpp");
    a.lastSeenAtMs = 1;
    out.push_back(a);
  }
  return out;
}

class PaneAssetsSheetTest : public testing::HubPeripheryTest {
 protected:
  // The order matters: the launcher has to exist before it is given to connectSignedIn as an
  // override, the container has to exist before the harness that takes it, and the curation route
  // has to stand before a sheet can ask for it.
  void SetUp() override {
    HubPeripheryTest::SetUp();
    launcher = std::make_shared<RecordingAssetsUrlLauncher>();
    connectSignedIn({overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher))});
    peers::installCurateAssetsRoute(hub);
    harness = std::make_unique<testing::WidgetHarness>(*container);
    overlays = new OverlayHost(&harness->window());
  }
  // The sheet is only borrowed from the harness, so its pointer is cleared and not deleted. The
  // harness goes here, while the container it was built on still exists.
  void TearDown() override {
    sheet = nullptr;
    harness.reset();
  }

  void setLive(QList<PaneAsset> assets) { container->read(paneAssetLedgerProvider).replacePane(kAssetsLedgerKey, std::move(assets)); }
  std::shared_ptr<AssetCurationStore> store() { return container->read(assetCurationStoreProvider); }
  void drainStore() {
    // The future is passed as an argument and not captured. The lambda is a temporary that dies at
    // the end of this statement, and its captures with it, whereas a coroutine keeps its
    // parameters in its own frame until it finishes.
    auto done = testing::start([](Future<void> writes) -> QCoro::Task<void> { co_await writes; }(store()->drained()));
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(settle([&] { return *done; }));
  }

  // Opens a sheet as the screen does and waits for its curation attempt to end.
  PaneAssetsSheet* open(const QString& title = {}, const QString& summary = {}) {
    // Only one sheet exists at a time, so the harness finds widgets of the new one, and whatever a
    // reopened sheet still knows must have come from the store or the ledger.
    if (sheet) delete sheet;
    PaneAssetsSheetInputs inputs;
    inputs.ledgerKey = kAssetsLedgerKey;
    inputs.paneKey = kAssetsPaneKey;
    inputs.paneTitle = title;
    inputs.paneSummary = summary;
    inputs.onOpen = [this](QString path) { opened.push_back(path); };
    inputs.onInsert = [this](QString text) { inserted.push_back(text); };
    sheet = harness->mount(new PaneAssetsSheet(*container, std::move(inputs)));
    sheet->resize(600, 500);
    // The curation is asked after the first frame; frames come with the clock. Once
    // the hub is asked, its answer is awaited in real time: moving the clock on
    // would run out the request's time-out on a loaded machine.
    EXPECT_TRUE(testing::waitFor([&] {
      // A sheet that does not ask the hub keeps getting 16 ms steps until it reports loaded; after
      // the first request the clock stands still.
      if (sheet->hubRequests() == 0) clock.advance(Millis(16));
      return sheet->loaded();
    }));
    harness->settle();
    return sheet;
  }
  // Counts all curation requests since the hub was set up, not those of the current sheet, so a
  // test that opens several compares with an earlier count.
  std::size_t curateRequests() const { return hub.requestsTo(QString::fromLatin1(kCurateAssetsPath)).size(); }

  std::shared_ptr<RecordingAssetsUrlLauncher> launcher;
  std::unique_ptr<testing::WidgetHarness> harness;
  OverlayHost* overlays = nullptr;
  PaneAssetsSheet* sheet = nullptr;
  std::vector<QString> opened, inserted;
};

TEST_F(PaneAssetsSheetTest, FiveAssetsNeverAskTheHubSixDoAndLinksGoWithoutQueryOrFragment) {
  // Five assets are the most that stay uncurated; the link added below makes six and crosses the
  // limit.
  setLive(numberedAssets(5));
  open();
  EXPECT_EQ(curateRequests(), 0u);
  EXPECT_FALSE(sheet->curated());
  EXPECT_NE(harness->find<QLabel>(QStringLiteral("pane-assets-uncurated")), nullptr);

  QList<PaneAsset> six = numberedAssets(5);
  PaneAsset link;
  link.kind = PaneAssetKind::url;
  link.target = QStringLiteral("https://x.io/a?code=1#f");
  link.occurrences = 3;
  // Put first so that it is candidate 0 in the request and entry 0 of the snapshot.
  six.prepend(link);
  setLive(six);
  open(QStringLiteral("Fix parser"));
  ASSERT_EQ(curateRequests(), 1u);
  const auto request = hub.requestsTo(QString::fromLatin1(kCurateAssetsPath)).front();
  EXPECT_EQ(request.header("authorization"), "Bearer " + container->state(authProvider).token().toUtf8());
  const Json body = request.json().value_or(Json());
  EXPECT_EQ(body["paneKey"], "c1:main:%1");
  EXPECT_EQ(body["paneTitle"], "Fix parser");
  ASSERT_EQ(body["candidates"].size(), 6u);
  // The query and the fragment are cut from what is sent, while the sheet keeps them for opening
  // the link. lastSeenAtMs is 0 because the link above was given no time.
  EXPECT_EQ(body["candidates"][0], (Json{{"kind", "url"}, {"target", "https://x.io/a"}, {"lastSeenAtMs", 0},
                                         {"occurrences", 3}}));
  EXPECT_EQ(body["candidates"][1]["kind"], "path");
  ASSERT_TRUE(sheet->curated());
  EXPECT_EQ(sheet->snapshot()[0].target, link.target) << "the sheet keeps the whole target";
  // Writes to the store finish later, so they are awaited before the cached entry is read back.
  drainStore();
  const auto cached = store()->getCuration(kAssetsPaneKey, sheet->contextKey());
  ASSERT_TRUE(cached.has_value());
  // The second half of a snapshot pair is the target, stored whole as well.
  EXPECT_EQ(cached->snapshot[0].second, link.target);
  harness->renderToPng(QStringLiteral("pane_assets_sheet_suggested"), sheet);
}

TEST_F(PaneAssetsSheetTest, ACachedCurationIsReusedUntilTheContentProgressesOrItGetsOld) {
  struct Case {
    const char* name;
    int fresh;          // live targets not in the cached ten
    Millis age;         // since the cache was stored
    bool asksTheHub;
  };
  // Each limit is approached from both sides. Three new targets beside ten are 0.3 and keep the
  // cache, four are 0.4 and do not. Nine minutes is still fresh, and exactly ten is already old
  // even when nothing changed.
  const Case cases[] = {
      {"3 new beside 10, 9 minutes", 3, Millis(9 * 60'000), false},
      {"4 new beside 10", 4, Millis(9 * 60'000), true},
      {"nothing new, 10 minutes", 0, Millis(10 * 60'000), true},
  };
  for (const auto& c : cases) {
    // The case before may have left the hub's answer in the cache, which would otherwise be reused
    // here.
    store()->clearPane(kAssetsPaneKey);
    // Stored `age` ago (the account's session is left alone by not moving the clock).
    CachedAssetCuration entry{QStringLiteral("cached-slate"), {0, 1, 2}, {}, QStringLiteral("hub"), QStringLiteral("m"),
                              clock.wallMillis() - c.age.count()};
    // The snapshot holds exactly the ten targets that are also live below, so only the extra ones
    // count as new.
    for (const auto& a : numberedAssets(10)) entry.snapshot.push_back({QStringLiteral("path"), a.target});
    // The context key of an empty title and summary is the one open() uses without arguments.
    // Under another key the entry would not be found and the first case would ask the hub too.
    store()->putCuration(kAssetsPaneKey, AssetCurationStore::contextKey({}, {}), entry);
    drainStore();
    setLive(numberedAssets(10) + numberedAssets(c.fresh, QStringLiteral("/home/ada/app/new/g")));
    const std::size_t before = curateRequests();
    open();
    EXPECT_EQ(curateRequests() - before, c.asksTheHub ? 1u : 0u) << c.name;
    // The slate's id shows where the curation came from: the cached one must be kept when the hub
    // is not asked and replaced when it is.
    EXPECT_EQ(sheet->curation().slateId == QStringLiteral("cached-slate"), !c.asksTheHub) << c.name;
    if (!c.asksTheHub) {
      EXPECT_TRUE(sheet->slateLogged()) << c.name << ": a cached slate counts as reported";
    }
  }
}

TEST_F(PaneAssetsSheetTest, VotesSwitchNeverWithdrawAndComeBackOnReopeningByTarget) {
  setLive(numberedAssets(6));
  open(QStringLiteral("Fix parser"), QStringLiteral("Tests pass"));
  ASSERT_TRUE(sheet->curated());
  // A second vote in the same direction leaves the first in place and does not take it back.
  sheet->vote(2, QStringLiteral("up"));
  sheet->vote(2, QStringLiteral("up"));
  sheet->vote(4, QStringLiteral("down"));
  sheet->vote(4, QStringLiteral("up"));
  // There are six assets, so index 9 names none, and no third vote turns up in the store.
  sheet->vote(9, QStringLiteral("up"));
  drainStore();
  const auto stored = store()->getVotes(kAssetsPaneKey, sheet->contextKey());
  // Votes are stored by target and not by index, which is what lets them survive a change of
  // order.
  EXPECT_EQ(stored, (std::map<QString, QString>{{numberedAssets(6)[2].target, QStringLiteral("up")},
                                                {numberedAssets(6)[4].target, QStringLiteral("up")}}));

  // The ledger's order changed: the votes follow their targets.
  QList<PaneAsset> reversed = numberedAssets(6);
  std::reverse(reversed.begin(), reversed.end());
  // Eight new targets: the cached slate is out of date, so the hub ranks the new list.
  setLive(reversed + numberedAssets(8, QStringLiteral("/home/ada/app/more/h")));
  // The title and the summary are those of the first opening, so the context key is equal and the
  // stored votes are found again.
  open(QStringLiteral("Fix parser"), QStringLiteral("Tests pass"));
  ASSERT_TRUE(sheet->curated());
  // Reversing six assets moves index i to 5 - i: the vote on 2 is now at 3 and the one on 4 at 1.
  EXPECT_EQ(sheet->votes(), (std::map<int, QString>{{3, QStringLiteral("up")}, {1, QStringLiteral("up")}}));

  open(QStringLiteral("Another title"), QStringLiteral("Tests pass"));
  EXPECT_TRUE(sheet->votes().empty()) << "a new context starts without votes";
}

TEST_F(PaneAssetsSheetTest, OnlyWebLinksAreLaunchedAndFilesGoToTheOpener) {
  // The list can be empty because openAsset is given its assets directly.
  setLive({});
  open();
  const auto asset = [](PaneAssetKind kind, const char* target) {
    PaneAsset a;
    a.kind = kind;
    a.target = QString::fromUtf8(target);
    return a;
  };
  // Only http and https get through; a script or a file address must not reach the launcher even
  // though the asset's kind says url.
  sheet->openAsset(asset(PaneAssetKind::url, "javascript:alert(1)"));
  sheet->openAsset(asset(PaneAssetKind::url, "file:///etc/passwd"));
  sheet->openAsset(asset(PaneAssetKind::url, "https://x.io/a?code=1#f"));
  sheet->openAsset(asset(PaneAssetKind::url, "http://localhost:3000/"));
  sheet->openAsset(asset(PaneAssetKind::path, "/home/ada/app/README.md"));
  ASSERT_EQ(launcher->launched.size(), 2u);
  EXPECT_EQ(launcher->launched[0].toString(), QStringLiteral("https://x.io/a?code=1#f")) << "opened whole";
  // A path goes to the sheet's onOpen callback and does not touch the launcher.
  EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("/home/ada/app/README.md")}));
}

TEST_F(PaneAssetsSheetTest, SuggestedSkipsNoiseAndOutOfRangeIndicesAndPagesTenAtATime) {
  QList<PaneAsset> assets = numberedAssets(12);
  PaneAsset noise;
  noise.target = QStringLiteral("/home/ada/app/node_modules/x.js");
  // The noise is appended last and so has index 12, which the hub's answer ranks first.
  assets.push_back(noise);
  setLive(assets);
  // Takes the place of the route from SetUp for the requests that follow.
  peers::installCurateAssetsRoute(hub, [](const peers::HubRequest&) {
    return peers::HubResponse::json(
        {{"slateId", "s"}, {"rankedIndices", {12, 40, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {"source", "hub"}});
  });
  open();
  ASSERT_TRUE(sheet->curated());
  // Of the 15 ranked indices, 12 is the noise and 40 and -1 point outside the 13 assets; 0 to 11
  // remain. Ten of them fill the first page, which leaves 2 for the button.
  EXPECT_EQ(sheet->suggestedCandidates().size(), 12);
  EXPECT_EQ(sheet->shownSuggestions().size(), 10);
  auto* more = harness->find<QAbstractButton>(QStringLiteral("pane-assets-more"));
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), QStringLiteral("Show 2 more suggested"));
  ASSERT_TRUE(harness->click(QStringLiteral("pane-assets-more")));
  harness->settle();
  EXPECT_EQ(sheet->shownSuggestions().size(), 12);
  // The sheet may delete the button or hide it; both are accepted.
  const auto* gone = harness->find<QAbstractButton>(QStringLiteral("pane-assets-more"));
  EXPECT_TRUE(!gone || gone->isHidden()) << "the button is gone once all show";

  // Every ranked asset noise: the notice, while All still lists the assets.
  peers::installCurateAssetsRoute(hub, [](const peers::HubRequest&) {
    return peers::HubResponse::json({{"slateId", "s"}, {"rankedIndices", Json::array({0})}});
  });
  QList<PaneAsset> noisy;
  for (int i = 0; i < 6; ++i) {
    PaneAsset n = noise;
    n.target = QStringLiteral("/home/ada/.cache/n%1").arg(i);
    noisy.push_back(n);
  }
  setLive(noisy);
  // A new title means a new context, so the curation cached by the first part of the test cannot
  // answer for this list.
  open(QStringLiteral("noise"));
  ASSERT_TRUE(sheet->curated());
  EXPECT_NE(harness->find<QLabel>(QStringLiteral("pane-assets-nothing-stood-out")), nullptr);
  // The All tab counts all six assets, noise included; the filter applies to the suggestions only.
  EXPECT_EQ(harness->find<QTabWidget>(QStringLiteral("pane-assets-tabs"))->tabText(1), QStringLiteral("All (6)"));
}

TEST_F(PaneAssetsSheetTest, ClearForgetsTheListAndEveryContextOfThePane) {
  setLive(numberedAssets(7));
  open(QStringLiteral("one"));
  sheet->vote(0, QStringLiteral("up"));
  // The cache holds the pane in another context than its votes.
  store()->putCuration(kAssetsPaneKey, QStringLiteral("another-context"),
                       CachedAssetCuration{QStringLiteral("s"), {0}, {}, {}, {}, clock.wallMillis()});
  drainStore();
  // Makes sure there is a vote to lose; without it the empty result after Clear would prove
  // nothing.
  ASSERT_EQ(store()->getVotes(kAssetsPaneKey, sheet->contextKey()).size(), 1u);
  ASSERT_TRUE(harness->click(QStringLiteral("pane-assets-clear")));
  // Clear changes the store as well, so its writes are awaited before the store is read.
  drainStore();
  harness->settle();
  EXPECT_TRUE(container->state(paneAssetLedgerProvider).assetsOf(kAssetsLedgerKey).isEmpty());
  EXPECT_TRUE(store()->getVotes(kAssetsPaneKey, sheet->contextKey()).empty());
  EXPECT_FALSE(store()->getCuration(kAssetsPaneKey, QStringLiteral("another-context")).has_value());
  EXPECT_FALSE(store()->getCuration(kAssetsPaneKey, sheet->contextKey()).has_value());
  EXPECT_FALSE(sheet->curated());
  EXPECT_TRUE(harness->find<QLabel>(QStringLiteral("pane-assets-empty"))->isVisible());
  // With nothing left to clear, the button goes away together with the list.
  EXPECT_FALSE(harness->find<QWidget>(QStringLiteral("pane-assets-clear"))->isVisible());
}

TEST(PaneAssetsSheetRules, ProgressAndAgeTables) {
  // Builds the numbers from up to from + count - 1 as strings, so two ranges overlap exactly where
  // their numbers do.
  const auto targets = [](int from, int count) {
    QSet<QString> out;
    for (int i = from; i < from + count; ++i) out.insert(QString::number(i));
    return out;
  };
  struct Progress {
    QSet<QString> cached, live;
    bool progressed;
  };
  // New targets count as progress once there are 8 of them or they reach 0.4 of the cached number:
  // 8 beside 100 is enough by count alone, 7 is not. Targets that vanished do not count, and an
  // empty cached set gives no progress, however many are live.
  const Progress progress[] = {
      {targets(0, 10), targets(0, 13), false},   // 3 of 10
      {targets(0, 10), targets(0, 14), true},    // 4 of 10 = 0.4
      {targets(0, 100), targets(0, 108), true},  // 8 new
      {targets(0, 100), targets(0, 107), false},
      {targets(0, 10), targets(5, 3), false},    // only vanished
      {{}, targets(0, 50), false},
  };
  for (const auto& p : progress) EXPECT_EQ(assetLedgerProgressed(p.cached, p.live), p.progressed) << p.live.size();

  const qint64 now = 1'000'000'000;
  const qint64 minute = 60'000;
  // Time 0 stands for not known and gives no text instead of a very long age.
  EXPECT_EQ(paneAssetAgo(0, now), QString());
  EXPECT_EQ(paneAssetAgo(now - 30'000, now), QStringLiteral("just now"));
  EXPECT_EQ(paneAssetAgo(now - 5 * minute, now), QStringLiteral("5m"));
  EXPECT_EQ(paneAssetAgo(now - 59 * minute, now), QStringLiteral("59m"));
  // Ages are rounded down to the largest whole unit: one minute short of a day is still 23h.
  EXPECT_EQ(paneAssetAgo(now - (23 * 60 + 59) * minute, now), QStringLiteral("23h"));
  EXPECT_EQ(paneAssetAgo(now - 24 * 60 * minute, now), QStringLiteral("1d"));
  EXPECT_EQ(paneAssetAgo(now - 2 * 24 * 60 * minute, now), QStringLiteral("2d"));

  // An unknown kind falls back to the file's extension, while a known kind wins over it, as the
  // next line shows with the same path.
  EXPECT_EQ(paneAssetFromSnapshot(QStringLiteral("weird"), QStringLiteral("/a/b.png")).kind, PaneAssetKind::image);
  EXPECT_EQ(paneAssetFromSnapshot(QStringLiteral("url"), QStringLiteral("/a/b.png")).kind, PaneAssetKind::url);
}

}  // namespace
}  // namespace wendrake
