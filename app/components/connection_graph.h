#pragma once
// The route graph: the client node on the left, the machine on the right, an optional
// middle node (hub or regional relay) above them and the pane below the machine, with
// edges coloured by the state of each leg, moving packets on live legs, dashed ghost
// edges for the leg not in use and one lane per attempt while routes race.
//
// Pure geometry (chips, edges, packets, pulses, lanes, the edge label) is computed
// from the data, the box, the phase and a text measure; the painter only draws what
// the geometry says. The view animates on the shared motion clock (4200 ms per
// cycle), stands still at phase 0 when motion is to be reduced and ignores equal data.
// It moves for a bounded time after it is made or its data changes, then stands still
// and tells its owner, which says what is wrong when the route is not live.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "app/components/glyph.h"
#include "app/components/themed.h"
#include "app/models/connection_graph_data.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

class QPainter;

namespace wendrake {

class MotionDriver;

inline constexpr Millis kConnectionGraphPeriod{4200};
inline constexpr Millis kConnectionGraphMotionLimit{20'000};
inline constexpr double kConnectionGraphMargin = 8;

struct ConnectionGraphTheme {
  QColor surface;
  QColor text;
  QColor muted;
  QColor outline;
  QColor ready{0xFF22C55E};
  QColor pending{0xFFF59E0B};
  QColor warning{0xFFF59E0B};
  QColor offline{0xFFEF4444};
  bool isDark = false;

  static ConnectionGraphTheme forBrightness(bool isDark);
  static ConnectionGraphTheme of(const ThemeData& theme) { return forBrightness(theme.isDark()); }
  // One colour per status for chips, edges and the label; unknown is `muted`.
  QColor statusColor(ConnectionGraphStatus status) const;
  bool operator==(const ConnectionGraphTheme&) const = default;
};

enum class ConnectionGraphChipRole { client, middle, machine, pane };

struct ConnectionGraphChipSpec {
  ConnectionGraphChipRole role = ConnectionGraphChipRole::client;
  QRectF rect;
  Glyph icon = Glyph::none;
  QString label;
  QString detail;  // the host part of the detail text; empty: one line
  ConnectionGraphStatus status = ConnectionGraphStatus::unknown;
  bool active = false;
  bool muted = false;
  bool large = false;
};

enum class ConnectionGraphEdgeStyle { ghost, solid, pane, raceLost, raceRacing, raceWon };

// One edge: a quadratic curve (start, control, end) or, for a hub-proxy race lane
// through the middle node, a polyline start -> control -> end. `points` is the
// flattened line the painter strokes; `dashes` its visible pieces when dashed.
struct ConnectionGraphEdgeSpec {
  ConnectionGraphEdgeStyle style = ConnectionGraphEdgeStyle::solid;
  ConnectionGraphStatus status = ConnectionGraphStatus::unknown;
  QPointF start;
  QPointF control;
  QPointF end;
  bool polyline = false;
  double bow = 0;
  int lane = -1;  // race lane index, -1 for the normal drawing
  std::vector<QPointF> points;
  double length = 0;
  std::vector<std::vector<QPointF>> dashes;

  // The point at `fraction` (0..1) of the length along `points`.
  QPointF pointAt(double fraction) const;
};

// A moving dot: a packet on a live edge or the ripple of a racing lane.
struct ConnectionGraphDot {
  QPointF at;
  double strength = 0;  // 0..1: size and opacity grow with it
  ConnectionGraphStatus status = ConnectionGraphStatus::ready;
  int edge = -1;
};

struct ConnectionGraphPulseRing {
  QRectF chip;
  double phase = 0;  // 0..1: grows outward
  double opacity = 0;
  ConnectionGraphStatus status = ConnectionGraphStatus::pending;
};

struct ConnectionGraphEdgeLabel {
  QString text;  // before eliding
  QPointF centre;
  double maxWidth = 0;
  ConnectionGraphStatus status = ConnectionGraphStatus::unknown;
};

struct ConnectionGraphGeometry {
  bool raceMode = false;
  bool relayed = false;
  std::vector<ConnectionGraphChipSpec> chips;  // drawing order: client, middle, machine, pane
  std::vector<ConnectionGraphEdgeSpec> edges;  // drawing order
  std::vector<ConnectionGraphDot> packets;
  std::vector<ConnectionGraphDot> ripples;
  std::vector<ConnectionGraphPulseRing> pulses;
  std::optional<ConnectionGraphEdgeLabel> label;

  const ConnectionGraphChipSpec* chip(ConnectionGraphChipRole role) const;
};

// The width of a chip text: the label (large or small face) or the detail line.
using ConnectionGraphTextWidth = std::function<double(const QString& text, bool large, bool detail)>;

// Trimmed; up to and including the first "://" dropped, then up to and including the
// first "@", then cut at the first "/".
QString connectionGraphHostOnly(const QString& text);
// Where the ray from the rectangle's centre towards `target` leaves it.
QPointF connectionGraphAnchor(const QRectF& rect, const QPointF& target);
// The chord's midpoint moved by `bow` along the chord's unit normal (-dy, dx).
QPointF connectionGraphBowControl(const QPointF& from, const QPointF& to, double bow);
// The visible [from, to] pieces of a dashed line of `length`.
std::vector<std::pair<double, double>> connectionGraphDashes(double length, double dash, double gap);
// Packet phases along a live edge at phase t, with their strength; invisible ones left out.
struct ConnectionGraphPacketPhase {
  int index = 0;
  double phase = 0;
  double strength = 0;
};
std::vector<ConnectionGraphPacketPhase> connectionGraphPackets(ConnectionGraphStatus status, double t);
// The bow of the c-th curved race lane: 16, -16, 30, -30, ...
double connectionGraphLaneBow(int curvedBefore);

ConnectionGraphGeometry connectionGraphGeometry(const ConnectionGraphData& data, const QSizeF& box, double t,
                                                const ConnectionGraphTextWidth& textWidth);
// The measure of the painter's faces.
ConnectionGraphTextWidth connectionGraphFontMeasure();

// Draws the graph into `box` at phase t; geometry, then chips, edges and the label.
void paintConnectionGraph(QPainter& painter, const QRectF& box, const ConnectionGraphData& data, double t,
                          const ConnectionGraphTheme& theme);

class ConnectionGraphView final : public QWidget, public Themed {
 public:
  explicit ConnectionGraphView(ConnectionGraphData data = {}, QWidget* parent = nullptr);
  ~ConnectionGraphView() override;

  // Equal data changes nothing and schedules no repaint.
  void setData(ConnectionGraphData data);
  const ConnectionGraphData& data() const { return data_; }
  void applyTheme(const ThemeData& theme) override;
  const ConnectionGraphTheme& graphTheme() const { return theme_; }

  // The phase the next paint uses: the motion clock's, or 0 while motion is reduced
  // or the view stands still.
  double phase() const;
  // Called each time the view has moved for its limit since it was made or its data
  // last changed; it stands still from then until the data changes.
  std::function<void()> onStalled;
  bool stalled() const { return stalled_; }
  bool moving() const;
  // Repaints asked for by data or theme changes (not by animation frames).
  int repaintRequests() const { return repaintRequests_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void startMotion();

  ConnectionGraphData data_;
  ConnectionGraphTheme theme_;
  MotionDriver* motion_;  // a child of the view
  Timer motionLimit_;
  bool stalled_ = false;
  int repaintRequests_ = 0;
};

}  // namespace wendrake
