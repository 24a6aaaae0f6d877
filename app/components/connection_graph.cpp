/*
 * Computes and paints an animated diagram of a client and a machine, with an optional middle chip
 * and an optional pane, joined by edges. connectionGraphGeometry turns data, a box size and a time
 * into positions without touching a painter; paintConnectionGraph runs it afresh on each call and
 * draws the result layer by layer. Curves become polylines early, so lengths, dashes and moving
 * dots all follow the same points. ConnectionGraphView holds the data and the theme, feeds the
 * clock's phase in as the time and stops the motion after a limit.
 */
#include "app/components/connection_graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/components/themed.h"
#include "runtime/ui/motion_clock.h"

namespace wendrake {

namespace connection_graph_detail {

// The text limits, icon sizes and icon gap are used twice, by buildChip to size a chip and by
// paintChip to fill it; the two must keep using the same values or the text no longer fits its
// chip.
constexpr double kLargeTextLimit = 92;
constexpr double kSmallTextLimit = 78;
constexpr double kLargeMinWidth = 84;
constexpr double kSmallMinWidth = 70;
constexpr double kLargeIcon = 16;
constexpr double kSmallIcon = 13;
constexpr double kChipPadding = 9;
constexpr double kIconGap = 5;
constexpr double kLargeHeight = 32;
constexpr double kSmallHeight = 26;
constexpr double kDetailLine = 12;
constexpr double kLargeFontPx = 12;
constexpr double kSmallFontPx = 11;
constexpr double kDetailFontPx = 9.5;
constexpr double kLabelFontPx = 10;
constexpr double kLabelHeight = 18;
constexpr double kLabelPadding = 7;
constexpr double kChipRadius = 9;
constexpr int kCurveSteps = 20;

// These are shares of the box height, except kLabelWidthShare, a share of its width, and
// kLabelUnderMiddle, a plain distance.
constexpr double kCentreLine = 0.46;
constexpr double kMiddleRiseRelayed = 0.28;
constexpr double kMiddleRiseBypassed = 0.34;
constexpr double kPaneDrop = 0.36;
constexpr double kLabelDrop = 0.22;
constexpr double kLabelWidthShare = 0.62;
constexpr double kLabelUnderMiddle = 13;

constexpr double kDirectBow = 16;
constexpr double kPaneBow = 5;
constexpr double kGhostDash = 5, kGhostGap = 6;
constexpr double kOfflineDash = 6, kOfflineGap = 5;
constexpr double kLostDash = 4, kLostGap = 7;

// Going through floor keeps the result in 0 to 1 for negative input too: -0.25 gives 0.75.
double frac(double x) { return x - std::floor(x); }

// Half a sine wave: 0 at both ends of an edge, 0.5 at one sixth and 1 in the middle. A dot thus
// fades out before it wraps round to the start.
double strengthAt(double p) { return std::clamp(std::sin(std::numbers::pi * p), 0.0, 1.0); }

QFont chipFont(double px, bool bold) {
  QFont f;
  // setPixelSize takes whole pixels, so the 9.5 of the detail font becomes 10.
  f.setPixelSize(static_cast<int>(std::lround(px)));
  f.setBold(bold);
  return f;
}

QFont labelFace(bool large) { return chipFont(large ? kLargeFontPx : kSmallFontPx, true); }
QFont detailFace() { return chipFont(kDetailFontPx, false); }
QFont edgeLabelFace() { return chipFont(kLabelFontPx, true); }

std::vector<QPointF> flattenQuad(const QPointF& a, const QPointF& c, const QPointF& b) {
  std::vector<QPointF> out;
  out.reserve(kCurveSteps + 1);
  for (int i = 0; i <= kCurveSteps; ++i) {
    const double u = static_cast<double>(i) / kCurveSteps;
    const double v = 1 - u;
    // The quadratic Bezier formula. At u = 0.5 the control point weighs one half, so the curve
    // leaves the straight line by half the bow: a bow of 16 shows as 8.
    out.emplace_back(v * v * a.x() + 2 * v * u * c.x() + u * u * b.x(), v * v * a.y() + 2 * v * u * c.y() + u * u * b.y());
  }
  return out;
}

double polylineLength(const std::vector<QPointF>& pts) {
  double len = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) len += std::hypot(pts[i].x() - pts[i - 1].x(), pts[i].y() - pts[i - 1].y());
  return len;
}

// The piece of the polyline between the lengths `from` and `to`.
std::vector<QPointF> polylineSlice(const std::vector<QPointF>& pts, double from, double to) {
  std::vector<QPointF> out;
  double walked = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const QPointF a = pts[i - 1], b = pts[i];
    const double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double s0 = walked, s1 = walked + seg;
    walked = s1;
    // Skipping segments without length also keeps the division by seg below from dividing by zero.
    if (seg <= 0 || s1 < from) continue;
    if (s0 > to) break;
    auto at = [&](double s) { return a + (b - a) * ((s - s0) / seg); };
    // Only the first overlapping segment adds its start; later ones add just their end, so a
    // corner is not doubled. On points at 0, 10 and 20, the slice from 8 to 14 gives 8, 10 and 14.
    if (out.empty()) out.push_back(at(std::max(from, s0)));
    out.push_back(at(std::min(to, s1)));
  }
  return out;
}

// Needs start, control and end to be set already. For a polyline the control point is a corner the
// edge passes through; for a curve it only pulls the line towards itself.
void finishEdge(ConnectionGraphEdgeSpec& e, std::optional<std::pair<double, double>> dash) {
  if (e.polyline) {
    e.points = {e.start, e.control, e.end};
  } else {
    e.points = flattenQuad(e.start, e.control, e.end);
  }
  e.length = polylineLength(e.points);
  // Dashes are cut here as separate pieces of the line, which is why the painter draws them with a
  // solid pen.
  if (dash) {
    for (const auto& [from, to] : connectionGraphDashes(e.length, dash->first, dash->second))
      e.dashes.push_back(polylineSlice(e.points, from, to));
  }
}

// No value means an unbroken line. The status matters only for solid and pane edges, which turn
// dashed when offline; ghost and lost edges are dashed whatever their status.
std::optional<std::pair<double, double>> dashOf(ConnectionGraphEdgeStyle style, ConnectionGraphStatus status) {
  switch (style) {
    case ConnectionGraphEdgeStyle::ghost: return std::pair{kGhostDash, kGhostGap};
    case ConnectionGraphEdgeStyle::raceLost: return std::pair{kLostDash, kLostGap};
    case ConnectionGraphEdgeStyle::solid:
    case ConnectionGraphEdgeStyle::pane:
      if (status == ConnectionGraphStatus::offline) return std::pair{kOfflineDash, kOfflineGap};
      return std::nullopt;
    default: return std::nullopt;
  }
}

ConnectionGraphEdgeSpec curveEdge(const QRectF& a, const QRectF& b, double bow, ConnectionGraphEdgeStyle style,
                                  ConnectionGraphStatus status, int lane = -1) {
  ConnectionGraphEdgeSpec e;
  e.style = style;
  e.status = status;
  e.bow = bow;
  e.lane = lane;
  // Each end aims at the centre of the other rectangle, not along the curve, so the bow does not
  // shift the ends. The control point comes after them because it is computed from both.
  e.start = connectionGraphAnchor(a, b.center());
  e.end = connectionGraphAnchor(b, a.center());
  e.control = connectionGraphBowControl(e.start, e.end, bow);
  finishEdge(e, dashOf(style, status));
  return e;
}

bool isLive(ConnectionGraphStatus s) {
  return s == ConnectionGraphStatus::ready || s == ConnectionGraphStatus::pending || s == ConnectionGraphStatus::warning;
}

// Gives the chip its size only; the rectangle starts at the origin and the caller has to centre
// it. A large label measuring 60 gives 18 + 16 + 5 + 60 = 99, one measuring 200 is capped at 92
// and gives 131, and a very short one falls back on the minimum of 84.
ConnectionGraphChipSpec buildChip(ConnectionGraphChipRole role, Glyph icon, const QString& label, bool large,
                                  ConnectionGraphStatus status, bool active, bool muted, const QString& detail,
                                  const ConnectionGraphTextWidth& width) {
  ConnectionGraphChipSpec chip;
  chip.role = role;
  chip.icon = icon;
  chip.label = label;
  chip.large = large;
  chip.status = status;
  chip.active = active;
  chip.muted = muted;
  // A detail of blanks counts as none, so it adds neither a second line nor height.
  const QString shownDetail = detail.trimmed().isEmpty() ? QString() : connectionGraphHostOnly(detail);
  chip.detail = shownDetail;
  const double limit = large ? kLargeTextLimit : kSmallTextLimit;
  const double iconSize = large ? kLargeIcon : kSmallIcon;
  double text = std::min(width(label, large, false), limit);
  if (!shownDetail.isEmpty()) text = std::max(text, std::min(width(shownDetail, large, true), limit));
  const double w = std::max(large ? kLargeMinWidth : kSmallMinWidth, 2 * kChipPadding + iconSize + kIconGap + text);
  const double h = (large ? kLargeHeight : kSmallHeight) + (shownDetail.isEmpty() ? 0 : kDetailLine);
  chip.rect = QRectF(0, 0, w, h);
  return chip;
}

void centreAt(ConnectionGraphChipSpec& chip, double x, double y) {
  chip.rect.moveCenter(QPointF(x, y));
}

void addPackets(ConnectionGraphGeometry& g, int edgeIndex, ConnectionGraphStatus status, double t) {
  const ConnectionGraphEdgeSpec& e = g.edges[static_cast<std::size_t>(edgeIndex)];
  // On an edge without length every dot would sit on the same point. Offline and unknown links
  // carry no packets at all.
  if (e.length <= 0 || !isLive(status)) return;
  for (const ConnectionGraphPacketPhase& p : connectionGraphPackets(status, t))
    g.packets.push_back({e.pointAt(p.phase), p.strength, status, edgeIndex});
}

}  // namespace connection_graph_detail

// Sets the surface, text, muted and outline colours only; the status colours keep their defaults
// from the struct.
ConnectionGraphTheme ConnectionGraphTheme::forBrightness(bool isDark) {
  ConnectionGraphTheme t;
  t.isDark = isDark;
  t.surface = QColor::fromRgba(isDark ? 0xFF20222B : 0xFFFFFFFF);
  t.text = QColor::fromRgba(isDark ? 0xFFF1F4EF : 0xFF131716);
  t.muted = QColor::fromRgba(isDark ? 0xFFAEB8B6 : 0xFF525B59);
  t.outline = QColor::fromRgba(isDark ? 0xFF414048 : 0xFFC9D1C8);
  return t;
}

QColor ConnectionGraphTheme::statusColor(ConnectionGraphStatus status) const {
  switch (status) {
    case ConnectionGraphStatus::ready: return ready;
    case ConnectionGraphStatus::pending: return pending;
    case ConnectionGraphStatus::warning: return warning;
    case ConnectionGraphStatus::offline: return offline;
    case ConnectionGraphStatus::unknown: return muted;
  }
  // Covers a value outside the enumeration, which the switch lets through.
  return muted;
}

QPointF ConnectionGraphEdgeSpec::pointAt(double fraction) const {
  if (points.empty()) return {};
  if (length <= 0) return points.front();
  // The fraction counts length walked, not points, so a dot keeps an even speed over long and
  // short segments. With segments of 30 and 10, a fraction of 0.8 aims at 32, which is 2 into the
  // second one.
  const double target = std::clamp(fraction, 0.0, 1.0) * length;
  double walked = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF a = points[i - 1], b = points[i];
    const double seg = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (walked + seg >= target && seg > 0) return a + (b - a) * ((target - walked) / seg);
    walked += seg;
  }
  return points.back();
}

// Null when no chip has the role, as happens for the optional middle and pane. The pointer leads
// into chips and lasts only as long as that vector is unchanged.
const ConnectionGraphChipSpec* ConnectionGraphGeometry::chip(ConnectionGraphChipRole role) const {
  for (const ConnectionGraphChipSpec& c : chips)
    if (c.role == role) return &c;
  return nullptr;
}

QString connectionGraphHostOnly(const QString& text) {
  QString s = text.trimmed();
  // The scheme has to go first: its slashes would otherwise be taken for the start of a path,
  // leaving only the scheme's name. A port is kept, so user@host:22/path becomes host:22.
  if (const qsizetype scheme = s.indexOf(QStringLiteral("://")); scheme >= 0) s = s.mid(scheme + 3);
  if (const qsizetype at = s.indexOf(u'@'); at >= 0) s = s.mid(at + 1);
  if (const qsizetype slash = s.indexOf(u'/'); slash >= 0) s = s.left(slash);
  return s;
}

QPointF connectionGraphAnchor(const QRectF& rect, const QPointF& target) {
  const QPointF c = rect.center();
  const double dx = target.x() - c.x();
  const double dy = target.y() - c.y();
  // With equal centres both scales would be infinite, and infinity times zero is not a number.
  if (dx == 0 && dy == 0) return c;
  const double sx = dx == 0 ? std::numeric_limits<double>::infinity() : (rect.width() / 2) / std::abs(dx);
  const double sy = dy == 0 ? std::numeric_limits<double>::infinity() : (rect.height() / 2) / std::abs(dy);
  // The smaller scale belongs to the side the ray meets first. For a 100 by 32 rectangle centred
  // on the origin and a target at (200, 32), the scales are 0.25 and 0.5, so the anchor is (50, 8)
  // on the right side. A zero distance on one axis gives infinity and leaves the choice to the
  // other.
  const double s = std::min(sx, sy);
  return QPointF(c.x() + dx * s, c.y() + dy * s);
}

QPointF connectionGraphBowControl(const QPointF& from, const QPointF& to, double bow) {
  const QPointF mid = (from + to) / 2;
  const double dx = to.x() - from.x();
  const double dy = to.y() - from.y();
  const double len = std::hypot(dx, dy);
  if (len == 0) return mid;
  // Moves the midpoint at right angles to the line. From (0, 0) to (100, 0) a bow of 16 gives (50,
  // 16), which is downwards on screen; swapping the ends or the sign bends the line the other way.
  return QPointF(mid.x() + bow * (-dy / len), mid.y() + bow * (dx / len));
}

std::vector<std::pair<double, double>> connectionGraphDashes(double length, double dash, double gap) {
  std::vector<std::pair<double, double>> out;
  // A dash without length would keep the loop from advancing when the gap is 0 as well.
  if (dash <= 0) return out;
  // The last dash is cut at the end of the line. With dash 5 and gap 6, a length of 20 gives 0-5
  // and 11-16, and a length of 14 gives 0-5 and 11-14.
  for (double d = 0; d < length; d = std::min(d + dash, length) + gap) out.emplace_back(d, std::min(d + dash, length));
  return out;
}

std::vector<ConnectionGraphPacketPhase> connectionGraphPackets(ConnectionGraphStatus status, double t) {
  using connection_graph_detail::frac;
  const bool pending = status == ConnectionGraphStatus::pending;
  const int n = pending ? 2 : 3;
  // The speed and the count belong together: with two packets half an edge apart, 1.5 laps per
  // unit of t lead back to the same set of positions, so t falling from 1 to 0 shows no jump.
  // Another speed or count has to keep that property.
  const double speed = pending ? 1.5 : 1.0;
  std::vector<ConnectionGraphPacketPhase> out;
  for (int i = 0; i < n; ++i) {
    const double p = frac(static_cast<double>(i) / n + speed * t);
    const double s = connection_graph_detail::strengthAt(p);
    // Dots too faint to see are left out, so the result may hold fewer than n. At t = 0 a ready
    // link has phases 0, 1/3 and 2/3, and only the last two remain, each with strength of about
    // 0.87.
    if (s <= 0.02) continue;
    out.push_back({i, p, s});
  }
  return out;
}

double connectionGraphLaneBow(int curvedBefore) {
  // Integer division pairs the lanes, and odd ones mirror the even one before them: 0, 1, 2 and 3
  // give 16, -16, 30 and -30.
  const double bow = 16 + 14 * (curvedBefore / 2);
  return curvedBefore % 2 == 1 ? -bow : bow;
}

// The stages build on each other: chips are placed first, edges are anchored on their rectangles,
// and dots are read off the finished edges. Coordinates start at the box's top left corner, and t
// moves only dots and rings, never chips, edges or the label.
ConnectionGraphGeometry connectionGraphGeometry(const ConnectionGraphData& data, const QSizeF& box, double t,
                                                const ConnectionGraphTextWidth& textWidth) {
  namespace d = connection_graph_detail;
  using S = ConnectionGraphStatus;
  using R = ConnectionGraphChipRole;
  using E = ConnectionGraphEdgeStyle;
  ConnectionGraphGeometry g;
  const double W = box.width();
  const double H = box.height();
  g.raceMode = data.raceLanes.size() >= 2;
  if (g.raceMode) {
    // In a race the route is not consulted here: one proxied lane that has not lost is enough to
    // light up the middle chip.
    g.relayed = std::any_of(data.raceLanes.begin(), data.raceLanes.end(), [](const ConnectionGraphRaceLane& l) {
      return l.viaHubProxy && l.state != ConnectionGraphRaceState::lost;
    });
  } else {
    g.relayed = data.route == ConnectionGraphRoute::hubProxy || data.route == ConnectionGraphRoute::hub ||
                data.route == ConnectionGraphRoute::regionalRelay;
  }
  const double cy = d::kCentreLine * H;

  ConnectionGraphChipSpec client =
      d::buildChip(R::client, Glyph::phone, data.phoneLabel, true, data.phoneStatus, true, false, {}, textWidth);
  d::centreAt(client, kConnectionGraphMargin + client.rect.width() / 2, cy);
  // True when the label holds more than a bare host, such as a user or a path. The chip then shows
  // the full label with the host on a second line.
  const bool labelIsAddress = connectionGraphHostOnly(data.machineLabel) != data.machineLabel;
  ConnectionGraphChipSpec machine =
      d::buildChip(R::machine, Glyph::server, data.machineLabel, true, data.machineStatus, true, false,
                   labelIsAddress ? data.machineLabel : QString(), textWidth);
  d::centreAt(machine, W - kConnectionGraphMargin - machine.rect.width() / 2, cy);

  std::optional<ConnectionGraphChipSpec> middle;
  if (data.showHub) {
    const bool relay = g.relayed && data.route == ConnectionGraphRoute::regionalRelay;
    // Off the active path the middle chip stays visible but muted, and its own status is replaced
    // by unknown, so it shows no status dot.
    middle = d::buildChip(R::middle, relay ? Glyph::swap : Glyph::hub, data.hubLabel, false,
                          g.relayed ? data.hubStatus : S::unknown, g.relayed, !g.relayed,
                          relay ? data.relayDetail.value_or(QString()) : QString(), textWidth);
    d::centreAt(*middle, (client.rect.center().x() + machine.rect.center().x()) / 2,
                cy - (g.relayed ? d::kMiddleRiseRelayed : d::kMiddleRiseBypassed) * H);
  }
  std::optional<ConnectionGraphChipSpec> pane;
  if (!data.paneLabel.isEmpty()) {
    pane = d::buildChip(R::pane, Glyph::terminal, data.paneLabel, false, data.paneStatus, true, false, {}, textWidth);
    // The pane sits below the machine, but moves left when centring it there would push it past
    // the right margin.
    d::centreAt(*pane, std::min(machine.rect.center().x(), W - kConnectionGraphMargin - pane->rect.width() / 2),
                cy + d::kPaneDrop * H);
  }

  // Edges, in drawing order.
  std::vector<int> packetEdges;
  auto push = [&](ConnectionGraphEdgeSpec e, bool packets) {
    g.edges.push_back(std::move(e));
    // Keeps an index rather than a pointer, because a later push may move the edges in memory.
    if (packets) packetEdges.push_back(static_cast<int>(g.edges.size()) - 1);
  };
  if (g.raceMode) {
    std::vector<ConnectionGraphEdgeSpec> lanes;
    int curved = 0;
    for (std::size_t i = 0; i < data.raceLanes.size(); ++i) {
      const ConnectionGraphRaceLane& lane = data.raceLanes[i];
      const E style = lane.state == ConnectionGraphRaceState::lost  ? E::raceLost
                      : lane.state == ConnectionGraphRaceState::won ? E::raceWon
                                                                    : E::raceRacing;
      // A lane's colour and movement come from its race state; linkStatus plays no part in a lane.
      const S status = style == E::raceWon ? S::ready : style == E::raceRacing ? S::pending : S::unknown;
      // A proxied lane needs the middle chip to bend through. When the hub is not shown, the lane
      // is drawn as a curve like the others.
      if (lane.viaHubProxy && middle) {
        ConnectionGraphEdgeSpec e;
        e.style = style;
        e.status = status;
        e.lane = static_cast<int>(i);
        e.polyline = true;
        e.start = connectionGraphAnchor(client.rect, middle->rect.center());
        // The corner lies at the chip's centre, where the chip, painted later, covers it.
        e.control = middle->rect.center();
        e.end = connectionGraphAnchor(machine.rect, middle->rect.center());
        d::finishEdge(e, d::dashOf(style, status));
        lanes.push_back(std::move(e));
      } else {
        // Only curved lanes raise the counter, so proxied ones leave no gap in the fan of bows.
        // The lane number stored with the edge is still its index in raceLanes.
        lanes.push_back(d::curveEdge(client.rect, machine.rect, connectionGraphLaneBow(curved++), style, status,
                                     static_cast<int>(i)));
      }
    }
    // One pass per state puts losing lanes at the bottom and the winner on top, whatever their
    // order in the data. Only the winner carries packets.
    for (E pass : {E::raceLost, E::raceRacing, E::raceWon}) {
      for (const ConnectionGraphEdgeSpec& e : lanes)
        if (e.style == pass) push(e, pass == E::raceWon);
    }
  } else if (!g.relayed || !middle) {
    // The direct link is the live one here, and the way through the middle chip, if shown, is only
    // hinted at. A relayed route without a middle chip also ends up in this branch.
    if (middle) {
      push(d::curveEdge(client.rect, middle->rect, 0, E::ghost, S::unknown), false);
      push(d::curveEdge(middle->rect, machine.rect, 0, E::ghost, S::unknown), false);
    }
    push(d::curveEdge(client.rect, machine.rect, d::kDirectBow, E::solid, data.linkStatus), true);
  } else {
    // The reverse case: the direct line is the hint, and both legs through the middle chip carry
    // the link's status and packets.
    push(d::curveEdge(client.rect, machine.rect, 0, E::ghost, S::unknown), false);
    push(d::curveEdge(client.rect, middle->rect, 0, E::solid, data.linkStatus), true);
    push(d::curveEdge(middle->rect, machine.rect, 0, E::solid, data.linkStatus), true);
  }
  if (pane) push(d::curveEdge(machine.rect, pane->rect, d::kPaneBow, E::pane, data.paneStatus), true);

  // Runs after the last push, so each remembered index refers to a finished edge with its points
  // and length.
  for (int index : packetEdges) d::addPackets(g, index, g.edges[static_cast<std::size_t>(index)].status, t);
  for (std::size_t i = 0; i < g.edges.size(); ++i) {
    const ConnectionGraphEdgeSpec& e = g.edges[i];
    if (e.style != E::raceRacing || e.length <= 0) continue;
    // The lane number shifts the phase so that racing lanes do not move in step: at t = 0, lanes 1
    // and 2 are at 0.37 and 0.74, while lane 0 is still invisible at the start of its edge.
    const double p = d::frac(1.3 * t + 0.37 * e.lane);
    const double v = d::strengthAt(p);
    if (v <= 0.02) continue;
    g.ripples.push_back({e.pointAt(p), v, S::pending, static_cast<int>(i)});
  }

  // The order in this vector is the order of painting, so a later chip covers an earlier one where
  // they overlap.
  g.chips.push_back(client);
  if (middle) g.chips.push_back(*middle);
  g.chips.push_back(machine);
  if (pane) g.chips.push_back(*pane);
  for (const ConnectionGraphChipSpec& c : g.chips) {
    if (c.status != S::pending) continue;
    for (int k = 0; k < 2; ++k) {
      // Two rings half a cycle apart, so one is already spreading as the other fades. At t = 0
      // their opacities are 0.3 and 0.15.
      const double p = d::frac(t + 0.5 * k);
      const double opacity = 0.3 * (1 - p);
      if (opacity <= 0.01) continue;
      g.pulses.push_back({c.rect, p, opacity, c.status});
    }
  }

  if (!data.transportLabel.isEmpty()) {
    ConnectionGraphEdgeLabel label;
    label.text = data.transportLabel;
    // A latency of zero or less is left out of the text. Without a transport label the latency is
    // not shown either.
    if (data.latencyMs > 0) label.text += QStringLiteral(" · ") + QString::number(data.latencyMs) + QStringLiteral("ms");
    label.maxWidth = d::kLabelWidthShare * W;
    label.status = data.linkStatus;
    // The same test that chose the direct link above, so the label follows the line in use: below
    // the direct one, or just under the middle chip.
    if (!g.relayed || !middle) {
      label.centre = QPointF((client.rect.center().x() + machine.rect.center().x()) / 2, cy + d::kLabelDrop * H);
    } else {
      label.centre = QPointF(middle->rect.center().x(), middle->rect.bottom() + d::kLabelUnderMiddle + d::kLabelHeight / 2);
    }
    g.label = std::move(label);
  }
  return g;
}

ConnectionGraphTextWidth connectionGraphFontMeasure() {
  // The metrics are captured by value, so the returned function does not depend on anything local.
  // They use the same fonts as paintChip; the detail flag takes precedence over the large one.
  return [large = QFontMetricsF(connection_graph_detail::labelFace(true)),
          small = QFontMetricsF(connection_graph_detail::labelFace(false)),
          detail = QFontMetricsF(connection_graph_detail::detailFace())](const QString& text, bool isLarge,
                                                                          bool isDetail) {
    const QFontMetricsF& m = isDetail ? detail : (isLarge ? large : small);
    return m.horizontalAdvance(text);
  };
}

namespace connection_graph_detail {


void strokePolyline(QPainter& p, const std::vector<QPointF>& pts) {
  if (pts.size() >= 2) p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
}

void paintEdge(QPainter& p, const ConnectionGraphEdgeSpec& e, const ConnectionGraphTheme& theme) {
  using E = ConnectionGraphEdgeStyle;
  using S = ConnectionGraphStatus;
  // The order of the tests below matters. Ghost, lost and racing lines are settled by style before
  // the status is looked at, so only ready, pending and warning links get as far as the glowing
  // double stroke at the end.
  p.setBrush(Qt::NoBrush);
  const QColor colour = theme.statusColor(e.status);
  if (e.style == E::ghost || e.style == E::raceLost) {
    p.setPen(QPen(withAlpha(theme.muted, e.style == E::ghost ? 0.45 : 0.3), 1.2, Qt::SolidLine, Qt::RoundCap));
    for (const auto& dash : e.dashes) strokePolyline(p, dash);
    return;
  }
  if (e.style == E::raceRacing) {
    p.setPen(QPen(withAlpha(theme.pending, 0.35), 1.6, Qt::SolidLine, Qt::RoundCap));
    strokePolyline(p, e.points);
    return;
  }
  if (e.status == S::offline) {
    p.setPen(QPen(withAlpha(colour, 0.6), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Reads the dashes that finishEdge stored; an offline edge without any would not be seen at
    // all.
    for (const auto& dash : e.dashes) strokePolyline(p, dash);
    return;
  }
  if (e.status == S::unknown) {
    p.setPen(QPen(withAlpha(colour, 0.35), 1.4, Qt::SolidLine, Qt::RoundCap));
    strokePolyline(p, e.points);
    return;
  }
  // A wide, faint stroke goes under the narrow one to give the line its glow.
  p.setPen(QPen(withAlpha(colour, 0.18), 6, Qt::SolidLine, Qt::RoundCap));
  strokePolyline(p, e.points);
  p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
  strokePolyline(p, e.points);
}

void paintDot(QPainter& p, const ConnectionGraphDot& dot, const ConnectionGraphTheme& theme) {
  const QColor c = theme.statusColor(dot.status);
  // Strength sets both size and opacity: at 1 the core has a radius of 3.5 and the halo 7.7, at
  // 0.5 they are 2.5 and 5.5.
  const double r = 1.5 + 2.0 * dot.strength;
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(c, 0.25 * dot.strength));
  p.drawEllipse(dot.at, r * 2.2, r * 2.2);
  p.setBrush(withAlpha(c, 0.35 + 0.65 * dot.strength));
  p.drawEllipse(dot.at, r, r);
}

void paintChip(QPainter& p, const ConnectionGraphChipSpec& chip, double t, const ConnectionGraphTheme& theme) {
  using S = ConnectionGraphStatus;
  const QColor status = theme.statusColor(chip.status);
  const QRectF r = chip.rect;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, theme.isDark ? 60 : 22));
  p.drawRoundedRect(r.translated(0, 1.5), kChipRadius, kChipRadius);
  // The halo is painted before the body, so only its outer 3 pixels stay clear of the surface.
  if (chip.active && chip.status != S::unknown) {
    p.setBrush(withAlpha(status, 0.16));
    p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), kChipRadius + 3, kChipRadius + 3);
  }
  p.setBrush(chip.muted ? withAlpha(theme.surface, 0.7) : theme.surface);
  const QColor border = chip.muted ? theme.outline : withAlpha(status, chip.active ? 0.95 : 0.55);
  p.setPen(QPen(border, chip.active ? 1.4 : 1.0));
  p.drawRoundedRect(r, kChipRadius, kChipRadius);

  const QColor ink = chip.muted ? theme.muted : status;
  const double iconSize = chip.large ? kLargeIcon : kSmallIcon;
  const double limit = chip.large ? kLargeTextLimit : kSmallTextLimit;
  const QFont face = labelFace(chip.large);
  const QFontMetricsF fm(face);
  // Cut at the same limit that buildChip used for the width, so a long label ends in an ellipsis
  // inside the chip.
  const QString label = fm.elidedText(chip.label, Qt::ElideRight, limit);
  QString detail;
  double textW = fm.horizontalAdvance(label);
  const QFont dface = detailFace();
  const QFontMetricsF dm(dface);
  if (!chip.detail.isEmpty()) {
    detail = dm.elidedText(chip.detail, Qt::ElideRight, limit);
    textW = std::max(textW, dm.horizontalAdvance(detail));
  }
  const double blockW = iconSize + kIconGap + textW;
  // Icon and text are centred as one block, which also spreads the spare room of a chip held at
  // its minimum width.
  const double left = r.center().x() - blockW / 2;
  const double textH = fm.height() + (detail.isEmpty() ? 0 : dm.height());
  paintGlyph(p, chip.icon, ink, QRectF(left, r.center().y() - iconSize / 2, iconSize, iconSize));
  const double textLeft = left + iconSize + kIconGap;
  const double top = r.center().y() - textH / 2;
  p.setFont(face);
  p.setPen(chip.muted ? theme.muted : theme.text);
  // drawText places a point on the baseline, hence the ascent added to the top of the text block.
  p.drawText(QPointF(textLeft, top + fm.ascent()), label);
  if (!detail.isEmpty()) {
    p.setFont(dface);
    p.setPen(theme.muted);
    p.drawText(QPointF(textLeft, top + fm.height() + dm.ascent()), detail);
  }
  if (chip.status == S::unknown) return;
  const QPointF dotAt(r.right() - 5, r.top() + 5);
  if (chip.status == S::pending) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(status, 1.6, Qt::SolidLine, Qt::RoundCap));
    // The start angle falls as t grows, so the arc turns clockwise, one full turn per unit of t.
    // Its span of 0.7 turns is 252 degrees, which leaves an opening that makes the turning
    // visible.
    const QRectF arc(dotAt.x() - 3.5, dotAt.y() - 3.5, 7, 7);
    // Qt's angles run counter-clockwise in sixteenths of a degree.
    p.drawArc(arc, static_cast<int>(-t * 360 * 16), static_cast<int>(-0.7 * 360 * 16));
  } else {
    p.setPen(QPen(theme.surface, 1.2));
    p.setBrush(status);
    p.drawEllipse(dotAt, 3.2, 3.2);
  }
}

void paintPulse(QPainter& p, const ConnectionGraphPulseRing& ring, const ConnectionGraphTheme& theme) {
  // The ring spreads from 2 to 10 pixels outside the chip. The corner radius grows by the same
  // amount, so the ring stays parallel to the chip's outline.
  const double grow = 2 + 8 * ring.phase;
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(withAlpha(theme.statusColor(ring.status), ring.opacity), 1.5));
  p.drawRoundedRect(ring.chip.adjusted(-grow, -grow, grow, grow), kChipRadius + grow, kChipRadius + grow);
}

void paintLabel(QPainter& p, const ConnectionGraphEdgeLabel& label, const ConnectionGraphTheme& theme) {
  const QFont face = edgeLabelFace();
  const QFontMetricsF fm(face);
  // The limit covers the whole pill, so its padding comes off first: a box 300 wide allows 186, of
  // which 172 is for text. The lower bound keeps a very narrow box from asking for a negative
  // width.
  const QString text = fm.elidedText(label.text, Qt::ElideRight, std::max(0.0, label.maxWidth - 2 * kLabelPadding));
  const double w = fm.horizontalAdvance(text) + 2 * kLabelPadding;
  const QRectF box(label.centre.x() - w / 2, label.centre.y() - kLabelHeight / 2, w, kLabelHeight);
  const QColor c = theme.statusColor(label.status);
  p.setPen(QPen(withAlpha(c, 0.7), 1));
  p.setBrush(theme.surface);
  p.drawRoundedRect(box, kLabelHeight / 2, kLabelHeight / 2);
  p.setFont(face);
  p.setPen(c);
  p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace connection_graph_detail

void paintConnectionGraph(QPainter& painter, const QRectF& box, const ConnectionGraphData& data, double t,
                          const ConnectionGraphTheme& theme) {
  namespace d = connection_graph_detail;
  // Built on the first call and shared by later ones, so the fonts are not measured anew for each
  // frame. That first call needs a running Qt GUI application.
  static const ConnectionGraphTextWidth measure = connectionGraphFontMeasure();
  const ConnectionGraphGeometry g = connectionGraphGeometry(data, box.size(), t, measure);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // Layers from back to front: the chips hide the corners and dots that run beneath them, and the
  // label stays readable above everything.
  for (const ConnectionGraphEdgeSpec& e : g.edges) d::paintEdge(painter, e, theme);
  for (const ConnectionGraphDot& dot : g.packets) d::paintDot(painter, dot, theme);
  for (const ConnectionGraphDot& dot : g.ripples) d::paintDot(painter, dot, theme);
  for (const ConnectionGraphPulseRing& ring : g.pulses) d::paintPulse(painter, ring, theme);
  for (const ConnectionGraphChipSpec& chip : g.chips) d::paintChip(painter, chip, t, theme);
  if (g.label) d::paintLabel(painter, *g.label, theme);
  painter.restore();
}

ConnectionGraphView::ConnectionGraphView(ConnectionGraphData data, QWidget* parent)
    : QWidget(parent), data_(std::move(data)), motion_(new MotionDriver(this)) {
  setObjectName(QStringLiteral("connection-graph"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Repaints of the animation stay inside the graph's own rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Chosen from the window colour, so the view can be painted sensibly before applyTheme has run.
  theme_ = ConnectionGraphTheme::forBrightness(palette().color(QPalette::Window).lightnessF() < 0.5);
  startMotion();
}

ConnectionGraphView::~ConnectionGraphView() = default;

// Packets and pulses that run on while nothing changes say nothing more, and a route
// that never comes would keep a core busy: the motion is bounded.
void ConnectionGraphView::startMotion() {
  stalled_ = false;
  motion_->setWanted(true);
  motionLimit_.start(kConnectionGraphMotionLimit, [this] {
    // The flag is set and the motion released before the callback runs, so the callback sees the
    // stalled state. It comes last, so that new data set from within it can start the motion again
    // without being undone here.
    stalled_ = true;
    motion_->setWanted(false);
    update();
    if (onStalled) onStalled();
  });
}

void ConnectionGraphView::setData(ConnectionGraphData data) {
  // Equal data returns before startMotion, so a caller repeating the same state does not prolong
  // the motion.
  if (data == data_) return;
  data_ = std::move(data);
  ++repaintRequests_;
  startMotion();
  update();
}

bool ConnectionGraphView::moving() const { return motion_->moving(); }

void ConnectionGraphView::applyTheme(const ThemeData& theme) {
  const ConnectionGraphTheme next = ConnectionGraphTheme::of(theme);
  // A new theme only repaints; it neither restarts the motion nor resets its limit.
  if (next == theme_) return;
  theme_ = next;
  ++repaintRequests_;
  update();
}

double ConnectionGraphView::phase() const {
  // At rest the time is 0, so repaints of the same data give the same still picture: a ready link
  // shows its two packets at one third and two thirds.
  return motion_->moving() ? MotionClock::instance().phase(kConnectionGraphPeriod) : 0.0;
}

void ConnectionGraphView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintConnectionGraph(painter, QRectF(rect()), data_, phase(), theme_);
  motion_->painted();
}

}  // namespace wendrake
