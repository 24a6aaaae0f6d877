// Route graph geometry as tables (chip rectangles, bows, dashes, packets, race lanes,
// the edge label) over a fixed text measure, and the view's repaint rules.
#include "app/components/connection_graph.h"

#include <cmath>

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include "runtime/clock/fake_clock.h"
#include "runtime/ui/motion_clock.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {
namespace {

using S = ConnectionGraphStatus;
using R = ConnectionGraphRoute;
using Role = ConnectionGraphChipRole;
using E = ConnectionGraphEdgeStyle;

// 6 px a character for large labels, 5.5 for small ones, 5 for details.
double graphMeasure(const QString& text, bool large, bool detail) {
  // Detail is tested first and wins over large. A fixed rate per character makes the expected
  // widths plain sums that do not depend on installed fonts: "Work item" as a small label is 9 *
  // 5.5 = 49.5.
  return text.size() * (detail ? 5.0 : large ? 6.0 : 5.5);
}

const QSizeF kBox(400, 192);

// The starting point is a graph with all statuses ready; tests change single fields from here. An
// empty pane label means no pane, so that chip and its edge fall away.
ConnectionGraphData graphData(R route, bool showHub, bool pane = true) {
  ConnectionGraphData d;
  d.phoneStatus = S::ready;
  d.hubStatus = S::ready;
  d.machineStatus = S::ready;
  d.paneStatus = S::ready;
  d.linkStatus = S::ready;
  d.route = route;
  d.phoneLabel = QStringLiteral("Phone");
  d.hubLabel = QStringLiteral("Hub");
  d.machineLabel = QStringLiteral("studio");
  d.paneLabel = pane ? QStringLiteral("Work item") : QString();
  d.transportLabel = QStringLiteral("WebSocket");
  d.latencyMs = 42;
  d.showHub = showHub;
  return d;
}

// t is the phase within the motion cycle, from 0 to 1; at the default 0 the geometry is that of
// the first moment.
ConnectionGraphGeometry geometryOf(const ConnectionGraphData& d, double t = 0) {
  return connectionGraphGeometry(d, kBox, t, graphMeasure);
}

bool near(const QPointF& a, const QPointF& b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }

TEST(ConnectionGraphGeometry, ChipRectanglesForTwoThreeAndFourNodes) {
  // Client and machine are large (at least 84 wide, 32 high) on the 0.46 H line; the
  // pane is small under the machine; a bypassed hub stands higher than a relaying one.
  const QRectF client(8, 88.32 - 16, 84, 32);
  // The right margin of 8 mirrors the client's on the left, which puts the machine's left edge at
  // 308 and its centre at 350.
  const QRectF machine(400 - 8 - 84, 88.32 - 16, 84, 32);
  // The width is 49.5 of text plus 36. Centred under the machine at 350 the chip would end at
  // 392.75, past the margin at 392, so it is moved left to a centre of 349.25.
  const QRectF pane(349.25 - 42.75, 157.44 - 13, 85.5, 26);
  // "Hub" would need only 16.5 + 36 = 52.5, so the smallest width for a small chip applies: 70,
  // half of it on each side of the middle at 200.
  const QRectF hubBypassed(200 - 35, 23.04 - 13, 70, 26);
  const QRectF hubRelaying(200 - 35, 34.56 - 13, 70, 26);
  struct Row {
    const char* name;
    ConnectionGraphData data;
    std::vector<std::pair<Role, QRectF>> chips;
  };
  const std::vector<Row> rows = {
      {"two nodes", graphData(R::direct, false, false), {{Role::client, client}, {Role::machine, machine}}},
      {"three nodes", graphData(R::direct, false), {{Role::client, client}, {Role::machine, machine}, {Role::pane, pane}}},
      {"four nodes, hub bypassed", graphData(R::direct, true),
       {{Role::client, client}, {Role::middle, hubBypassed}, {Role::machine, machine}, {Role::pane, pane}}},
      {"four nodes, via hub", graphData(R::hubProxy, true),
       {{Role::client, client}, {Role::middle, hubRelaying}, {Role::machine, machine}, {Role::pane, pane}}},
  };
  for (const Row& row : rows) {
    const ConnectionGraphGeometry g = geometryOf(row.data);
    // The loop below indexes both lists, so a wrong count has to end the test first.
    ASSERT_EQ(g.chips.size(), row.chips.size()) << row.name;
    for (std::size_t i = 0; i < row.chips.size(); ++i) {
      // The order counts as well as the place: client, middle, machine, pane, with missing ones
      // left out.
      EXPECT_EQ(g.chips[i].role, row.chips[i].first) << row.name << " chip " << i;
      EXPECT_EQ(g.chips[i].rect, row.chips[i].second) << row.name << " chip " << i;
    }
  }
  const ConnectionGraphGeometry bypassed = geometryOf(graphData(R::direct, true));
  EXPECT_TRUE(bypassed.chip(Role::middle)->muted);
  EXPECT_EQ(bypassed.chip(Role::middle)->status, S::unknown) << "a bypassed hub is greyed whatever its status";
  const ConnectionGraphGeometry via = geometryOf(graphData(R::hubProxy, true));
  // The same hub with the same status turns from muted to active by the route alone.
  EXPECT_TRUE(via.chip(Role::middle)->active);
  EXPECT_EQ(via.chip(Role::middle)->status, S::ready);
}

TEST(ConnectionGraphGeometry, EdgesBowGhostAndDashByRouteAndStatus) {
  // Direct with the hub shown: two straight ghosts, then the solid client -> machine
  // edge bowed by 16 along the chord's normal, then the pane edge.
  const ConnectionGraphGeometry direct = geometryOf(graphData(R::direct, true));
  ASSERT_EQ(direct.edges.size(), 4u);
  EXPECT_EQ(direct.edges[0].style, E::ghost);
  EXPECT_EQ(direct.edges[1].style, E::ghost);
  const ConnectionGraphEdgeSpec& solid = direct.edges[2];
  EXPECT_EQ(solid.style, E::solid);
  // The edge runs between the facing sides of the chips, from 8 + 84 = 92 to 308, not between
  // their centres.
  EXPECT_TRUE(near(solid.start, QPointF(92, 88.32)));
  EXPECT_TRUE(near(solid.end, QPointF(308, 88.32)));
  // The control point is the middle of the chord moved by the bow. For a chord from left to right
  // a positive bow goes down, since y grows downwards.
  EXPECT_TRUE(near(solid.control, QPointF(200, 88.32 + 16)));
  EXPECT_EQ(direct.edges[3].style, E::pane);
  EXPECT_EQ(direct.edges[3].bow, 5);
  EXPECT_FALSE(direct.edges[0].dashes.empty()) << "ghosts are dashed";
  EXPECT_TRUE(solid.dashes.empty()) << "a ready edge is solid";

  // Via the hub: one ghost client -> machine and two straight solid legs.
  const ConnectionGraphGeometry via = geometryOf(graphData(R::hubProxy, true));
  // The fourth edge is the one to the pane, which is there on either route.
  ASSERT_EQ(via.edges.size(), 4u);
  EXPECT_EQ(via.edges[0].style, E::ghost);
  EXPECT_EQ(via.edges[1].style, E::solid);
  EXPECT_EQ(via.edges[2].style, E::solid);
  EXPECT_EQ(via.edges[1].bow, 0);

  // Relayed without the middle node: one solid bowed edge.
  const ConnectionGraphGeometry hidden = geometryOf(graphData(R::hubProxy, false));
  // With the middle node hidden there is nothing to draw ghosts to, so just the link and the pane
  // edge remain.
  ASSERT_EQ(hidden.edges.size(), 2u);
  EXPECT_EQ(hidden.edges[0].style, E::solid);
  EXPECT_EQ(hidden.edges[0].bow, 16);

  ConnectionGraphData offline = graphData(R::direct, false);
  // Only the link goes offline; the pane stays ready, which is why its edge keeps its packets.
  offline.linkStatus = S::offline;
  EXPECT_FALSE(geometryOf(offline).edges[0].dashes.empty()) << "an offline leg is dashed";
  EXPECT_TRUE(geometryOf(offline).packets.size() == 2u) << "only the ready pane edge carries packets at phase 0";

  // A chord of length 0 has no normal, and dividing by that length would put NaN into the path.
  EXPECT_EQ(connectionGraphBowControl(QPointF(0, 0), QPointF(0, 0), 16), QPointF(0, 0)) << "a zero chord is straight";
  // A target at the rectangle's own centre gives no direction, so the centre itself comes back; in
  // the next line the ray to the right leaves the box at x = 20.
  EXPECT_EQ(connectionGraphAnchor(QRectF(0, 0, 10, 10), QPointF(5, 5)), QPointF(5, 5));
  EXPECT_EQ(connectionGraphAnchor(QRectF(0, 0, 20, 10), QPointF(100, 5)), QPointF(20, 5));
}

TEST(ConnectionGraphGeometry, DashPiecesFollowDashAndGap) {
  using Pieces = std::vector<std::pair<double, double>>;
  // Each piece starts one dash and one gap after the last: 0, 11, and then 22, which is past the
  // end at 20.
  EXPECT_EQ(connectionGraphDashes(20, 5, 6), (Pieces{{0, 5}, {11, 16}}));
  // The second piece would run from 11 to 17 and is cut at the length of 14.
  EXPECT_EQ(connectionGraphDashes(14, 6, 5), (Pieces{{0, 6}, {11, 14}}));
  // A length of 0 gives no piece at all, not an empty one from 0 to 0.
  EXPECT_EQ(connectionGraphDashes(0, 5, 6), Pieces{});
}

TEST(ConnectionGraphGeometry, PacketPhasesAcrossTheCycle) {
  struct Row {
    S status;
    int ms;
    std::vector<double> phases;
  };
  const double third = 1.0 / 3.0;
  // Phases wrap at 1, and a packet sitting at an end of the edge is left out. Ready at 0 ms has
  // packets at 0, 1/3 and 2/3 and lists two; pending at 4199 ms has 0.4996 and 0.9996 and lists
  // one. The lists keep packet order, not phase order, as 0.75 before 0.25 shows.
  const std::vector<Row> rows = {
      // Ready: three packets a third apart, one edge crossing per 4200 ms.
      {S::ready, 0, {third, 2 * third}},
      {S::ready, 1050, {0.25, 0.25 + third, 0.25 + 2 * third}},
      {S::ready, 2100, {0.5, 0.5 + third, 0.5 + 2 * third - 1}},
      {S::ready, 4199, {4199.0 / 4200 + third - 1, 4199.0 / 4200 + 2 * third - 1}},
      // Pending: two packets at one and a half the speed.
      {S::pending, 0, {0.5}},
      {S::pending, 1050, {0.375, 0.875}},
      {S::pending, 2100, {0.75, 0.25}},
      {S::pending, 4199, {1.5 * 4199.0 / 4200 - 1}},
  };
  for (const Row& row : rows) {
    // The divisor is a double; whole-number division would turn each row into phase 0.
    const std::vector<ConnectionGraphPacketPhase> packets = connectionGraphPackets(row.status, row.ms / 4200.0);
    ASSERT_EQ(packets.size(), row.phases.size()) << connectionGraphStatusName(row.status).toStdString() << " " << row.ms;
    for (std::size_t i = 0; i < packets.size(); ++i)
      EXPECT_NEAR(packets[i].phase, row.phases[i], 1e-9) << row.ms << " packet " << i;
  }
  // On a straight leg the packet sits at its phase of the leg.
  const ConnectionGraphGeometry via = geometryOf(graphData(R::hubProxy, true), 0.25);
  // Edge 0 is the ghost, so the first leg, from the client to the hub, is edge 1.
  const ConnectionGraphEdgeSpec& leg = via.edges[1];
  std::vector<ConnectionGraphDot> onLeg;
  for (const ConnectionGraphDot& d : via.packets)
    if (d.edge == 1) onLeg.push_back(d);
  // At phase 0.25 the packets are at 0.25, 0.583 and 0.917, none of them at an end, so all three
  // are there.
  ASSERT_EQ(onLeg.size(), 3u);
  EXPECT_TRUE(near(onLeg[0].at, leg.start + (leg.end - leg.start) * 0.25));
}

TEST(ConnectionGraphGeometry, RaceLanesRacingWonAndLost) {
  // The route is unknown on purpose: that the graph counts as relayed must then come from the
  // lanes.
  ConnectionGraphData d = graphData(R::unknown, true);
  d.raceLanes = {{false, ConnectionGraphRaceState::lost},
                 {true, ConnectionGraphRaceState::racing},
                 {false, ConnectionGraphRaceState::racing},
                 {false, ConnectionGraphRaceState::won}};
  const ConnectionGraphGeometry g = geometryOf(d, 0.25);
  EXPECT_TRUE(g.raceMode);
  EXPECT_TRUE(g.relayed) << "a racing hub-proxy lane passes the middle node";
  // Four lanes and the pane edge. Drawing order is not input order, as later edges are painted
  // over earlier ones and the winner has to stay on top.
  ASSERT_EQ(g.edges.size(), 5u);
  // Lost first, racing next, won last; the pane edge follows.
  EXPECT_EQ(g.edges[0].style, E::raceLost);
  EXPECT_EQ(g.edges[0].bow, 16);
  EXPECT_EQ(g.edges[1].style, E::raceRacing);
  EXPECT_TRUE(g.edges[1].polyline);
  // The lane through the hub bends at the hub's centre instead of bowing, so it takes no place in
  // the alternation: the other three get 16, -16 and 30.
  EXPECT_EQ(g.edges[1].control, g.chip(Role::middle)->rect.center());
  EXPECT_EQ(g.edges[2].style, E::raceRacing);
  EXPECT_EQ(g.edges[2].bow, -16);
  EXPECT_EQ(g.edges[3].style, E::raceWon);
  EXPECT_EQ(g.edges[3].bow, 30);
  EXPECT_EQ(g.edges[4].style, E::pane);
  EXPECT_EQ(g.ripples.size(), 2u) << "one ripple per racing lane";
  // Edge 3 is the won lane and edge 4 the ready pane; lost and racing lanes carry no packets.
  for (const ConnectionGraphDot& p : g.packets) EXPECT_TRUE(p.edge == 3 || p.edge == 4) << "packets on the won lane";

  // A hub-proxy lane without the middle node is a bowed lane in the alternation.
  d.showHub = false;
  const ConnectionGraphGeometry bare = geometryOf(d);
  EXPECT_FALSE(bare.edges[1].polyline);
  // The pane edge belongs to no lane and has a negative lane number, which keeps its own bow out
  // of the list.
  std::vector<double> bows;
  for (const ConnectionGraphEdgeSpec& e : bare.edges)
    if (e.lane >= 0) bows.push_back(e.bow);
  EXPECT_EQ(bows, (std::vector<double>{16, -16, 30, -30}));

  // One lane is not a race; a lost hub lane does not relay.
  d.raceLanes = {{true, ConnectionGraphRaceState::racing}};
  EXPECT_FALSE(geometryOf(d).raceMode);
  d.showHub = true;
  d.raceLanes = {{true, ConnectionGraphRaceState::lost}, {false, ConnectionGraphRaceState::won}};
  EXPECT_FALSE(geometryOf(d).relayed);
  // Bows go in pairs of growing size, plus before minus: 16, -16, 30, -30, 44, -44. Index 5 is the
  // last of these.
  EXPECT_EQ(connectionGraphLaneBow(5), -44);
}

TEST(ConnectionGraphGeometry, EdgeLabelTextAndPlacement) {
  const ConnectionGraphGeometry direct = geometryOf(graphData(R::direct, true));
  // The label can be absent, so it is checked before it is dereferenced.
  ASSERT_TRUE(direct.label);
  EXPECT_EQ(direct.label->text, QStringLiteral("WebSocket · 42ms"));
  // 0.22 * 192 = 42.24 below the line of the chips, so the centre is at y = 130.56.
  EXPECT_TRUE(near(direct.label->centre, QPointF(200, 88.32 + 0.22 * 192)));
  EXPECT_DOUBLE_EQ(direct.label->maxWidth, 0.62 * 400);

  const ConnectionGraphGeometry via = geometryOf(graphData(R::hubProxy, true));
  // The relaying hub ends at 34.56 + 13 = 47.56, which puts the label's centre at 69.56. With the
  // hub hidden, the label goes back to the place it has on a direct route.
  const QRectF hub = via.chip(Role::middle)->rect;
  EXPECT_TRUE(near(via.label->centre, QPointF(hub.center().x(), hub.bottom() + 13 + 9))) << "under the middle node";
  EXPECT_TRUE(near(geometryOf(graphData(R::hubProxy, false)).label->centre, QPointF(200, 88.32 + 0.22 * 192)));

  ConnectionGraphData noLatency = graphData(R::direct, false);
  // A latency of 0 counts as not known: the separator goes away with the number, rather than
  // showing 0ms.
  noLatency.latencyMs = 0;
  EXPECT_EQ(geometryOf(noLatency).label->text, QStringLiteral("WebSocket"));
  ConnectionGraphData noLabel = graphData(R::direct, false);
  noLabel.transportLabel.clear();
  EXPECT_FALSE(geometryOf(noLabel).label) << "an empty transport draws no label, latency or not";
}

TEST(ConnectionGraphGeometry, MachineAddressesShowTheirHostAndRelaysTheirTarget) {
  struct Row {
    const char* in;
    const char* host;
  };
  // Scheme, user name, path and outer spaces go, while a port stays. Text with none of these parts
  // comes back as it is.
  for (const Row& r : {Row{"wss://me@studio.local:7070/ws", "studio.local:7070"}, Row{" studio ", "studio"},
                       Row{"relay-eu.example.net/path", "relay-eu.example.net"}, Row{"a@b", "b"}}) {
    EXPECT_EQ(connectionGraphHostOnly(QString::fromLatin1(r.in)), QString::fromLatin1(r.host)) << r.in;
  }
  ConnectionGraphData d = graphData(R::regionalRelay, true);
  d.machineLabel = QStringLiteral("wss://me@studio.local:7070/ws");
  d.relayDetail = QStringLiteral("wss://relay-eu.example.net/r/1");
  const ConnectionGraphGeometry g = geometryOf(d);
  // The chip keeps the full address as its label; the shortened host goes to the detail line.
  EXPECT_EQ(g.chip(Role::machine)->label, d.machineLabel);
  EXPECT_EQ(g.chip(Role::machine)->detail, QStringLiteral("studio.local:7070"));
  EXPECT_EQ(g.chip(Role::middle)->icon, Glyph::swap);
  EXPECT_EQ(g.chip(Role::middle)->detail, QStringLiteral("relay-eu.example.net"));
  // For a plain name such as "studio" the host equals the label, so the detail stays empty instead
  // of repeating it.
  EXPECT_TRUE(geometryOf(graphData(R::direct, true)).chip(Role::machine)->detail.isEmpty());
}

TEST(ConnectionGraphGeometry, PendingChipsPulseAndUnknownOnesStayPlain) {
  ConnectionGraphData d = graphData(R::direct, false);
  d.paneStatus = S::pending;
  // The unknown machine is there to show that it adds no rings of its own to the count.
  d.machineStatus = S::unknown;
  const ConnectionGraphGeometry g = geometryOf(d, 0.25);
  ASSERT_EQ(g.pulses.size(), 2u) << "two rings on the pending pane";
  EXPECT_NEAR(g.pulses[0].phase, 0.25, 1e-9);
  // The second ring runs half a cycle behind the first, 0.25 + 0.5, so one is always under way
  // while the other fades.
  EXPECT_NEAR(g.pulses[1].phase, 0.75, 1e-9);
  // A ring starts at opacity 0.3 and loses it in step with its phase: at 0.25 three quarters are
  // left, 0.225.
  EXPECT_NEAR(g.pulses[0].opacity, 0.3 * 0.75, 1e-9);
}

TEST(ConnectionGraphData, EqualValuesHashAlikeAndTheClientLabelIsLeftOutOfTheHash) {
  ConnectionGraphData a = graphData(R::direct, true);
  a.raceLanes = {{true, ConnectionGraphRaceState::racing}, {false, ConnectionGraphRaceState::lost}};
  ConnectionGraphData b = a;
  EXPECT_EQ(a, b);
  // Hash containers need this direction: equal values must hash alike, or a lookup would miss
  // them.
  EXPECT_EQ(qHash(a), qHash(b));
  b.phoneLabel = QStringLiteral("Laptop");
  EXPECT_NE(a, b);
  // The other direction is not required. Equality still tells the two apart, so sharing a hash
  // only costs one more comparison.
  EXPECT_EQ(qHash(a), qHash(b));
  b = a;
  b.raceLanes[1].state = ConnectionGraphRaceState::won;
  EXPECT_NE(a, b) << "lanes compare position by position";
  b = a;
  b.latencyMs = 43;
  EXPECT_NE(qHash(a), qHash(b));
}

TEST(ConnectionGraphView, EqualDataRepaintsNothingAndReducedMotionDrawsPhaseZero) {
  FakeClock clock;
  ConnectionGraphView view(graphData(R::direct, true));
  view.resize(400, 192);
  // Construction and resizing may ask for repaints of their own, so the count is taken after both.
  const int before = view.repaintRequests();
  view.setData(graphData(R::direct, true));
  EXPECT_EQ(view.repaintRequests(), before);
  ConnectionGraphData changed = graphData(R::direct, true);
  changed.latencyMs = 90;
  view.setData(changed);
  // Exactly one request for one change; a second would mean the same frame is drawn twice.
  EXPECT_EQ(view.repaintRequests(), before + 1);
  view.applyTheme(AppTheme::dark());
  // Whether the first theme call repaints is left open; only the repeated one has to be silent.
  const int themed = view.repaintRequests();
  view.applyTheme(AppTheme::dark());
  EXPECT_EQ(view.repaintRequests(), themed);

  clock.advance(Millis(1050));
  // The view takes its phase from the shared motion clock, so views with the same period move in
  // step.
  EXPECT_NEAR(view.phase(), MotionClock::instance().phase(kConnectionGraphPeriod), 1e-12);
  // The flag belongs to the whole process. The check in between is an EXPECT, which goes on after
  // a failure, so the restoring line is always reached.
  const bool saved = WindowMetrics::instance().reducedMotion();
  WindowMetrics::instance().setReducedMotion(true);
  EXPECT_EQ(view.phase(), 0.0);
  WindowMetrics::instance().setReducedMotion(saved);

  // The picture at a phase is the same every time (a painter draws only the geometry).
  QImage a(400, 192, QImage::Format_ARGB32_Premultiplied), b = a;
  // Copying a QImage shares its pixels until one side is written to; the fills separate the two,
  // so each picture gets its own buffer.
  a.fill(Qt::transparent);
  b.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is read again.
    QPainter p(&a);
    paintConnectionGraph(p, QRectF(0, 0, 400, 192), changed, 0.3, ConnectionGraphTheme::forBrightness(true));
  }
  {
    QPainter p(&b);
    paintConnectionGraph(p, QRectF(0, 0, 400, 192), changed, 0.3, ConnectionGraphTheme::forBrightness(true));
  }
  EXPECT_EQ(a, b);
}

// A race that never ends moved its lanes for as long as the sheet stayed open. The
// view moves for its limit after each change of its data, then stands still.
TEST(ConnectionGraphView, MovesForItsLimitAfterEachChangeThenStandsStill) {
  FakeClock clock;
  ConnectionGraphData racing = graphData(R::unknown, true);
  racing.linkStatus = S::pending;
  racing.raceLanes = {{false, ConnectionGraphRaceState::racing}, {true, ConnectionGraphRaceState::racing}};
  ConnectionGraphView view(racing);
  int stalls = 0;
  view.onStalled = [&] { ++stalls; };
  view.resize(400, 192);
  EXPECT_TRUE(view.moving());
  // One millisecond short of the limit the view still moves; the next step lands exactly on it,
  // and that already counts as reached.
  clock.advance(kConnectionGraphMotionLimit - Millis(1));
  EXPECT_TRUE(view.moving());
  EXPECT_FALSE(view.stalled());
  EXPECT_EQ(stalls, 0);
  clock.advance(Millis(1));
  EXPECT_TRUE(view.stalled());
  EXPECT_FALSE(view.moving()) << "it asks for no frames";
  // The resting picture is that of phase 0, the same as under reduced motion, not a frame frozen
  // half way.
  EXPECT_EQ(view.phase(), 0.0);
  EXPECT_EQ(stalls, 1);
  // Equal data is no news; a change moves it again, for a limit of its own.
  view.setData(racing);
  // If equal data restarted the motion, an owner that sets its data again and again would keep the
  // view moving for ever.
  EXPECT_TRUE(view.stalled());
  // One changed lane state is enough to make the data differ and start a new period.
  racing.raceLanes[0].state = ConnectionGraphRaceState::lost;
  view.setData(racing);
  EXPECT_FALSE(view.stalled());
  EXPECT_TRUE(view.moving());
  // The full limit runs again from the change; no time from the first period is counted.
  clock.advance(kConnectionGraphMotionLimit);
  EXPECT_TRUE(view.stalled());
  // One call for each stop: the repeated equal data in between did not report the stall again.
  EXPECT_EQ(stalls, 2);
}

TEST(ConnectionGraphView, PicturesOfTheDirectRouteTheHubRouteAndARace) {
  ConnectionGraphData racing = graphData(R::unknown, true);
  racing.linkStatus = S::pending;
  racing.machineStatus = S::pending;
  racing.raceLanes = {{false, ConnectionGraphRaceState::racing}, {true, ConnectionGraphRaceState::racing},
                      {false, ConnectionGraphRaceState::lost}};
  const std::pair<const char*, ConnectionGraphData> pictures[] = {
      {"route-graph-direct", graphData(R::direct, true)},
      {"route-graph-via-hub", graphData(R::hubProxy, true)},
      {"route-graph-racing", racing},
  };
  // Pictures are written only when this variable names a folder; the drawing and the check run
  // either way.
  const QString folder = qEnvironmentVariable("WENDRAKE_TEST_PICTURES");
  for (const auto& [name, data] : pictures) {
    QImage image(420, 192, QImage::Format_ARGB32_Premultiplied);
    // The ground is opaque, so untouched pixels keep full alpha and compare equal to the plain
    // colour below.
    image.fill(QColor(0xFF16181D));
    {
      QPainter p(&image);
      paintConnectionGraph(p, QRectF(0, 0, 420, 192), data, 0.3, ConnectionGraphTheme::forBrightness(true));
    }
    // Something is drawn between the client and the machine.
    int inked = 0;
    // Columns 100 to 319 lie between the client's right edge at 92 and the machine's left edge at
    // 420 - 8 - 84 = 328. The two end chips therefore cannot satisfy the count by themselves;
    // edges, hub or label must be drawn.
    for (int x = 100; x < 320; ++x)
      for (int y = 0; y < 192; ++y) inked += image.pixel(x, y) != QColor(0xFF16181D).rgb();
    EXPECT_GT(inked, 200) << name;
    if (!folder.isEmpty()) image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
  }
}

}  // namespace
}  // namespace wendrake
