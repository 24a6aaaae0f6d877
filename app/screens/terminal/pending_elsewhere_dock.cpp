/*
 * Shows operations pending in other panes as a column of striped pills at the lower left of a
 * terminal stage, and leads from a tapped pill to its pane or to the operation queue. The binding
 * chooses the group list by connection and cursor pane, subscribes anew when that key changes and
 * creates the dock with the first non-empty list. The dock rebuilds its pills when the groups
 * differ, and one animation moves the stripes of the group pills. Theme changes and stage resizes
 * reach the dock through the binding.
 */
#include "app/screens/terminal/pending_elsewhere_dock.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/models/mesh_state.h"
#include "app/providers/active_terminal_provider.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/terminal/terminal_chrome_sheets.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "app/screens/terminal/terminal_stage.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace pending_elsewhere_dock_detail {

constexpr int kPillHeight = 28;
constexpr int kPillRadius = 14;
constexpr int kPillIconSize = 14;
constexpr int kPillSpacing = 6;
constexpr int kShadowOffset = 2;

// One pill: icon, label and count badge over the striped frame.
class DockPill final : public QAbstractButton {
 public:
  DockPill(Glyph glyph, QString label, int count, bool animated, PendingElsewhereDock* dock)
      : QAbstractButton(dock), dock_(dock), glyph_(glyph), label_(std::move(label)), count_(count), animated_(animated) {
    setCursor(Qt::PointingHandCursor);
    setText(label_);
    QFont f = font();
    // One point below the inherited size, but at least 7. A font set in pixels reports a point
    // size of -1 and so gets 7 as well.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 1));
    f.setWeight(QFont::DemiBold);
    setFont(f);
  }
  void setLook(PendingElsewhereDockStyle style) {
    style_ = std::move(style);
    update();
  }
  int count() const { return count_; }
  bool animated() const { return animated_; }

  QSize sizeHint() const override {
    const QFontMetrics fm(font());
    // Left pad, icon, gap, label and right pad: a 60 px label gives 10 + 14 + 6 + 60 + 12 = 102. A
    // count above 1 whose digits take 8 px adds 22, making 124 before the cap. What the cap cuts
    // off is elided when painting.
    int w = 10 + kPillIconSize + 6 + fm.horizontalAdvance(label_) + 12;
    if (count_ > 1) w += fm.horizontalAdvance(QString::number(count_)) + 14;
    return {std::min(kPendingDockPillMaxWidth, w), kPillHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = QColor::fromRgba(kDesignPrimary);
    // Leaves a pixel for the outline and room below for the shadow, which would otherwise be cut
    // off at the widget's edge. In a pill 28 high the box is 24 high.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1 - kShadowOffset);
    QPainterPath shape;
    shape.addRoundedRect(box, kPillRadius - 1, kPillRadius - 1);
    // Drop shadow, fill, stripes between fill and content, outline.
    p.fillPath(shape.translated(0, kShadowOffset), QColor(0, 0, 0, style_.dark ? 90 : 40));
    p.fillPath(shape, isDown() ? style_.surface.darker(110) : style_.surface);
    // The clip must end with the stripes: the outline is centred on the shape's edge, and under
    // the clip it would lose its outer half.
    p.save();
    p.setClipPath(shape);
    // A pill moves only if it was built as animated and the dock's animation runs; otherwise its
    // stripes rest at offset 0.
    const bool moving = animated_ && dock_->stripesMoving();
    paintPillStripes(p, box, primary, moving ? dock_->stripeProgress() : 0.0, style_.dark, moving);
    p.restore();
    p.setPen(QPen(primary, 1));
    p.drawPath(shape);

    const QFontMetrics fm(font());
    double x = box.left() + 9;
    const double iconTop = box.center().y() - kPillIconSize / 2.0;
    paintGlyph(p, glyph_, primary, QRectF(x, iconTop, kPillIconSize, kPillIconSize));
    x += kPillIconSize + 6;
    // The content is laid out from both ends. A badge moves the right limit inwards, so a long
    // label is elided before it rather than drawn beneath it.
    double right = box.right() - 10;
    if (count_ > 1) {
      const QString n = QString::number(count_);
      const double bw = fm.horizontalAdvance(n) + 10;
      const QRectF badge(right - bw, box.center().y() - 8, bw, 16);
      QPainterPath pill;
      pill.addRoundedRect(badge, 8, 8);
      p.fillPath(pill, primary);
      p.setPen(style_.dark ? QColor(0x10, 0x10, 0x14) : QColor(Qt::white));
      p.drawText(badge, Qt::AlignCenter, n);
      right = badge.left() - 6;
    }
    p.setPen(style_.text);
    const QRectF textBox(x, box.top(), std::max(0.0, right - x), box.height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(label_, Qt::ElideRight, static_cast<int>(textBox.width())));
  }

 private:
  PendingElsewhereDock* dock_;
  Glyph glyph_;
  QString label_;
  int count_;
  bool animated_;
  PendingElsewhereDockStyle style_;
};

}  // namespace pending_elsewhere_dock_detail

namespace ped = pending_elsewhere_dock_detail;

Glyph pendingDockKindGlyph(UserOperationKind kind) {
  switch (kind) {
    case UserOperationKind::terminalSpecialKey: return Glyph::commandKey;
    case UserOperationKind::voiceCapture:
    case UserOperationKind::voiceTranscript: return Glyph::microphone;
    case UserOperationKind::fileSelection:
    case UserOperationKind::fileUpload:
    case UserOperationKind::fileDrop: return Glyph::attachment;
    case UserOperationKind::pastePath: return Glyph::paste;
    case UserOperationKind::tmuxPaneCreate: return Glyph::addBox;
    default: return Glyph::arrowDownLeft;
  }
}

QString pendingDockPillLabel(const ElsewherePendingGroup& group) {
  if (group.sameConnection) return group.identityLabel();
  // A group on another connection is prefixed with that connection's name: "build" and "main" give
  // "build · main".
  return group.connectionName + QStringLiteral(" \u00b7 ") + group.identityLabel();
}

void paintPillStripes(QPainter& painter, const QRectF& box, const QColor& color, double progress, bool dark,
                      bool animated) {
  if (box.width() <= 0 || box.height() <= 0) return;
  painter.save();
  // Intersecting keeps the clip the caller has set, here the pill's rounded shape.
  painter.setClipRect(box, Qt::IntersectClip);
  QColor fill = color;
  fill.setAlphaF(dark ? 0.10 : 0.07);
  painter.fillRect(box, fill);
  QColor stripe = color;
  stripe.setAlphaF(dark ? 0.16 : 0.12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(stripe);
  // Each stripe is a band at 45°: x - y constant along it, 6 wide, every 12.
  const double shift = animated ? kPillStripePeriod * std::clamp(progress, 0.0, 1.0) : 0.0;
  const double h = box.height();
  // A band leans right by h on its way up, so the first one starts a height and a period left of
  // the box; otherwise the upper left corner would stay bare. With h 24 and progress 0.5 the shift
  // is 6 and the first band starts at left - 30. Progress 1 wraps to shift 0, the same picture as
  // progress 0, so the cycle repeats without a jump.
  for (double x = box.left() - h - kPillStripePeriod + std::fmod(shift, kPillStripePeriod); x < box.right() + h;
       x += kPillStripePeriod) {
    QPolygonF band;
    band << QPointF(x, box.bottom()) << QPointF(x + kPillStripeWidth, box.bottom())
         << QPointF(x + kPillStripeWidth + h, box.top()) << QPointF(x + h, box.top());
    painter.drawPolygon(band);
  }
  painter.restore();
}

PendingElsewhereDock::PendingElsewhereDock(std::vector<ElsewherePendingGroup> groups, PendingElsewhereDockStyle style,
                                           std::function<void(const ElsewherePendingGroup&)> onTapGroup,
                                           std::function<void()> onTapOverflow, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), style_(std::move(style)), onTapGroup_(std::move(onTapGroup)),
      onTapOverflow_(std::move(onTapOverflow)) {
  setObjectName(QStringLiteral("pending-elsewhere-dock"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* column = edgeColumn(this, ped::kPillSpacing);
  // Ties the dock's size to the layout's size hint, so it follows the pills.
  column->setSizeConstraint(QLayout::SetFixedSize);
  stripes_ = new AnimationController(Millis(kPendingDockCycleMs), this);
  // The pills have no clock of their own; they read stripeProgress while painting and so stay in
  // step.
  connect(stripes_, &AnimationController::valueChanged, this, [this](double) {
    for (QWidget* pill : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) pill->update();
  });
  reduceMotion_ = WindowMetrics::instance().reducedMotion();
  if (!reduceMotion_) (void)stripes_->repeat();
  // The listener tests this guarded pointer, so a notification that comes after the dock is gone
  // does nothing.
  QPointer<PendingElsewhereDock> self(this);
  metrics_ = WindowMetrics::instance().changes().listen([self](const WindowMetricsData& data) {
    if (self) self->setReduceMotion(data.reducedMotion);
  });
  // Comes last because it needs the column layout set up above.
  rebuild();
}

PendingElsewhereDock::~PendingElsewhereDock() = default;

bool PendingElsewhereDock::stripesMoving() const { return !reduceMotion_ && stripes_->isAnimating(); }

double PendingElsewhereDock::stripeProgress() const { return stripes_->value(); }

void PendingElsewhereDock::setReduceMotion(bool on) {
  if (on == reduceMotion_) return;
  reduceMotion_ = on;
  if (on) {
    stripes_->stop();
  } else if (!stripes_->isAnimating()) {
    (void)stripes_->repeat();
  }
  // A stopped animation cannot be relied on for another tick, so this repaint puts the stripes
  // back at offset 0.
  for (QWidget* pill : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) pill->update();
}

void PendingElsewhereDock::setGroups(std::vector<ElsewherePendingGroup> groups) {
  // An equal list keeps the existing pills, so unchanged data does not replace one while it is
  // being pressed.
  if (groups == groups_) return;
  groups_ = std::move(groups);
  rebuild();
}

void PendingElsewhereDock::setStyle(PendingElsewhereDockStyle style) {
  // Kept for pills built later; the existing ones hold their own copy and get the new style below.
  style_ = std::move(style);
  for (auto* pill : findChildren<ped::DockPill*>(QString(), Qt::FindDirectChildrenOnly)) pill->setLook(style_);
}

void PendingElsewhereDock::rebuild() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  // A pill may be rebuilt from inside its own tap: it leaves now, goes later.
  emptyLayout(column, LeavingWidgets::detachedThenDeleted);
  // With three groups more than kPendingDockMaxPills, that many pills appear, followed by one
  // reading "+3 more".
  const std::size_t shown = std::min<std::size_t>(groups_.size(), kPendingDockMaxPills);
  for (std::size_t i = 0; i < shown; ++i) {
    // The click handler captures a copy, because groups_ can be replaced while a pill that has
    // left the layout still exists.
    const ElsewherePendingGroup group = groups_[i];
    auto* pill = new ped::DockPill(pendingDockKindGlyph(group.kind), pendingDockPillLabel(group), group.operationCount,
                                   true, this);
    pill->setObjectName(QStringLiteral("pending-dock-pill"));
    pill->setProperty("paneId", group.pane.pane);
    pill->setLook(style_);
    connect(pill, &QAbstractButton::clicked, this, [this, group] {
      if (onTapGroup_) onTapGroup_(group);
    });
    column->addWidget(pill, 0, Qt::AlignLeft);
  }
  if (groups_.size() > kPendingDockMaxPills) {
    const int more = static_cast<int>(groups_.size() - kPendingDockMaxPills);
    // A count of 1 keeps the badge away, and the false flag keeps the stripes still.
    auto* overflow = new ped::DockPill(Glyph::none, QStringLiteral("+%1 more").arg(more), 1, false, this);
    overflow->setObjectName(QStringLiteral("pending-dock-overflow"));
    overflow->setLook(style_);
    connect(overflow, &QAbstractButton::clicked, this, [this] {
      if (onTapOverflow_) onTapOverflow_();
    });
    column->addWidget(overflow, 0, Qt::AlignLeft);
  }
  // Drops cached sizes, so the resize works from the new pills.
  column->invalidate();
  resize(sizeHint());
}

// ---------------------------------------------------------------- on the stage

struct TerminalPendingDockBinding::Impl final : QObject {
  explicit Impl(TerminalScreenState& s) : screen(s) {}

  // Keeps the dock in its corner when the stage resizes or appears; returning false lets the stage
  // handle the event as usual.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == stage && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) place();
    return false;
  }

  PendingElsewhereDockStyle styleOf(const ThemeData& theme) const {
    return {theme.colors.surface, theme.textColor, theme.isDark()};
  }

  void follow() {
    if (!screen.container_) return;
    const std::optional<TmuxCursor> cursor = screen._cursor();
    ElsewherePendingKey next{screen.params_.connectionId, cursor ? cursor->paneId : std::nullopt};
    // Mesh changes that leave the cursor's pane as it was end here, without a new subscription.
    if (key && *key == next) return;
    key = next;
    ProviderContainer& c = *screen.container_;
    const Provider<std::vector<ElsewherePendingGroup>>& provider = elsewherePendingPanesProvider(next);
    groupsSub = c.listen(provider, [this](const std::vector<ElsewherePendingGroup>& groups) { show(groups); });
    // Reads the current list as well, so the groups of the former pane do not stay up until the
    // next change.
    show(c.read(provider));
  }

  void show(const std::vector<ElsewherePendingGroup>& groups) {
    // An empty list hides the dock but keeps it; the next non-empty one updates it through
    // setGroups and shows it again.
    if (groups.empty()) {
      if (dock) dock->hide();
      return;
    }
    if (!stage) return;
    if (!dock) {
      TerminalScreenState* s = &screen;
      // The callbacks hold a plain pointer to the screen, so the token has to be tested before
      // mounted() is called on it.
      const AliveToken alive = screen.alive_.token();
      dock = new PendingElsewhereDock(
          groups, styleOf(screen.container_->read(appThemeProvider)),
          [s, alive](const ElsewherePendingGroup& group) {
            if (alive && s->mounted()) spawn(s->_navigateToPendingGroup(group), "terminal.queue_dock_open");
          },
          [s, alive] {
            if (alive && s->mounted() && s->chromeSheets_) s->chromeSheets_->_showOperationQueueSheet(true);
          },
          stage);
    } else {
      dock->setGroups(groups);
    }
    dock->show();
    place();
  }

  void place() {
    if (!dock || !stage) return;
    // Sized first, since the position depends on the height: a stage 400 high and a dock 62 high
    // give y = 338 less the inset. Raising it keeps it above its siblings on the stage.
    dock->resize(dock->sizeHint());
    dock->move(kPendingDockInset, stage->height() - dock->height() - kPendingDockInset);
    dock->raise();
  }

  TerminalScreenState& screen;
  // The dock is a child of the stage and is destroyed with it, possibly before this object; both
  // pointers then turn null and place() does nothing.
  QPointer<QWidget> stage;
  QPointer<PendingElsewhereDock> dock;
  std::optional<ElsewherePendingKey> key;
  ProviderSubscription groupsSub;
  ProviderSubscription meshSub;
  ProviderSubscription themeSub;
};

TerminalPendingDockBinding::TerminalPendingDockBinding(TerminalScreenState& screen)
    : impl_(std::make_unique<Impl>(screen)) {
  impl_->stage = screen.stage_;
  // Without a container or a stage the binding stays idle, with no event filter and no
  // subscriptions, and dock() returns null.
  if (!screen.container_ || !screen.stage_) return;
  screen.stage_->installEventFilter(impl_.get());
  ProviderContainer& c = *screen.container_;
  Impl* impl = impl_.get();
  // The cursor's pane picks the family member: a pane switch follows it.
  impl->meshSub = c.listen(meshStateProvider, [impl](const MeshState&) { impl->follow(); });
  // A theme change before the dock exists needs no action, as show() reads the current theme when
  // it creates one.
  impl->themeSub = c.listen(appThemeProvider, [impl](const ThemeData& theme) {
    if (impl->dock) impl->dock->setStyle(impl->styleOf(theme));
  });
  // Picks up the pane that is current already, without waiting for a mesh change.
  impl->follow();
}

TerminalPendingDockBinding::~TerminalPendingDockBinding() {
  // The stage may have gone first, hence the test. The dock is not deleted here; it belongs to the
  // stage.
  if (impl_->stage) impl_->stage->removeEventFilter(impl_.get());
}

PendingElsewhereDock* TerminalPendingDockBinding::dock() const { return impl_->dock; }

}  // namespace wendrake
