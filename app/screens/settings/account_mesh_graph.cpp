/*
 * Draws the mesh diagnostics: a phone-to-hub line, a one-line summary, and a wrapping set of chips
 * with one per daemon. The graph reads the topology once, in its constructor, and a changed
 * topology needs a new graph. Pure functions turn route legs and daemons into words, colour roles
 * and tooltips, and the widgets are assembled from their results. Roles become actual colours when
 * a theme is applied, which is also what triggers the repaint.
 */
#include "app/screens/settings/account_mesh_graph.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

using LegState = AccountMeshRouteLegState;

// Lays its children out left to right, wrapping to a new line when full.
class MeshFlow : public QWidget {
 public:
  explicit MeshFlow(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); }
  void add(QWidget* w) {
    w->setParent(this);
    items_.push_back(w);
    updateGeometry();
  }
  bool hasHeightForWidth() const override { return true; }
  // A dry run of the same placement that resizing applies, so the height promised to the parent
  // layout and the real arrangement can't drift apart.
  int heightForWidth(int width) const override { return place(width, false); }
  // Asks for the width that holds all the items on one line, with a gap counted after each: items
  // 50 and 60 wide give 50 + 6 + 60 + 6 = 122. Without items the size is zero, and the lower bound
  // of 1 just keeps the trial width positive.
  QSize sizeHint() const override {
    int w = 0;
    for (QWidget* item : items_) w += item->sizeHint().width() + kGap;
    return {w, place(std::max(w, 1), false)};
  }
  // The widest child sets the narrowest useful width, since the rest can wrap. The height is left
  // at 0 because it depends on the width finally given.
  QSize minimumSizeHint() const override {
    int w = 0;
    for (QWidget* item : items_) w = std::max(w, item->minimumSizeHint().width());
    return {w, 0};
  }

 protected:
  // The one place where children are positioned; the size queries leave them untouched.
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  static constexpr int kGap = 6;
  // Returns the height needed at this width, and moves the children when apply is set. At width
  // 100, items of 60x20, 30x24 and 50x20 go as follows: the second ends at 96 and stays on the
  // line, the third would start at 102 and wraps to y = 24 + 6 = 30, and the result is 50.
  int place(int width, bool apply) const {
    int x = 0, y = 0, line = 0;
    for (QWidget* item : items_) {
      // An item wider than the whole row is narrowed to it, so it takes a line of its own instead
      // of running past the edge.
      const QSize s = item->sizeHint().boundedTo(QSize(width, 1000));
      if (x > 0 && x + s.width() > width) {
        x = 0;
        y += line + kGap;
        line = 0;
      }
      if (apply) item->setGeometry(x, y, s.width(), s.height());
      x += s.width() + kGap;
      line = std::max(line, s.height());
    }
    return y + line;
  }
  std::vector<QWidget*> items_;
};

// A rounded box with a faded border of a colour role, filled faintly when `filled`.
class MeshBox : public QWidget, public Themed {
 public:
  MeshBox(ColorRole role, bool filled, QWidget* parent) : QWidget(parent), role_(role), filled_(filled) {}
  // paintEvent draws with the colour resolved here, so a theme has to be applied before the box
  // shows its role's colour.
  void applyTheme(const ThemeData& theme) override {
    color_ = roleColor(theme, role_);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), withOpacity(color_, 0.45), filled_ ? QBrush(withOpacity(color_, 0.10)) : QBrush(Qt::NoBrush), 6);
  }

 private:
  ColorRole role_;
  bool filled_;
  QColor color_;
};

// Icon, text and border share the colour of the leg's state; the active leg also gets a filled box
// and heavier text. The text reads like "Direct ready" or "Proxy automatic".
QWidget* meshLegBadge(const AccountMeshRouteLeg& leg, QWidget* parent) {
  const ColorRole role = meshLegColorRole(leg.state);
  const bool active = leg.state == LegState::active;
  auto* box = new MeshBox(role, active, parent);
  box->setObjectName(QStringLiteral("meshLegBadge"));
  box->setMaximumWidth(kMeshBadgeMaxWidth);
  box->setToolTip(meshLegTooltip(leg));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(5, 2, 6, 2);
  row->setSpacing(3);
  row->addWidget(new GlyphView(leg.kind == AccountMeshRouteKind::direct ? Glyph::network : Glyph::route, role, 12, box));
  TextStyle style = sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize);
  style.weight = active ? 700 : 500;
  auto* text = new ThemedLabel(meshLegKindWord(leg.kind) + u' ' + meshLegStateWord(leg.state), style, role, box);
  text->setObjectName(QStringLiteral("meshLegText"));
  // The badge has a maximum width, so long text is shortened; the tooltip carries the same words
  // in full.
  text->setElided(true);
  row->addWidget(text, 1);
  return box;
}

// Two separate signals meet in a chip: the fill says that the daemon is the active one, while
// border and icon follow its status. A daemon both active and revoked is therefore filled but in
// the error colour.
QWidget* meshDaemonChip(const AccountMeshDaemon& d, QWidget* parent) {
  const MeshStatus status = meshDaemonStatus(d);
  auto* box = new MeshBox(status.role, d.active, parent);
  box->setObjectName(QStringLiteral("meshDaemonChip"));
  box->setMinimumWidth(kMeshChipMinWidth);
  box->setMaximumWidth(kMeshChipMaxWidth);
  box->setToolTip(meshDaemonTooltip(d));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(6);
  row->addWidget(new GlyphView(d.daemonUp ? Glyph::server : Glyph::serverFilled, status.role, 18, box), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* label = new ThemedLabel(d.label, sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize, true),
                                ColorRole::text, box);
  label->setElided(true);
  column->addWidget(label);
  auto* statusText = new ThemedLabel(status.text, sizedRole(AppTheme::dark().text.labelSmall, kLabelSmallSize),
                                     ColorRole::muted, box);
  statusText->setObjectName(QStringLiteral("meshDaemonStatus"));
  statusText->setElided(true);
  column->addWidget(statusText);
  auto* legs = new MeshFlow(box);
  legs->add(meshLegBadge(d.directLeg, legs));
  legs->add(meshLegBadge(d.proxyLeg, legs));
  column->addWidget(legs);
  row->addLayout(column, 1);
  return box;
}

class MeshLine : public QWidget {
 public:
  explicit MeshLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // A plain field: changing it repaints nothing, so whoever sets it must call update() too.
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(color, 2));
    p.drawLine(QPointF(4, height() / 2.0), QPointF(width() - 4, height() / 2.0));
  }
};

QWidget* meshEndpoint(Glyph glyph, const QString& label, ColorRole role, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* row = edgeRow(w, 4);
  row->addWidget(new GlyphView(glyph, role, 18, w));
  auto* text = new ThemedLabel(label, sizedRole(AppTheme::dark().text.labelMedium, kSmallTextSize, true), role, w);
  text->setWordWrap(false);
  row->addWidget(text);
  return w;
}

}  // namespace

QString meshLegKindWord(AccountMeshRouteKind kind) {
  return kind == AccountMeshRouteKind::direct ? QStringLiteral("Direct") : QStringLiteral("Proxy");
}

// Two words differ from their state's name: a leg that is notConfigured reads "automatic", and an
// unavailable one "offline". The switch names each state without a default, and the final return
// catches a value outside those listed.
QString meshLegStateWord(AccountMeshRouteLegState state) {
  switch (state) {
    case LegState::active: return QStringLiteral("active");
    case LegState::checking: return QStringLiteral("checking");
    case LegState::connecting: return QStringLiteral("connecting");
    case LegState::ready: return QStringLiteral("ready");
    case LegState::configured: return QStringLiteral("configured");
    case LegState::disabled: return QStringLiteral("disabled");
    case LegState::notConfigured: return QStringLiteral("automatic");
    case LegState::unavailable: return QStringLiteral("offline");
    case LegState::failed: return QStringLiteral("failed");
    case LegState::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

// States that call for the same attention share a role: both transitional ones are secondary, both
// broken ones error. Badges use this for all their parts, so a change here recolours the whole
// badge.
ColorRole meshLegColorRole(AccountMeshRouteLegState state) {
  switch (state) {
    case LegState::active: return ColorRole::primary;
    case LegState::checking:
    case LegState::connecting: return ColorRole::secondary;
    case LegState::ready: return ColorRole::tertiary;
    case LegState::configured:
    case LegState::unknown: return ColorRole::muted;
    case LegState::disabled:
    case LegState::notConfigured: return ColorRole::outline;
    case LegState::unavailable:
    case LegState::failed: return ColorRole::error;
  }
  return ColorRole::muted;
}

// The first line is the badge's statement, with detail and reason below it when present; empty
// strings add no blank lines.
QString meshLegTooltip(const AccountMeshRouteLeg& leg) {
  QStringList lines{meshLegKindWord(leg.kind) + QStringLiteral(": ") + meshLegStateWord(leg.state)};
  if (leg.detail && !leg.detail->isEmpty()) lines << *leg.detail;
  if (leg.reason && !leg.reason->isEmpty()) lines << *leg.reason;
  return lines.join(u'\n');
}

// The order is the rule, since several flags can hold at once: revoked beats active, active beats
// merely online, and online beats a reachable host. A running daemon without a mode reads "daemon
// online".
MeshStatus meshDaemonStatus(const AccountMeshDaemon& d) {
  if (d.revoked) return {QStringLiteral("revoked"), ColorRole::error};
  if (d.active) return {d.activeRouteLabel(), ColorRole::primary};
  if (d.daemonUp) return {d.daemonMode.value_or(QStringLiteral("daemon")) + QStringLiteral(" online"), ColorRole::primary};
  if (d.reachable) return {QStringLiteral("host reachable"), ColorRole::tertiary};
  return {QStringLiteral("offline"), ColorRole::muted};
}

// Gives both legs whatever their state, each with its reason but without the detail that the
// badge's own tooltip adds.
QString meshDaemonTooltip(const AccountMeshDaemon& d) {
  QStringList lines{d.id};
  if (d.nodeIp && !d.nodeIp->isEmpty()) lines << *d.nodeIp;
  for (const AccountMeshRouteLeg* leg : {&d.directLeg, &d.proxyLeg}) {
    lines << meshLegKindWord(leg->kind) + QStringLiteral(": ") + meshLegStateWord(leg->state);
    if (leg->reason && !leg->reason->isEmpty()) lines << *leg->reason;
  }
  if (d.sessionCount > 0) lines << QStringLiteral("%1 sessions, %2 panes").arg(d.sessionCount).arg(d.paneCount);
  if (d.hasLocalConnection) lines << QStringLiteral("local connection configured");
  return lines.join(u'\n');
}

// With three daemons, two of them online and one enrolled, the text starts "2/3 daemons online · 1
// enrolled". An enrolled count of 0 is left out, and the active daemon's label and route are
// appended when there is one.
QString meshSummaryText(const AccountMeshTopology& t) {
  QString out;
  if (t.daemons.empty()) {
    out = QStringLiteral("No daemon nodes visible yet");
  } else {
    out = QStringLiteral("%1/%2 daemons online").arg(t.onlineCount()).arg(t.daemons.size());
    if (t.enrolledCount() >= 1) out += QStringLiteral(" · %1 enrolled").arg(t.enrolledCount());
  }
  if (const AccountMeshDaemon* active = t.activeDaemon()) {
    out += QStringLiteral(" · ") + active->label + u' ' + active->activeRouteLabel();
  }
  return out;
}

// Keeps just the hub's health from the topology, because applyTheme needs it later; the rest is
// turned into widgets here and the argument isn't referred to afterwards.
AccountMeshGraph::AccountMeshGraph(const AccountMeshTopology& topology, QWidget* parent)
    : QWidget(parent), hubHealthy_(topology.hubHealthy) {
  setObjectName(QStringLiteral("accountMeshGraph"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(8);
  auto* link = new QHBoxLayout;
  link->addWidget(meshEndpoint(Glyph::phone, QStringLiteral("Phone"), ColorRole::primary, this));
  line_ = new MeshLine(this);
  link->addWidget(line_, 1);
  link->addWidget(meshEndpoint(Glyph::hub, QStringLiteral("Hub"), hubHealthy_ ? ColorRole::primary : ColorRole::muted, this));
  column->addLayout(link);
  auto* summary = new QHBoxLayout;
  summary->addWidget(new GlyphView(Glyph::accountTree, ColorRole::muted, 14, this));
  auto* text = new ThemedLabel(meshSummaryText(topology), sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize),
                               ColorRole::muted, this);
  text->setObjectName(QStringLiteral("meshSummary"));
  summary->addWidget(text, 1);
  column->addLayout(summary);
  if (!topology.daemons.empty()) {
    auto* flow = new MeshFlow(this);
    flow->setObjectName(QStringLiteral("meshChips"));
    for (const AccountMeshDaemon& d : topology.daemons) flow->add(meshDaemonChip(d, flow));
    column->addWidget(flow);
  }
}

// The cast relies on the constructor having stored a MeshLine in line_. A healthy hub gives a
// half-transparent primary line, an unhealthy one a faded outline colour.
void AccountMeshGraph::applyTheme(const ThemeData& theme) {
  hubLine_ = hubHealthy_ ? withOpacity(theme.colors.primary, 0.5) : withOpacity(theme.colors.outline, 0.6);
  static_cast<MeshLine*>(line_)->color = hubLine_;
  line_->update();
}

}  // namespace wendrake
