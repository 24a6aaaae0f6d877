// The assets rail button's count: when the hub is asked to rank a pane's assets, what
// it is sent, how its answer is counted, and when a pane is asked again.
#include "app/providers/asset_suggestions_provider.h"

#include <gtest/gtest.h>

#include "app/models/mesh_state.h"
#include "app/providers/auth_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/services/adaptive/asset_curation.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/screens/terminal/terminal_chrome_seams.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/test_hub_requests.h"

namespace wendrake {
namespace {

const QString kSuggestLedgerKey = QStringLiteral("c1") + QChar(u'\0') + QStringLiteral("%1");
const QString kSuggestPaneKey = QStringLiteral("c1:main:%1");

class AssetSuggestionsTest : public testing::HubPeripheryTest {
 protected:
  void SetUp() override {
    HubPeripheryTest::SetUp();
    connectSignedIn();
    peers::installCurateAssetsRoute(hub, [this](const peers::HubRequest&) {
      return status == 200 ? peers::HubResponse::json(answer) : peers::HubResponse::error(status, "boom");
    });
  }

  // One frame showing `n` paths (the first `noisy` of them temporary files), newest last.
  void show(int n, int noisy = 0) {
    QList<TerminalLinkCandidate> frame;
    for (int i = 0; i < n; ++i) {
      const QString dir = i < noisy ? QStringLiteral("/tmp/") : QStringLiteral("/home/ada/app/");
      frame.push_back({.target = dir + QStringLiteral("f%1.cpp").arg(i)});
    }
    container->read(paneAssetLedgerProvider).recordTerminalLinks(kSuggestLedgerKey, frame);
  }
  AssetSuggestionsNotifier& suggestions() { return container->read(assetSuggestionsProvider); }
  void ensure(const QString& title = {}) {
    suggestions().ensureFresh(container->state(authProvider).token(), hubUrl, kSuggestLedgerKey, kSuggestPaneKey, {}, title);
  }
  std::size_t requests() const { return hub.requestsTo(QString::fromLatin1(kCurateAssetsPath)).size(); }
  // Asks and waits for the answer to be counted.
  void ensureAndWait(const QString& title = {}) {
    ensure(title);
    ASSERT_TRUE(settle([&] { return !suggestions().inFlight(kSuggestLedgerKey); }));
  }
  const AssetSuggestion& entry() { return suggestions().state().panes.at(kSuggestLedgerKey); }

  int status = 200;
  Json answer = {{"slateId", "s1"}, {"rankedIndices", Json::array({0, 3, 99, "x", 0})}, {"source", "t"}};
};

TEST_F(AssetSuggestionsTest, SixAssetsAreSentInLedgerOrderAndCountedLessNoise) {
  show(5);
  ensure();
  ensure();
  EXPECT_FALSE(suggestions().inFlight(kSuggestLedgerKey));
  EXPECT_EQ(suggestions().state().countOf(kSuggestLedgerKey), -1);

  // The newest asset is first in the ledger: ranked index 3 is f2 of the new frame.
  container->read(paneAssetLedgerProvider).clear(kSuggestLedgerKey);
  QList<TerminalLinkCandidate> frame;
  for (const char* t : {"/home/ada/a.md", "/home/ada/b.md", "/home/ada/c.md", "/tmp/scratch.txt", "/home/ada/e.md",
                        "/home/ada/f.md"})
    frame.push_back({.target = QString::fromLatin1(t)});
  container->read(paneAssetLedgerProvider).recordTerminalLinks(kSuggestLedgerKey, frame);
  ensure();
  ensure();  // a second rail build while the first is in flight asks nothing more
  ASSERT_TRUE(settle([&] { return !suggestions().inFlight(kSuggestLedgerKey); }));
  ASSERT_EQ(requests(), 1u);
  const Json body = hub.requestsTo(QString::fromLatin1(kCurateAssetsPath)).front().json().value_or(Json::object());
  EXPECT_EQ(body["paneKey"], "c1:main:%1");
  ASSERT_EQ(body["candidates"].size(), 6u);
  EXPECT_EQ(body["candidates"][0]["target"], "/home/ada/a.md");
  EXPECT_EQ(body["candidates"][3]["target"], "/tmp/scratch.txt");
  // 0 twice counts twice; 3 is noise, 99 out of range, "x" no index.
  EXPECT_EQ(entry().suggestedCount, 2);
  EXPECT_EQ(entry().assetCount, 6);
  const auto cached = container->read(assetCurationStoreProvider)->getCuration(kSuggestPaneKey, entry().contextKey);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->slateId, QStringLiteral("s1"));
  EXPECT_EQ(cached->snapshot.size(), 6);
}

TEST_F(AssetSuggestionsTest, APaneIsAskedAgainOnlyWhenItsContextItsSizeOrTheTimeMovesOn) {
  show(6);
  ensureAndWait();
  ASSERT_EQ(requests(), 1u);
  const int counted = entry().suggestedCount;

  struct Step {
    const char* name;
    std::function<void()> change;
    std::size_t requests;
  };
  const Step steps[] = {
      {"nothing new", [] {}, 1},
      {"seven more assets", [&] { show(13); }, 1},
      {"the eighth", [&] { show(14); }, 2},
      {"nine minutes on", [&] { clock.advance(Millis(540'000)); }, 2},
      {"ten minutes on", [&] { clock.advance(Millis(60'000)); }, 3},
  };
  for (const Step& s : steps) {
    s.change();
    ensureAndWait();
    EXPECT_EQ(requests(), s.requests) << s.name;
  }

  // A failed or unusable answer keeps the count but takes the new context and size.
  for (const auto& [code, reply] : {std::pair{500, Json::object()}, std::pair{200, Json{{"slateId", 7}}}}) {
    status = code;
    answer = reply;
    const std::size_t before = requests();
    const QString title = QStringLiteral("title %1").arg(before);
    ensureAndWait(title);
    EXPECT_EQ(requests(), before + 1);
    EXPECT_EQ(entry().suggestedCount, counted);
    EXPECT_EQ(entry().contextKey, AssetCurationStore::contextKey(title, {}));
    EXPECT_EQ(entry().assetCount, 14);
    // And waits like a success before asking again.
    ensureAndWait(title);
    EXPECT_EQ(requests(), before + 1);
  }
}

// The terminal's rail asks through its seam with what the hub projects for the pane:
// its title and summary go to the hub, and a pane whose work changes subject is
// asked again at once, while the same subject waits.
TEST_F(AssetSuggestionsTest, TheTerminalAsksWithThePanesProjectedTitleAndSummaryAndAgainWhenTheSubjectChanges) {
  show(6);
  const auto project = [&](const QString& title, const QString& summary) {
    PaneStateProjection projection;
    projection.id = QStringLiteral("p1");
    projection.paneId = QStringLiteral("%1");
    projection.title = title;
    projection.summary = summary;
    MachineState machine;
    machine.connectionId = QStringLiteral("c1");
    machine.hubData.briefings.insert(QStringLiteral("%1"), projection);
    InsertionMap<QString, MachineState> machines;
    machines.insert(QStringLiteral("c1"), machine);
    container->read(meshStateProvider).restoreMachines(std::move(machines));
  };
  const TerminalChromeSeams seams = container->read(terminalChromeSeamsProvider);
  ASSERT_TRUE(bool(seams.ensureAssetSuggestions));
  const auto railBuilt = [&] {
    seams.ensureAssetSuggestions(kSuggestLedgerKey, kSuggestPaneKey);
    ASSERT_TRUE(settle([&] { return !suggestions().inFlight(kSuggestLedgerKey); }));
  };
  const auto lastBody = [&] {
    return hub.requestsTo(QString::fromLatin1(kCurateAssetsPath)).back().json().value_or(Json::object());
  };

  project(QStringLiteral("Fix the parser"), QStringLiteral("Escapes split across frames"));
  railBuilt();
  ASSERT_EQ(requests(), 1u);
  EXPECT_EQ(lastBody()["paneTitle"], "Fix the parser");
  EXPECT_EQ(lastBody()["paneSummary"], "Escapes split across frames");
  EXPECT_EQ(entry().contextKey,
            AssetCurationStore::contextKey(QStringLiteral("Fix the parser"), QStringLiteral("Escapes split across frames")));

  railBuilt();
  EXPECT_EQ(requests(), 1u) << "the same subject is not asked again";

  project(QStringLiteral("Ship the release"), QStringLiteral("Tagging and notes"));
  railBuilt();
  ASSERT_EQ(requests(), 2u) << "a new subject is asked at once";
  EXPECT_EQ(lastBody()["paneTitle"], "Ship the release");
  EXPECT_EQ(lastBody()["paneSummary"], "Tagging and notes");
}

}  // namespace
}  // namespace wendrake
