// The screen's frame, geometry and scroll steps end to end over the test daemon: the
// offline queue's overflow, a font-size change refitting the pane, the attention
// recorder's signature, and a history slice that answers after a pane reset.
#include <cmath>
#include <random>
#include <set>

#include <QTest>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/models/attention_item.h"
#include "app/providers/hub_provider.h"
#include "app/providers/link_state_provider.h"
#include "app/providers/pane_asset_ledger_provider.h"
#include "app/providers/session_service_provider.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/services/adaptive/pane_asset_ledger.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "app/providers/settings_provider.h"
#include "app/screens/terminal/terminal_frame_listeners.h"
#include "app/screens/terminal/terminal_virtualized_render.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_provider.h"
#include "app/services/network/connectivity_source.h"
#include "app/services/network/network_monitor.h"
#include "app/services/session/session_service.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"
#include "tests/app/screens/terminal/terminal_screen_road_fixture.h"
#include "tests/peers/test_daemon_pane_slices.h"

namespace wendrake {
namespace {

// The device's connectivity as a test scripts it.
class ScriptedConnectivity final : public ConnectivitySource {
 public:
  QCoro::Task<QStringList> current() override { co_return reading; }
  Stream<QStringList>& changes() override { return changes_; }
  void notify(const QStringList& next) {
    reading = next;
    changes_.add(next);
  }
  QStringList reading{QStringLiteral("wifi")};
  Stream<QStringList> changes_;
};

class TerminalFramesRoad : public testing::TerminalScreenRoad {
 protected:
  void SetUp() override {
    withOverlayHost = true;
    TerminalScreenRoad::SetUp();
  }

  QString currentSnack() {
    OverlayHost* host = harness ? OverlayHost::of(stageOf(openedScreen())) : nullptr;
    const SnackBar* bar = host ? host->snackBars().current() : nullptr;
    return bar ? bar->text : QString();
  }

  // The live pane at the size of its first fit, which took the lease; none otherwise.
  TerminalScreen* openLeased() {
    pane.setLeasesResizes(true);
    signInWithMachine();
    TerminalScreen* screen = openLive();
    if (!screen) return nullptr;
    TerminalScreenState& s = screen->state();
    return advanceUntil([&] { return !pane.leaseHolder().isEmpty() && !s._viewportFitInFlight; }) ? screen : nullptr;
  }

  int lastResizeCols() const {
    const auto resizes = pane.resizeRequests();
    return resizes.empty() ? 0 : static_cast<int>(resizes.back().map.value("cols", 0));
  }
};

TEST_F(TerminalFramesRoad, InputThatTheOfflineQueueRefusesIsNamedWithItsLength) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  daemon.stop();
  ASSERT_TRUE(advanceUntil([&] {
    return container->read(daemonClientProvider)->state() != DaemonConnectionState::authenticated;
  }));
  SessionServiceNotifier& session = container->read(sessionServiceProvider);
  // The queue holds 10000 characters: the first input fits, the next 120 do not.
  spawn(session.sendKeyData(QString(9950, QLatin1Char('a'))), "test");
  ASSERT_TRUE(advanceUntil([&] { return session.state().queuedInputLength == 9950; }))
      << session.state().queuedInputLength;
  spawn(session.sendKeyData(QString(120, QLatin1Char('b'))), "test");
  ASSERT_TRUE(advanceUntil([&] { return !currentSnack().isEmpty(); }));
  EXPECT_EQ(currentSnack(), QStringLiteral("Input queue full — 120 chars dropped"));
  EXPECT_EQ(session.state().queuedInputLength, 9950) << "the refused input is not queued";
}

TEST_F(TerminalFramesRoad, ControlEqualsRefitsThePaneToTheLargerCellsAndControlMinusBack) {
  TerminalScreen* screen = openLeased();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const int cols = s.viewData().paneWidth;
  const double fontSize = container->state(settingsProvider).fontSize;

  AnsiTextView* view = stageOf(screen)->view();
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
  ASSERT_TRUE(advanceUntil([&] { return container->state(settingsProvider).fontSize == fontSize + 1; }));
  // The stage did not change size: the new cell size alone asks for the fit.
  ASSERT_TRUE(advanceUntil([&] { return lastResizeCols() > 0 && lastResizeCols() < cols; }))
      << "cols " << cols << ", last resize " << lastResizeCols();
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().paneWidth == lastResizeCols() && !s._viewportFitInFlight; }));
  EXPECT_EQ(pane.screen().width, s.viewData().paneWidth) << "the pane took the columns";
  EXPECT_FALSE(diagLines(QStringLiteral("snack")).join(u' ').contains(QStringLiteral("Input queue")));

  QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().paneWidth == cols && !s._viewportFitInFlight; }))
      << s.viewData().paneWidth << " vs " << cols;
}

// The fleet's attention items go to the recorder once per distinct list; the same list
// again writes nothing.
TEST_F(TerminalFramesRoad, AnAttentionListIsRecordedOncePerDistinctOrder) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalFrameListeners& listeners = *screen->state().frameListeners_;
  AttentionItem a;
  a.paneId = QStringLiteral("%1");
  a.source = QStringLiteral("hook");
  a.event = QStringLiteral("stop");
  AttentionItem b = a;
  b.paneId = QStringLiteral("%2");
  listeners.onAttentionItems({a, b});
  const QString first = listeners.attentionSignature();
  listeners.onAttentionItems({a, b});
  EXPECT_EQ(listeners.attentionSignature(), first);
  listeners.onAttentionItems({b, a});
  EXPECT_NE(listeners.attentionSignature(), first) << "the order is part of the signature";
  EXPECT_TRUE(first.startsWith(QStringLiteral("[[\"%1\",\"hook\",\"stop\"")));
}

// With the device off the network the pane's link says so, whatever the machine
// answered last; when the network returns the session attaches the pane again.
TEST_F(TerminalFramesRoad, OffTheNetworkTheLinkIsUnavailableAndTheSessionReconnectsWhenItReturns) {
  auto source = std::make_unique<ScriptedConnectivity>();
  ScriptedConnectivity* connectivity = source.get();
  DeviceNetworkMonitor monitor(std::move(source), [](const QString&, const QString&, const Json&) {});
  (void)testing::start(monitor.start());
  signInWithMachine({}, {overrideWithValue(networkMonitorProvider, static_cast<NetworkMonitor*>(&monitor))});
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  LinkStateNotifier& link = container->read(linkStateProvider);
  ASSERT_TRUE(advanceUntil([&] { return link.state().condition == LinkCondition::ready; }));
  auto attaches = [&] { return daemon.messagesOfType(QStringLiteral("Attach")).size(); };

  connectivity->notify({QStringLiteral("none")});
  ASSERT_TRUE(advanceUntil([&] { return link.state().condition == LinkCondition::unavailable; }));
  auto* control = harness->find<QWidget>(QStringLiteral("link-control"));
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->toolTip().contains(QStringLiteral("Unavailable"))) << control->toolTip().toStdString();
  advance(Millis(6000), Millis(100));
  harness->settle();
  EXPECT_EQ(link.state().condition, LinkCondition::unavailable) << "for as long as the network is away";

  const std::size_t attachesBeforeReturn = attaches();
  connectivity->notify({QStringLiteral("wifi")});
  ASSERT_TRUE(advanceUntil([&] { return attaches() > attachesBeforeReturn; })) << "the pane is attached again";
  ASSERT_TRUE(advanceUntil([&] { return link.state().condition == LinkCondition::ready; }));
}

// A frame of this machine leaves its paths in the pane's assets before any gate
// judges it: one of another pane, which the screen does not show, counts too.
TEST_F(TerminalFramesRoad, APathInAFrameTheGatesDropStillReachesThatPanesAssets) {
  signInWithMachine();
  TerminalScreen* screen = openLive();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const QString shown = s.viewData().content;
  TerminalLinkCandidate link;
  link.target = QStringLiteral("/srv/app/notes.md");
  link.segments = {TerminalLinkSegment{0, 5, 22}};
  TerminalContentFields f;
  f.connectionId = QStringLiteral("c1");
  f.paneId = QStringLiteral("%9");
  f.content = QStringLiteral("see /srv/app/notes.md");
  f.paneWidth = s.viewData().paneWidth;
  f.paneHeight = s.viewData().paneHeight;
  f.terminalLinks = QList<TerminalLinkCandidate>{link};
  const qsizetype discardsBefore = diagLines(QStringLiteral("content_discard_pane")).size();
  s._onPollingContent(TerminalContent(f));
  harness->settle();

  EXPECT_EQ(diagLines(QStringLiteral("content_discard_pane")).size(), discardsBefore + 1) << "the frame is dropped";
  EXPECT_EQ(s.viewData().content, shown);
  const QList<PaneAsset> assets =
      container->read(paneAssetLedgerProvider).state().assetsOf(paneAssetKey(QStringLiteral("c1"), QStringLiteral("%9")));
  ASSERT_EQ(assets.size(), 1);
  EXPECT_EQ(assets.front().target, link.target);

  // A frame of another machine leaves nothing.
  f.connectionId = QStringLiteral("c2");
  f.paneId = QStringLiteral("%8");
  s._onPollingContent(TerminalContent(f));
  EXPECT_TRUE(container->read(paneAssetLedgerProvider).state().assetsOf(paneAssetKey(QStringLiteral("c1"), QStringLiteral("%8"))).isEmpty());
  EXPECT_TRUE(container->read(paneAssetLedgerProvider).state().assetsOf(paneAssetKey(QStringLiteral("c2"), QStringLiteral("%8"))).isEmpty());
}

class TerminalFramesSlicesRoad : public TerminalFramesRoad {
 protected:
  void SetUp() override {
    TerminalFramesRoad::SetUp();
    peers::DaemonAuthOk ok;
    ok.capabilities = QStringList{QStringLiteral("viewport-scroll-sync")};
    daemon.setAuthOk(ok);
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }

  peers::TestDaemonSlices slices{daemon};
};

TEST_F(TerminalFramesSlicesRoad, AHistorySliceThatAnswersAfterAPaneResetIsNeitherKeptNorShown) {
  TerminalScreen* screen = openVirtualizedAtFittedSize();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const int rows = s.viewData().paneHeight;
  slices.setNumberedLines(rows + 2000, rows, s.viewData().paneWidth);
  slices.pushVirtualizedCheckpoint(0, 1000);
  const QString bottom = QStringLiteral("L%1").arg(rows + 1999);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(bottom); }));

  TerminalVirtualizedRender& v = s.virtualizedRender();
  slices.setHeld(true);
  const std::size_t asked = slices.sliceRequests().size();
  v.handleVirtualizedScroll(30);
  ASSERT_TRUE(advanceUntil([&] { return slices.sliceRequests().size() > asked; }));
  // The pane is reset (a switch away and back) while the daemon still works on it.
  s._resetForNewPane(QStringLiteral("%1"), QStringLiteral("test-reset"));
  slices.releaseHeld();
  advance(Millis(1000));
  harness->settle();
  EXPECT_FALSE(v.cachedSlice(QStringLiteral("%1"), 30).has_value()) << "the late answer is not kept";
  // The slice 30 rows up starts at line 1970, which the live screen never shows.
  const QString sliceTop = QStringLiteral("L1970\n");
  EXPECT_FALSE(s.viewData().content.contains(sliceTop)) << s.viewData().content.left(200).toStdString();

  // Asked again now, the same slice is fetched and shown.
  v.handleVirtualizedScroll(30);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(sliceTop); }))
      << s.viewData().content.left(200).toStdString();
}

// A seeded schedule of history fetches, answers, pane resets, navigations, live
// frames and clock steps. The daemon numbers each step's lines with their own prefix,
// so an answer to a request that a reset overtook is known by its rows: they must
// never be kept among the slices nor shown. WENDRAKE_SLICE_MODEL_SEED runs one seed.
class TerminalSliceDropModel : public TerminalFramesSlicesRoad, public ::testing::WithParamInterface<int> {
 protected:
  static QString prefixFor(int step, int generation) { return QStringLiteral("s%1g%2-").arg(step).arg(generation); }

  // The first stale prefix a line of `text` starts with, or empty.
  QString staleIn(const QString& text) const {
    for (const QString& line : text.split(u'\n'))
      for (const QString& stale : stalePrefixes)
        if (line.startsWith(stale)) return stale;
    return {};
  }

  QStringList stalePrefixes;
};

TEST_P(TerminalSliceDropModel, NoAnswerOvertakenByAResetOrANavigationIsKeptOrShown) {
  const QByteArray only = qgetenv("WENDRAKE_SLICE_MODEL_SEED");
  const unsigned seed = only.isEmpty() ? unsigned(GetParam()) : only.toUInt();
  TerminalScreen* screen = openVirtualizedAtFittedSize();
  ASSERT_NE(screen, nullptr);
  TerminalScreenState& s = screen->state();
  const int rows = s.viewData().paneHeight;
  const int cols = s.viewData().paneWidth;
  TerminalVirtualizedRender& v = s.virtualizedRender();
  int generation = 0;
  qint64 seq = 1000;
  std::vector<QString> requestPrefix;  // by request index
  std::size_t answeredUpTo = 0;        // requests before this index are answered
  int staleAnswered = 0;
  QStringList log;
  auto number = [&](int step) {
    slices.setNumberedLines(rows + 2000, rows, cols, prefixFor(step, generation));
  };
  number(0);
  slices.pushVirtualizedCheckpoint(0, seq++);
  ASSERT_TRUE(advanceUntil([&] { return s.viewData().content.contains(prefixFor(0, 0)); }));
  slices.setHeld(true);

  std::mt19937 rng(seed);
  auto roll = [&](int below) { return int(rng() % unsigned(below)); };
  const int steps = 40;
  for (int step = 1; step <= steps; ++step) {
    // The first three steps make sure a fetch is overtaken by a reset.
    const int r = step == 1 ? 0 : step == 2 ? 500 : step == 3 ? 300 : roll(1000);
    if (r < 350) {
      const int lines = roll(180) - 40;
      log << QStringLiteral("scroll %1").arg(lines);
      v.handleVirtualizedScroll(lines);
    } else if (r < 550) {
      log << QStringLiteral("answer");
      const std::size_t pending = slices.sliceRequests().size();
      for (std::size_t i = answeredUpTo; i < pending; ++i)
        if (stalePrefixes.contains(requestPrefix[i])) ++staleAnswered;
      answeredUpTo = pending;
      slices.releaseHeld();
      slices.setHeld(true);
    } else if (r < 650) {
      log << QStringLiteral("reset");
      for (std::size_t i = answeredUpTo; i < requestPrefix.size(); ++i) stalePrefixes << requestPrefix[i];
      ++generation;
      s._resetForNewPane(QStringLiteral("%1"), QStringLiteral("model-reset"));
    } else if (r < 730) {
      log << QStringLiteral("navigation");
      for (std::size_t i = answeredUpTo; i < requestPrefix.size(); ++i) stalePrefixes << requestPrefix[i];
      ++generation;
      s._resetForNewPane(std::nullopt, QStringLiteral("session-select"));
    } else if (r < 850) {
      log << QStringLiteral("live frame");
      number(step);
      slices.pushVirtualizedCheckpoint(0, seq++);
    } else {
      const int ms = roll(2500);
      log << QStringLiteral("wait %1 ms").arg(ms);
      advance(Millis(ms), Millis(50));
    }
    // What reaches the daemon from here on is of this step and generation.
    number(step);
    advance(Millis(100), Millis(50));
    harness->settle();
    for (std::size_t i = requestPrefix.size(); i < slices.sliceRequests().size(); ++i)
      requestPrefix.push_back(prefixFor(step, generation));

    std::set<int> asked(slices.sliceRequests().begin(), slices.sliceRequests().end());
    asked.insert(0);
    for (int at : asked) {
      const std::optional<VirtualizedSliceEntry> kept = v.cachedSlice(QStringLiteral("%1"), at);
      const QString stale = kept ? staleIn(kept->content) : QString();
      ASSERT_TRUE(stale.isEmpty()) << "seed " << seed << " step " << step << ": the slice " << at
                                   << " rows up holds the overtaken answer " << stale.toStdString() << "\n"
                                   << log.join(u'\n').toStdString();
    }
    const QString shown = staleIn(s.viewData().content);
    ASSERT_TRUE(shown.isEmpty()) << "seed " << seed << " step " << step << ": the view shows the overtaken answer "
                                 << shown.toStdString() << "\n"
                                 << log.join(u'\n').toStdString();
  }
  EXPECT_GT(staleAnswered, 0) << "seed " << seed << ": no overtaken answer arrived\n" << log.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Seeds, TerminalSliceDropModel, ::testing::Range(1, 9));

}  // namespace
}  // namespace wendrake
