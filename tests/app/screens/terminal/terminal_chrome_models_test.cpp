// The pure decisions behind the context rail and the control sheet: registry order
// and filtering, the extension switches, the chip rules, the hub label, the path
// diagram, the daemon nodes and which machine counts as the active one.
#include <gtest/gtest.h>

#include "runtime/async/spawn.h"
#include "app/models/connection.h"
#include "app/models/hub_tree.h"
#include "app/screens/terminal/terminal_control_sheet_model.h"
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/services/extensions/extension_toggles.h"
#include "app/services/extensions/rail_registry.h"
#include "app/services/route/daemon_topology_state.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/session/session_state.h"

namespace wendrake {
namespace {

// Builds a registration without conditions or a builder, so a test adds just the callbacks it is
// about.
RailRegistration chromeModelsRegistration(const char* ext, const char* name, RailPlacement placement, int order,
                                          PlatformReach reach = PlatformReach::all()) {
  RailRegistration r;
  r.id = ContributionId{QString::fromLatin1(ext), QString::fromLatin1(name)};
  r.placement = placement;
  r.platforms = reach;
  r.order = order;
  return r;
}

// The entries are given out of order on purpose. Order 10 comes before 20 even though its id
// starts with z, and the two entries at 20 fall back to the qualified id, so "a.ext/two" precedes
// "b.ext/two". The pinned entry has the lowest order of all and still must not show up among the
// scrolling ones.
TEST(RailRegistry, SortsByOrderThenQualifiedIdAndKeepsPlacementsApart) {
  RailRegistry registry({
      chromeModelsRegistration("b.ext", "two", RailPlacement::scrolling, 20),
      chromeModelsRegistration("a.ext", "two", RailPlacement::scrolling, 20),
      chromeModelsRegistration("z.ext", "one", RailPlacement::scrolling, 10),
      chromeModelsRegistration("a.ext", "pin", RailPlacement::pinned, 5),
  });
  EXPECT_EQ(registry.visibleIds(RailPlacement::scrolling),
            (QStringList{"z.ext/one", "a.ext/two", "b.ext/two"}));
  EXPECT_EQ(registry.visibleIds(RailPlacement::pinned), QStringList{"a.ext/pin"});
}

TEST(RailRegistry, AsksConditionsOnlyForSupportedEntriesAndSkipsEmptyBuilders) {
  int asked = 0;
  RailRegistration webOnly = chromeModelsRegistration("x", "web", RailPlacement::pinned, 1, {RailPlatform::web});
  // The comma expression counts the call and then answers true. The count must stay at 0, because
  // an entry for another platform is dropped before its condition is asked.
  webOnly.isAvailable = [&] { return ++asked, true; };
  webOnly.build = [] { return new QWidget; };
  RailRegistration empty = chromeModelsRegistration("x", "empty", RailPlacement::pinned, 2);
  // A builder may return null to say it has nothing to show; the registry leaves that out, so
  // callers never receive a null widget.
  empty.build = [] { return static_cast<QWidget*>(nullptr); };
  RailRegistration off = chromeModelsRegistration("x", "off", RailPlacement::pinned, 3);
  off.isEnabled = [] { return false; };
  off.build = [] { return new QWidget; };
  RailRegistration shown = chromeModelsRegistration("x", "shown", RailPlacement::pinned, 4);
  shown.build = [] { return new QWidget; };
  RailRegistry registry({webOnly, empty, off, shown});
  std::vector<QWidget*> built = registry.build(RailPlacement::pinned);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(built.size(), 1u);
  // The widgets were created without a parent, so the test has to delete them itself.
  for (QWidget* w : built) delete w;
}

// Pins the size of the manifest and its first entry, so adding, removing or reordering entries at
// the front needs a change here too.
TEST(RailManifest, ElevenEntriesAndNarrationIsKeptOffTheWebOnly) {
  const auto& manifest = terminalRailManifest();
  ASSERT_EQ(manifest.size(), 11u);
  EXPECT_EQ(manifest.front().id.qualified(), "wendrake.assets/ledger");
  // Not offered on the web but supported on the platform the test runs on, which tells a missing
  // web flag apart from an entry that is switched off everywhere.
  const TerminalRailEntry* speak = terminalRailEntry(QStringLiteral("wendrake.narration/speak_pane"));
  ASSERT_NE(speak, nullptr);
  EXPECT_FALSE(speak->platforms.contains(RailPlatform::web));
  EXPECT_TRUE(speak->platforms.supports());
  EXPECT_EQ(terminalRailEntry(QStringLiteral("wendrake.terminal/work_item_lock"))->authority,
            RailAuthority::protectedEntry);
}

// An entry can be off through its own switch or through the legacy set of qualified ids. Authority
// comes before both: the work item lock is protected, so neither way turns it off.
TEST(ExtensionToggles, AProtectedEntryStaysOnAndOthersFollowTheSwitches) {
  const ContributionId lock{"wendrake.terminal", "work_item_lock"};
  const ContributionId zoom{"wendrake.terminal", "zoom"};
  const ContributionId files{"wendrake.files", "button"};
  ExtensionTogglesNotifier toggles;
  EXPECT_FALSE(toggles.isDisabled(zoom));
  // The state is read straight after these calls without waiting, so the test relies on setEnabled
  // changing it before the coroutine first suspends.
  spawn(toggles.setEnabled(lock, false), "test toggle");
  spawn(toggles.setEnabled(zoom, false), "test toggle");
  // This is a copy, so the legacy ids added to it do not reach the notifier, and the last check
  // below still sees the switches alone.
  ExtensionToggles legacy = toggles.state();
  legacy.legacyDisabled.insert(files.qualified());
  legacy.legacyDisabled.insert(lock.qualified());
  EXPECT_FALSE(legacy.isDisabled(lock));
  EXPECT_TRUE(legacy.isDisabled(zoom));
  EXPECT_TRUE(legacy.isDisabled(files));
  spawn(toggles.setEnabled(zoom, true), "test toggle");
  EXPECT_FALSE(toggles.isDisabled(zoom));
}

// Gives stream and input different fixed labels, so a tooltip reveals which of the two it was
// taken from.
SessionCapabilities chromeModelsCaps(CapabilityState stream, CapabilityState input) {
  SessionCapabilities caps;
  caps.stream = {stream, QStringLiteral("stream label")};
  caps.input = {input, QStringLiteral("input label")};
  return caps;
}

// The stream has to be ready before the input matters. A degraded input is still usable and shows
// no chip, while an unavailable one does. Setup, waiting and resync give a chip even though both
// capabilities are ready.
TEST(ConnectivityChip, FollowsResyncSetupAndCapabilities) {
  using C = CapabilityState;
  SessionState live;
  live.isSetupComplete = true;
  SessionState settingUp;
  settingUp.isSettingUp = true;
  settingUp.setupStep = SetupStep::fetchingTree;
  SessionState resync;
  // No reason is set, so this must read as a reconnect and not as a switch made by the user.
  resync.attach = AttachResyncing{};
  struct Row {
    const char* name;
    SessionState session;
    SessionCapabilities caps;
    bool awaiting;
    bool preview;
    std::optional<ContextChipIcon> icon;
    QString tooltip;
  };
  const std::vector<Row> rows{
      {"ready, input degraded: no chip", live, chromeModelsCaps(C::ready, C::degraded), false, false, std::nullopt, {}},
      {"ready, input unavailable", live, chromeModelsCaps(C::ready, C::unavailable), false, false,
       ContextChipIcon::keyboardHide, "input label"},
      {"stream pending", live, chromeModelsCaps(C::pending, C::ready), false, false, ContextChipIcon::noSignal,
       "stream label"},
      {"setting up", settingUp, chromeModelsCaps(C::ready, C::ready), false, false, ContextChipIcon::hourglass,
       "Syncing the current tree"},
      {"awaiting with preview", live, chromeModelsCaps(C::ready, C::ready), true, true, ContextChipIcon::hourglass,
       "Syncing terminal"},
      {"resync without a switch", resync, chromeModelsCaps(C::ready, C::ready), false, false, ContextChipIcon::sync,
       "Reconnecting…"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::optional<ContextChipSpec> chip = connectivityChipSpec(r.session, r.caps, r.awaiting, r.preview);
    ASSERT_EQ(chip.has_value(), r.icon.has_value());
    // Rows without a chip end here; the assertion above has already checked that its absence was
    // expected.
    if (!chip) continue;
    EXPECT_EQ(chip->icon, *r.icon);
    EXPECT_EQ(chip->tooltip, r.tooltip);
    // The chip shows an icon alone, and the words go into the tooltip.
    EXPECT_TRUE(chip->label.isEmpty());
    EXPECT_EQ(chip->accent, kRailWarnAccent);
  }
  // A switch made by the user is expected and not a fault, so it gets its own icon and accent in
  // place of the warning ones.
  SessionState switching;
  switching.attach = AttachResyncing{.reason = QStringLiteral("user-switch")};
  const auto swap = connectivityChipSpec(switching, chromeModelsCaps(C::ready, C::ready), false, false);
  ASSERT_TRUE(swap.has_value());
  EXPECT_EQ(swap->icon, ContextChipIcon::swap);
  EXPECT_EQ(swap->accent, kRailSwitchAccent);
  EXPECT_EQ(swap->tooltip, "Switching…");
}

// The attempt is looked at before the step. With attempt 1 the attachingPane step is hidden behind
// the retry text; back at attempt 0 the step's own text returns, and without a step a general text
// is used.
TEST(ConnectivityChip, ALaterAttemptReadsRetryingWhateverTheStep) {
  SessionState s;
  s.isSettingUp = true;
  s.setupAttempt = 1;
  s.setupStep = SetupStep::attachingPane;
  EXPECT_EQ(terminalSetupStatusLabel(s), "Retrying terminal stream");
  s.setupAttempt = 0;
  EXPECT_EQ(terminalSetupStatusLabel(s), "Subscribing to live work item output");
  s.setupStep.reset();
  EXPECT_EQ(terminalSetupStatusLabel(s), "Preparing terminal workspace");
}

// Finished and failed tasks do not count, so a list made up of them gives no label, just like an
// empty list. Downloading, queued and completed together count as 2, which also takes the plural.
TEST(RailLabels, TransfersCountQueuedAndDownloadingOnly) {
  using D = DownloadTaskState;
  EXPECT_EQ(transfersLabel({}), std::nullopt);
  EXPECT_EQ(transfersLabel({D::completed, D::failed}), std::nullopt);
  EXPECT_EQ(transfersLabel({D::queued}), std::optional<QString>("1 transfer"));
  EXPECT_EQ(transfersLabel({D::downloading, D::queued, D::completed}), std::optional<QString>("2 transfers"));
  EXPECT_EQ(zoomLabel(1.5), "150%");
  // The percentage is rounded and not cut: 66.6 becomes 67.
  EXPECT_EQ(zoomLabel(0.666), "67%");
  // Connection and pane are joined by a NUL character. A missing pane still leaves the separator,
  // so the key differs from the bare connection id.
  EXPECT_EQ(paneAssetKey("c1", std::nullopt), QString("c1") + QChar(u'\0'));
}

// The port is shown only when it differs from the scheme's default, 443 for wss and 80 for ws, so
// 8443 stays. The path is dropped. Text without a usable host is returned whole, and an empty
// address gives no label.
TEST(ControlSheetHubLabel, HostAloneForDefaultPortsAndWholeTextWhenUnparsable) {
  EXPECT_EQ(controlSheetHubLabel(""), std::nullopt);
  EXPECT_EQ(controlSheetHubLabel("wss://hub.example.com/ws"), std::optional<QString>("hub.example.com"));
  EXPECT_EQ(controlSheetHubLabel("wss://hub.example.com:8443/ws"), std::optional<QString>("hub.example.com:8443"));
  EXPECT_EQ(controlSheetHubLabel("wss://hub.example.com:443/ws"), std::optional<QString>("hub.example.com"));
  EXPECT_EQ(controlSheetHubLabel("ws://hub.example.com:80/ws"), std::optional<QString>("hub.example.com"));
  EXPECT_EQ(controlSheetHubLabel("not a url"), std::optional<QString>("not a url"));
}

// Builds a topology that is authenticated unless told otherwise, so route and hub health are what
// the tests vary.
DaemonTopologyState chromeModelsTopology(DaemonTopologyRoute route, bool hubHealthy,
                                         DaemonConnectionState state = DaemonConnectionState::authenticated) {
  DaemonTopologyState t;
  t.activeRoute = route;
  t.hubHealthy = hubHealthy;
  t.connectionState = state;
  return t;
}

// Reduces the nodes to their kinds, so that the shape of the path can be compared without labels
// and statuses.
std::vector<DiagramNodeKind> chromeModelsKinds(const std::vector<ConnectionDiagramNode>& nodes) {
  std::vector<DiagramNodeKind> out;
  for (const auto& n : nodes) out.push_back(n.kind);
  return out;
}

// In hub mode the path is phone, daemon, pane, whatever route the topology names. In daemon mode a
// route node is added, and the hub appears only if the route passes through it.
TEST(ControlSheetDiagram, NodesFollowTheIoModeAndTheRoute) {
  using K = DiagramNodeKind;
  const SessionCapabilities caps = chromeModelsCaps(CapabilityState::ready, CapabilityState::ready);
  SessionState hubIo;
  hubIo.ioMode = TerminalIOMode::hub;
  const auto hubNodes = connectionDiagramNodes(caps, hubIo, chromeModelsTopology(DaemonTopologyRoute::hub, true));
  EXPECT_EQ(chromeModelsKinds(hubNodes), (std::vector<K>{K::phone, K::daemon, K::pane}));
  // The topology is authenticated and its hub healthy, but in hub mode that says nothing certain
  // about the daemon, so its status stays unknown.
  EXPECT_EQ(hubNodes[1].status, DiagramStatus::unknown);
  SessionState daemonIo;
  EXPECT_EQ(chromeModelsKinds(connectionDiagramNodes(caps, daemonIo,
                                                     chromeModelsTopology(DaemonTopologyRoute::hubProxy, true))),
            (std::vector<K>{K::phone, K::route, K::hub, K::daemon, K::pane}));
  EXPECT_EQ(chromeModelsKinds(
                connectionDiagramNodes(caps, daemonIo, chromeModelsTopology(DaemonTopologyRoute::direct, false))),
            (std::vector<K>{K::phone, K::route, K::daemon, K::pane}));
}

// On the proxy route traffic needs both ends, so the less favourable status shows: a ready daemon
// behind an offline hub is offline, and a pending daemon behind a ready hub is pending.
TEST(ControlSheetDiagram, HubProxyRouteWithoutCandidateCombinesHubAndDaemon) {
  using S = DiagramStatus;
  const DaemonTopologyState proxy = chromeModelsTopology(DaemonTopologyRoute::hubProxy, true);
  struct Row {
    S daemon, hub, expected;
  };
  for (const Row& r : std::vector<Row>{{S::ready, S::offline, S::offline},
                                       {S::pending, S::ready, S::pending},
                                       {S::ready, S::ready, S::ready},
                                       {S::ready, S::unknown, S::unknown}}) {
    EXPECT_EQ(activeRouteDiagramNode(r.daemon, r.hub, proxy).status, r.expected);
  }
  // The direct route does not pass the hub, so an offline hub must not change the daemon's pending
  // status.
  EXPECT_EQ(activeRouteDiagramNode(S::pending, S::offline, chromeModelsTopology(DaemonTopologyRoute::direct, false))
                .status,
            S::pending);
}

// The stream is judged first, and the input counts only once the stream is ready. So an
// unavailable input turns a ready pane offline, but with a degraded stream the result is a
// warning.
TEST(ControlSheetDiagram, PaneStatusFromStreamAndInput) {
  using C = CapabilityState;
  SessionState s;
  const DaemonTopologyState t = chromeModelsTopology(DaemonTopologyRoute::direct, false);
  // The pane is the last node of the path, which is why back() finds it. The status is returned by
  // value, so it outlives the temporary vector.
  auto pane = [&](C stream, C input) { return connectionDiagramNodes(chromeModelsCaps(stream, input), s, t).back().status; };
  EXPECT_EQ(pane(C::ready, C::degraded), DiagramStatus::ready);
  EXPECT_EQ(pane(C::ready, C::unavailable), DiagramStatus::offline);
  EXPECT_EQ(pane(C::degraded, C::unavailable), DiagramStatus::warning);
  EXPECT_EQ(pane(C::pending, C::pending), DiagramStatus::pending);
}

// The address is optional; without it a machine can be recognised by its node name alone.
HubTreeMachine chromeModelsMachine(const QString& node, bool daemonUp, bool reachable, const QString& ip = {}) {
  HubTreeMachine m;
  m.node = node;
  m.nodeIp = ip;
  m.daemonUp = daemonUp;
  m.reachable = reachable;
  return m;
}

Connection chromeModelsConnection(const QString& id, const QString& name) {
  Connection c;
  c.id = id;
  c.name = name;
  return c;
}

// The machine name must equal the whole host. "db2" and "db2.local" begin with "db" and still must
// not match, or the wrong machine would be marked active.
TEST(ControlSheetDaemons, ActiveMachineComparesTheTargetHostExactly) {
  const HubTreeMachine db = chromeModelsMachine("db", true, true);
  DaemonTopologyState t = chromeModelsTopology(DaemonTopologyRoute::direct, false);
  for (const char* target : {"db2.local", "wss://db2.local:7070/ws", "db2"}) {
    t.activeTarget = QString::fromLatin1(target);
    EXPECT_FALSE(isActiveMeshMachine(nullptr, db, t)) << target;
  }
  for (const char* target : {"db", "ws://DB:7070/ws", " db:7070 "}) {
    t.activeTarget = QString::fromLatin1(target);
    EXPECT_TRUE(isActiveMeshMachine(nullptr, db, t)) << target;
  }
  t.activeTarget = QStringLiteral("ws://10.0.0.5:7070");
  EXPECT_TRUE(isActiveMeshMachine(nullptr, chromeModelsMachine("db", true, true, "10.0.0.5"), t));
  // The target matches exactly, but the daemon is still connecting, so no machine counts as active
  // yet.
  t.connectionState = DaemonConnectionState::connecting;
  t.activeTarget = QStringLiteral("db");
  EXPECT_FALSE(isActiveMeshMachine(nullptr, db, t));
}

// The first four connections each match through one alias alone: the name, the hub node name, the
// daemon id, or the host of the direct address against the node's IP. The filler name "x" makes
// sure the name does not help. Blanks and case are ignored on both sides, but "studio2" shows that
// a shared beginning is not enough.
TEST(ControlSheetDaemons, AConnectionMatchesByAnyAliasIgnoringCaseAndBlanks) {
  const HubTreeMachine m = chromeModelsMachine(" Studio ", true, true, "192.168.1.9");
  Connection byName = chromeModelsConnection("a", "studio");
  Connection byNode = chromeModelsConnection("b", "x");
  byNode.hubNodeName = QStringLiteral("STUDIO");
  Connection byDaemon = chromeModelsConnection("c", "x");
  byDaemon.daemonId = QStringLiteral(" studio");
  Connection byHost = chromeModelsConnection("d", "x");
  byHost.directDaemonWsUrl = QStringLiteral("ws://192.168.1.9:7070/ws");
  Connection other = chromeModelsConnection("e", "studio2");
  for (const Connection& c : {byName, byNode, byDaemon, byHost}) EXPECT_TRUE(connectionMatchesMachine(c, m)) << c.id.toStdString();
  EXPECT_FALSE(connectionMatchesMachine(other, m));
}

// Each machine stands for one sorting rule: focus first, then on screen, then a running daemon,
// then reachable, then the name. So "up" comes before "zeta", which is reachable but has no daemon
// running. Names ignore case, or "Beta" would come before "alpha".
TEST(ControlSheetDaemons, SortedByFocusScreenDaemonReachableThenName) {
  HubTreeSnapshot tree;
  tree.machines = {chromeModelsMachine("zeta", false, true), chromeModelsMachine("Beta", false, false),
                   chromeModelsMachine("alpha", false, false), chromeModelsMachine("up", true, false),
                   chromeModelsMachine("shown", false, false), chromeModelsMachine("focus", false, false),
                   chromeModelsMachine("  ", true, true)};
  const QList<Connection> saved{chromeModelsConnection("c-focus", "focus"), chromeModelsConnection("c-shown", "shown")};
  DaemonTopologyState t = chromeModelsTopology(DaemonTopologyRoute::direct, false);
  const std::vector<MeshDaemonNode> nodes =
      meshDaemonNodes(nullptr, saved, QStringLiteral("c-focus"), t, &tree, {QStringLiteral("c-shown"), QString()});
  QStringList names;
  for (const MeshDaemonNode& n : nodes) names << n.nodeName;
  EXPECT_EQ(names, (QStringList{"focus", "shown", "up", "zeta", "alpha", "Beta"}));
  // The focused connection is not among the on-screen ids passed in, yet it counts as on screen;
  // the empty id in that list matches nothing.
  EXPECT_TRUE(nodes[0].focused && nodes[0].onScreen && nodes[0].configured);
  EXPECT_TRUE(nodes[1].onScreen && !nodes[1].focused);
  // No saved connection matches this machine, so it is listed but not marked as configured.
  EXPECT_FALSE(nodes[2].configured);
  // The nodes come from the hub tree, so without one the list is empty even though connections are
  // saved.
  EXPECT_TRUE(meshDaemonNodes(nullptr, saved, {}, t, nullptr, {}).empty());
}

// The work-item lock chip of every status the daemon or the screen reports: only the
// five live statuses show, the countdown rounds up and vanishes under a second.
TEST(DaemonLeaseChip, ShowsOnlyTheLiveStatusesWithTheirIconColourAndCountdown) {
  // The countdown shows for the uncertain and lost statuses only; leasing, releasing and
  // recovering have time left too but show none. So 4500 ms reads "5s" and 400 ms reads nothing.
  struct Row {
    const char* status;
    qint64 remainingMs;
    bool shown;
    Glyph icon;
    const char* label;
    unsigned accent;
    const char* tooltip;
  };
  const Row rows[] = {
      {"leasing", 4500, true, Glyph::phoneLock, "", 0, "Mobile work item lock active"},
      {"releasing", 4500, true, Glyph::lockOpen, "", kLeaseChipAmber, "Releasing mobile work item lock"},
      {"release_uncertain", 4500, true, Glyph::wifiOff, "5s", kLeaseChipRed, "Work item lock connection uncertain 5s"},
      {"release_uncertain", 400, true, Glyph::wifiOff, "", kLeaseChipRed, "Work item lock connection uncertain"},
      {"lost", 1000, true, Glyph::wifiOff, "1s", kLeaseChipRed, "Work item lock connection lost 1s"},
      {"recovering", 3000, true, Glyph::sync, "", kLeaseChipAmber, "Recovering work item lock"},
      {"released", 3000, false, Glyph::none, "", 0, ""},
      {"following", 3000, false, Glyph::none, "", 0, ""},
      {"conflict", 3000, false, Glyph::none, "", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.status) + " " + std::to_string(row.remainingMs));
    const QString status = QString::fromLatin1(row.status);
    EXPECT_EQ(daemonLeaseChipShown(status), row.shown);
    // The same text is passed for every row, and it appears in the recovering tooltip alone, so it
    // must not leak into the others.
    const auto spec = daemonLeaseChipSpec(status, row.remainingMs, QStringLiteral("Recovering work item lock"));
    ASSERT_EQ(spec.has_value(), row.shown);
    if (!spec) continue;
    EXPECT_EQ(spec->icon, row.icon);
    EXPECT_EQ(spec->label, QString::fromUtf8(row.label));
    EXPECT_EQ(spec->accent, row.accent);
    EXPECT_EQ(spec->tooltip, QString::fromUtf8(row.tooltip));
  }
  // The suffix begins with a space because it is appended to a tooltip. Just under a second gives
  // nothing, exactly 1000 ms gives "1s" in the table above, and 1001 ms already rounds up to 2.
  EXPECT_EQ(daemonLeaseCountdownSuffix(999), QString());
  EXPECT_EQ(daemonLeaseCountdownSuffix(1001), QStringLiteral(" 2s"));
}

// Each pair sits on both sides of a unit boundary: 59'999 ms is still 59 seconds and 60'000 ms is
// the first minute. Unlike the lease countdown, this cuts off and does not round up.
TEST(RecentPrompts, TimeAgoTruncatesToTheLargestWholeUnit) {
  const qint64 now = 10'000'000'000;
  const struct {
    qint64 agoMs;
    const char* text;
  } rows[] = {{0, "0s"},          {59'999, "59s"},         {60'000, "1m"},          {3'599'999, "59m"},
              {3'600'000, "1h"},  {86'399'999, "23h"},     {86'400'000, "1d"},      {-5'000, "0s"}};
  for (const auto& row : rows) EXPECT_EQ(formatTimeAgo(now - row.agoMs, now), QString::fromLatin1(row.text)) << row.agoMs;
  EXPECT_EQ(agentPromptSourceLabel(QStringLiteral("claude_code")), QStringLiteral("Claude"));
  // An unknown source gets a general label, so its raw identifier is not shown.
  EXPECT_EQ(agentPromptSourceLabel(QStringLiteral("no-such-agent")), QStringLiteral("Agent"));
}

}  // namespace
}  // namespace wendrake
