// The wall's slot contents: a live tile, the focused slot's full terminal under the
// host's pane geometry, a tombstone for a pane that ended, or a notice for a
// machine that is gone; and the check that turns a vanished pane into a tombstone.
#include <QChildEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/terminal_tile/terminal_tile.h"
#include "app/models/mesh_state.h"
#include "app/providers/closing_panes_provider.h"
#include "app/providers/fleet_view_providers.h"
#include "app/providers/mesh_state_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/terminal/pane_switch/host_owns_pane_geometry.h"
#include "app/screens/workspace/pile_fanout_sheet.h"
#include "app/screens/workspace/workspace_wall_parts.h"
#include "app/providers/daemon_tile_connector_provider.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/daemon/pane_connection_registry.h"
#include "app/providers/l10n_source.h"
#include "app/services/terminal/terminal_content.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/animation_bindings.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/frame_scheduler.h"
#include "runtime/ui/window_metrics.h"

namespace wendrake {

namespace {

// Stroke width of the slot frame in pixels; SlotBorder insets its rectangle by half of it.
constexpr double kBorderWidth = 1.5;
constexpr int kLongPressSlop = 8;
constexpr QSize kBadgeSize{48, 28};
constexpr int kBadgeTop = 12;
constexpr QRgb kBadgeFill = 0xE61B1F1E;
constexpr QRgb kBadgeAmber = 0xFFF59E0B;

// The pile badge a tile draws in its corner, as a widget over the focused terminal.
class PileBadge : public QWidget {
 public:
  explicit PileBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("wall-focused-pile-badge"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kBadgeSize);
  }
  // Depth counts the top pane too, so the text shows depth minus one: depth 3 gives "+2", a pinned
  // depth 3 gives the pin and " +2", and a pinned single pane gives the pin alone.
  void set(int depth, bool pinned, bool needsAttention, std::function<void()> onTap) {
    QString text;
    if (pinned) text += QStringLiteral("📌");
    if (depth > 1) text += (pinned ? QStringLiteral(" +") : QStringLiteral("+")) + QString::number(depth - 1);
    setAccessibleName(text);
    // Stored before the early return below, so that an unchanged badge still gets the newest
    // callback while it skips the repaint.
    onTap_ = std::move(onTap);
    if (text == text_ && needsAttention == attention_) return;
    text_ = text;
    attention_ = needsAttention;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The accent colours the frame, and the text as well when attention is needed; otherwise the
    // text is plain white, and the frame is a thinner, fainter white.
    const QColor accent = attention_ ? QColor::fromRgba(kBadgeAmber) : QColor(255, 255, 255, 138);
    QColor border = accent;
    border.setAlphaF(attention_ ? 0.9 : 0.4);
    p.setPen(QPen(border, attention_ ? 1.5 : 1));
    p.setBrush(QColor::fromRgba(kBadgeFill));
    // A pen is centred on its path, so the inset of 0.75 keeps the whole 1.5 px attention stroke
    // inside the widget, where it would otherwise be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    QFont bold = font();
    bold.setPixelSize(12);
    bold.setWeight(QFont::Bold);
    p.setFont(bold);
    p.setPen(attention_ ? accent : QColor(Qt::white));
    p.drawText(rect(), Qt::AlignCenter, text_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the badge, so a press that is dragged off it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  QString text_;
  bool attention_ = false;
  std::function<void()> onTap_;
};

// The frame of a slot, a separate child widget so that it can lie above whatever content the slot
// holds.
class SlotBorder : public QWidget {
 public:
  // The border covers the whole slot, so without this attribute it would take every click meant
  // for the content under it.
  explicit SlotBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setColour(const QColor& colour) {
    colour_ = colour;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour_, kBorderWidth));
    p.setBrush(Qt::NoBrush);
    // With a 1.5 px pen the rectangle moves in by 0.75 on each side, so the outer half of the
    // stroke is not cut off at the widget's edge.
    const double half = kBorderWidth / 2;
    p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
  }

 private:
  QColor colour_ = QColor(255, 255, 255, 15);
};

// The focused slot: the host's view of the pane inside a host-owned geometry scope
// that follows the wall's grid and the registry controller's phase.
class FocusedPane : public QWidget {
 public:
  // Created without a parent; WallSlot::setContent gives it one. The geometry scope exists before
  // setView adds the terminal, so the terminal finds the grid from its start.
  explicit FocusedPane(const HostPaneGeometry& geometry) {
    scope_ = new HostOwnsPaneGeometry(this, geometry);
    column_ = edgeColumn(this);
  }
  // A null view is accepted and leaves the pane empty. The view is handed over here: this pane
  // becomes its parent.
  void setView(QWidget* view) {
    if (!view) return;
    view->setParent(this);
    column_->addWidget(view);
    view->show();
  }
  // Called on each layout pass. The listener is replaced only when the controller is another one,
  // but the geometry is applied every time, since the grid can change under the same controller. A
  // null controller is allowed.
  void follow(std::shared_ptr<DaemonTileController> controller, int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    if (controller != controller_) {
      controller_ = std::move(controller);
      changes_ = controller_ ? controller_->addListener([this] { apply(); }) : Subscription();
    }
    apply();
  }

 private:
  // Runs for a new grid and for each change the controller reports. It builds the geometry afresh
  // from the stored columns and rows and the controller's present phase; with no controller the
  // phase reads as connecting and the generation as 0.
  void apply() {
    HostPaneGeometry g;
    g.cols = cols_;
    g.rows = rows_;
    g.phase = controller_ ? controller_->geometryPhase() : WallGeometryPhase::connecting;
    g.generation = controller_ ? controller_->connectGeneration() : 0;
    // The screen measures the rows it can show; the wall sizes the pane by them.
    g.reportsGuestRows = true;
    scope_->update(g);
  }

  HostOwnsPaneGeometry* scope_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::shared_ptr<DaemonTileController> controller_;
  Subscription changes_;
  int cols_ = 0;
  int rows_ = 0;
};

// Builds the card once from the values passed in; nothing in it follows later changes. The card
// has no parent yet, so the caller must give it to a slot.
QWidget* tombstoneCard(ProviderContainer& c, const QString& title, const std::optional<QString>& summary,
                       const QString& machine, LocalMicros lastFocused, std::function<void()> dismiss) {
  const ThemeData& theme = c.read(appThemeProvider);
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("wall-tombstone"));
  card->setAutoFillBackground(true);
  QPalette pal = card->palette();
  pal.setColor(QPalette::Window, theme.colors.surface);
  card->setPalette(pal);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addStretch(1);
  auto* icon = new QLabel(card);
  icon->setPixmap(glyphPixmap(Glyph::cloudOff, theme.mutedText, 28, card->devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  column->addSpacing(8);
  auto* name = new QLabel(card);
  name->setObjectName(QStringLiteral("wall-tombstone-title"));
  QFont bold = name->font();
  bold.setWeight(QFont::Bold);
  name->setFont(bold);
  name->setAlignment(Qt::AlignCenter);
  // Measured after the bold font is set, because elision depends on the font's widths: a title
  // wider than 360 px in bold ends in an ellipsis.
  name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, 360));
  QPalette text = name->palette();
  text.setColor(QPalette::WindowText, theme.textColor);
  name->setPalette(text);
  column->addWidget(name);
  column->addSpacing(4);
  auto* ended = new QLabel(QStringLiteral("Project ended on ") + machine + QStringLiteral(" · ") +
                               relativeTimeLabel(lastFocused),
                           card);
  ended->setObjectName(QStringLiteral("wall-tombstone-ended"));
  ended->setAlignment(Qt::AlignCenter);
  QFont small = ended->font();
  // 12 px expressed in points at 96 dpi: 12 * 0.75 = 9.
  small.setPointSizeF(12 * 0.75);
  ended->setFont(small);
  QPalette muted = ended->palette();
  muted.setColor(QPalette::WindowText, theme.mutedText);
  ended->setPalette(muted);
  column->addWidget(ended);
  // A missing or empty summary adds neither the label nor its spacing, so the card closes up.
  if (summary && !summary->isEmpty()) {
    column->addSpacing(4);
    auto* text = new QLabel(*summary, card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(small);
    // Room for two wrapped lines and 2 px to spare: with a line spacing of 14 px the label stops
    // at 30 px and cuts off the rest.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(text);
  }
  column->addSpacing(8);
  auto* button = new QPushButton(dlString(c, QStringLiteral("workspaceWallDismiss"), QStringLiteral("Dismiss")), card);
  button->setObjectName(QStringLiteral("wall-tombstone-dismiss"));
  button->setFlat(true);
  QPalette action = button->palette();
  action.setColor(QPalette::ButtonText, theme.colors.primary);
  button->setPalette(action);
  // The card is the connection's context object, so the callback cannot run after the card is
  // gone.
  QObject::connect(button, &QPushButton::clicked, card, [dismiss = std::move(dismiss)] { dismiss(); });
  column->addWidget(button, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return card;
}

QWidget* machineGone(ProviderContainer& c) {
  const ThemeData& theme = c.read(appThemeProvider);
  auto* box = new QLabel(QStringLiteral("machine no longer available"));
  box->setObjectName(QStringLiteral("wall-machine-gone"));
  box->setAlignment(Qt::AlignCenter);
  QFont small = box->font();
  small.setPointSizeF(12 * 0.75);
  box->setFont(small);
  // HexArgb keeps the alpha of the theme colours; the default name format would drop it and draw
  // translucent colours opaque.
  box->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; color: %2; }")
                         .arg(theme.divider.color.name(QColor::HexArgb), theme.mutedText.name(QColor::HexArgb)));
  return box;
}

// Looks up the pane's entry by pane id alone, so it is still found after its session was renamed.
// Null when the machine is unknown, so callers must test the result before use.
const PaneStateProjection* fleetProjection(const MeshState& fleet, const WorkspacePaneKey& key) {
  const MachineState* machine = fleet.machine(key.connectionId);
  return machine ? machine->hubData.briefings.find(key.paneId) : nullptr;
}

// The pane as the machine's tree has it now, matched by pane id (unique per tmux
// server): the same session first, else wherever it went. None when it is not
// there, or when the machine cannot be judged (`judged` false).
std::optional<WorkspacePaneKey> liveKeyOf(const MeshState& fleet, const WorkspacePaneKey& key, bool* judged) {
  const MachineState* machine = fleet.machine(key.connectionId);
  *judged = machine && machine->isOnline() && machine->sessionTree.has_value();
  // An offline machine or one without a tree says nothing about its panes. Callers must check
  // `judged` before they take an empty result to mean that the pane ended.
  if (!*judged) return std::nullopt;
  std::optional<WorkspacePaneKey> elsewhere;
  for (const MeshPane& pane : machine->allPanes()) {
    if (pane.pane.id != key.paneId) continue;
    WorkspacePaneKey at{key.connectionId, pane.session.name, pane.window.index, key.paneId};
    // A pane can be listed in several sessions. For a key at dev:1, a tree with ops:4 and then
    // dev:2 yields dev:2; with ops:4 and ops:7 alone it yields ops:4, the first one seen. A pane
    // that has not moved returns the key itself, so callers can compare with it.
    if (pane.session.name == key.sessionName) return at.windowIndex == key.windowIndex ? key : at;
    if (!elsewhere) elsewhere = at;
  }
  return elsewhere;
}

}  // namespace

WallSlot::WallSlot(QString key, QString slotId, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), slotId_(std::move(slotId)) {
  setObjectName(key_);
  // The border exists from construction on, so the other methods use it without a null check;
  // content and badge come later and are checked.
  border_ = new SlotBorder(this);
}

WallSlot::~WallSlot() = default;

// The slot becomes the parent of `content`. Passing the widget already held changes nothing, not
// even the kind.
void WallSlot::setContent(const QString& kind, QWidget* content) {
  if (content_ == content) return;
  if (content_) {
    // Hidden at once so that old and new do not overlap, but deleted from the event loop, because
    // the replacement may be set off by a handler of the old widget that is still running.
    content_->hide();
    content_->deleteLater();
  }
  kind_ = kind;
  content_ = content;
  if (content) {
    content->setParent(this);
    content->setGeometry(rect());
    // Covers the children the content was built with; those added later are caught by the event
    // filter. Installing the same filter twice on a widget does not make it run twice.
    watchTree(content);
    content->show();
  }
  // A newly parented child lies on top of its siblings, so the stacking order is restored here:
  // content, then border, then badge.
  border_->raise();
  if (badge_) badge_->raise();
}

void WallSlot::setPileBadge(bool shown, int depth, bool pinned, bool needsAttention, std::function<void()> onTap) {
  if (!shown) {
    // The badge is hidden, not deleted, and is used again the next time it is shown.
    if (badge_) badge_->hide();
    return;
  }
  if (!badge_) badge_ = new PileBadge(this);
  static_cast<PileBadge*>(badge_)->set(depth, pinned, needsAttention, std::move(onTap));
  // Centred along the top: in a slot 400 px wide the 48 px badge starts at (400 - 48) / 2 = 176.
  // resizeEvent repeats this sum, so the two must stay alike.
  badge_->move((width() - badge_->width()) / 2, kBadgeTop);
  badge_->show();
  badge_->raise();
}

void WallSlot::place(const QRect& rect) {
  // Recorded even while a fade runs, since the end of the fade puts the slot at this rectangle.
  place_ = rect;
  if (motion_ && !leaving_) {
    // The running animation owns the position, so only the size is taken now; setting the full
    // geometry would make the slot jump in the middle of its slide.
    resize(rect.size());
    return;
  }
  if (geometry() != rect) setGeometry(rect);
}

// Needs place() to have run first, because the slide is computed from the recorded rectangle.
// Null, or this slot itself, means there is nothing to replace.
void WallSlot::switchFrom(WallSlot* replaced) {
  if (!replaced || replaced == this) return;
  const bool reduced = WindowMetrics::instance().reducedMotion();
  // An old view that is not visible has nothing to fade, so it is removed directly, as with
  // reduced motion; the new view then stays at its place without an animation.
  if (reduced || !replaced->isVisible()) {
    replaced->hide();
    replaced->deleteLater();
    return;
  }
  replaced->leave();
  delete motion_;
  motion_ = new AnimationController(Millis(kSwitchMs), this);
  motion_->setCurve(Curve(curves::easeOutCubic));
  // 6 % of the slot's height: a slot 400 px high starts 24 px below its place.
  const int lift = qRound(place_.height() * kSwitchLift);
  bindOpacity(*motion_, this, 0.0, 1.0);
  bindOffset(*motion_, this, place_.topLeft() + QPoint(0, lift), place_.topLeft());
  QObject::connect(motion_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
    if (status != AnimationStatus::completed) return;
    // The controller is still emitting this signal, so it cannot be deleted on the spot. Clearing
    // the pointer at once tells place() that it may set the position again.
    motion_->deleteLater();
    motion_ = nullptr;
    // Removes the graphics effect, so the settled slot is painted directly instead of through an
    // offscreen image.
    setGraphicsEffect(nullptr);
    // The slide's end point was fixed when it began; this brings the slot to the latest rectangle
    // if the wall was laid out again meanwhile.
    setGeometry(place_);
  });
  raise();
  (void)motion_->forward();
}

// The closing half of switchFrom. From here on the view takes no input and looks after its own
// deletion, so the caller must no longer keep it as the slot's view.
void WallSlot::leave() {
  leaving_ = true;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A press begun before the switch must not fire as a long press and toggle the pin while the
  // view fades away.
  press_.stop();
  // The view may itself still be fading in when it is replaced; two controllers must not drive the
  // same position and opacity.
  delete motion_;
  motion_ = new AnimationController(Millis(kSwitchMs), this);
  const int drop = qRound(height() * kSwitchLift);
  bindOpacity(*motion_, this, 1.0, 0.0);
  // Starts from the current position, not the recorded place, so a view caught in mid-slide leaves
  // from where it stands.
  bindOffset(*motion_, this, pos(), pos() + QPoint(0, drop));
  QObject::connect(motion_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
    if (status == AnimationStatus::completed) deleteLater();
  });
  (void)motion_->forward();
}

void WallSlot::setFocusedLook(bool focused, const QColor& primary) {
  // The unfocused colour equals SlotBorder's initial one, so a slot that loses focus looks like
  // one that never had it.
  static_cast<SlotBorder*>(border_)->setColour(focused ? primary : QColor(255, 255, 255, 15));
}

void WallSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The slot has no layout; content, border and badge are fitted by hand here on every change of
  // size.
  if (content_) content_->setGeometry(rect());
  border_->setGeometry(rect());
  border_->raise();
  if (badge_) {
    badge_->move((width() - badge_->width()) / 2, kBadgeTop);
    badge_->raise();
  }
}

// Watches widgets parented directly to the slot. The child may still be under construction when
// this event arrives, so only its QObject and QWidget parts may be used.
void WallSlot::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->added() && event->child()->isWidgetType() && event->child() != border_ && event->child() != badge_)
    watchTree(static_cast<QWidget*>(event->child()));
}

// Qt delivers a press to the innermost widget, so a filter on the slot alone would miss presses
// that a nested child accepts. The filter therefore goes on the root and all its descendants.
void WallSlot::watchTree(QWidget* root) {
  root->installEventFilter(this);
  for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
}

// Only observes: no event is swallowed here, so taps, selection and scrolling in the content work
// as usual while a long press is timed.
bool WallSlot::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      auto* added = static_cast<QChildEvent*>(event)->child();
      // Keeps the watch complete as the content grows: a subtree added at any depth is watched
      // from its root down.
      if (added->isWidgetType()) watchTree(static_cast<QWidget*>(added));
      break;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // Global coordinates, because the watched widgets each have their own local origin and the
      // slot itself may be sliding.
      pressAt_ = mouse->globalPosition().toPoint();
      // The slot can be deleted while the timer runs, so the callback checks a guarded pointer.
      QPointer<WallSlot> self(this);
      press_.start(Millis(WorkspaceWall::kLongPressMs), [self] {
        if (self && self->onLongPress) self->onLongPress();
      });
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The sum of the horizontal and vertical distance counts: moving by (5, 3) makes 8 and keeps
      // the press, (5, 4) makes 9 and ends it, so a drag is not taken for a long press.
      if (press_.isActive() && (mouse->globalPosition().toPoint() - pressAt_).manhattanLength() > kLongPressSlop)
        press_.stop();
      break;
    }
    case QEvent::MouseButtonRelease:
      press_.stop();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

namespace wall_parts {

bool paneNeedsAttention(ProviderContainer& c, const WorkspacePaneKey& key) {
  // A pane without a projection, or on an unknown machine, does not need attention.
  const PaneStateProjection* projection = fleetProjection(c.state(meshStateProvider), key);
  return projection && projection->actionable;
}

void followMovedPanes(ProviderContainer& c, const MeshState& fleet, const WorkspaceState& workspace) {
  // Per judged machine: where each pane id is now (tmux pane ids are unique per server).
  QHash<QString, QHash<QString, QList<std::pair<QString, int>>>> where;
  QSet<QString> unjudged;
  // Indexes a machine the first time one of its panes is asked for, so each tree is walked once
  // however many entries refer to it. The returned pointer is good only until another machine is
  // indexed, as an insert can move the hash's values; `follow` uses it at once.
  auto locationsOf = [&](const QString& connectionId) -> const QHash<QString, QList<std::pair<QString, int>>>* {
    if (unjudged.contains(connectionId)) return nullptr;
    auto found = where.find(connectionId);
    if (found != where.end()) return &found.value();
    const MachineState* machine = fleet.machine(connectionId);
    if (!machine || !machine->isOnline() || !machine->sessionTree) {
      unjudged.insert(connectionId);
      return nullptr;
    }
    QHash<QString, QList<std::pair<QString, int>>>& index = where[connectionId];
    machine->forEachPane([&index](const MeshPane& pane) {
      index[pane.pane.id].push_back({pane.session.name, pane.window.index});
      return true;
    });
    return &index;
  };
  // The same pane can occur in several piles and in the archive; one request per key is enough.
  QSet<QString> asked;
  auto follow = [&](const PileEntry& entry) {
    const WorkspacePaneKey& key = entry.pane;
    const auto* index = locationsOf(key.connectionId);
    if (!index) return;
    const auto at = index->constFind(key.paneId);
    // A pane absent from the tree is not a moved one. Its entry stays as it is, and
    // maybeCheckTombstone decides about it when it is on top.
    if (at == index->cend() || at->isEmpty()) return;
    std::pair<QString, int> now = at->front();
    // The entry's own session wins over the first location. A key at dev:1 whose pane is listed at
    // ops:4 and dev:2 goes to dev:2; without a dev entry it goes to ops:4.
    for (const auto& candidate : *at) {
      if (candidate.first == key.sessionName) now = candidate;
    }
    if (now.first == key.sessionName && now.second == key.windowIndex) return;
    const QString text = key.canonical();
    if (asked.contains(text)) return;
    asked.insert(text);
    spawn(c.read(workspaceProvider).rekeyPane(key, {key.connectionId, now.first, now.second, key.paneId}),
          "wall.rekey_pane");
  };
  for (const SlotState& slot : workspace.slotList) {
    for (const PileEntry& entry : slot.pile) follow(entry);
  }
  for (const PileEntry& entry : workspace.archive) follow(entry);
}

void maybeCheckTombstone(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const MeshState& fleet,
                         const PileEntry& top) {
  // A copy, because the callback below runs after the frame, when the entry passed in may no
  // longer exist.
  const WorkspacePaneKey key = top.pane;
  bool judged = false;
  const std::optional<WorkspacePaneKey> live = liveKeyOf(fleet, key, &judged);
  // While the machine cannot be judged, nothing is buried or revived, so a lost connection does
  // not turn its panes into tombstones.
  if (!judged) return;
  const QString text = keyText(key);
  WorkspaceNotifier& notifier = c.read(workspaceProvider);
  if (live) {
    // Seen alive again, so the check is armed anew for the next time the pane vanishes.
    impl.pendingTombstoneChecks.remove(text);
    if (*live != key) {
      // followMovedPanes re-keys it; a tombstone under the new key comes back.
      if (top.tombstoned) spawn(notifier.markTombstoned(*live, false), "wall.revive_pane");
    } else if (top.tombstoned) {
      spawn(notifier.markTombstoned(key, false), "wall.revive_pane");
    }
    return;
  }
  // One check per disappearance: layout passes come often, and each would otherwise queue a
  // callback of its own.
  if (top.tombstoned || impl.pendingTombstoneChecks.contains(text)) return;
  impl.pendingTombstoneChecks.insert(text);
  QPointer<QWidget> self(wall);
  ProviderContainer* container = &c;
  FrameScheduler::instance().addPostFrameCallback([self, container, key] {
    if (!self) return;
    bool judgedNow = false;
    // Judged a second time against the fleet state after the frame. A pane that has come back, or
    // a machine that has dropped out meanwhile, is left alone.
    const std::optional<WorkspacePaneKey> again = liveKeyOf(container->state(meshStateProvider), key, &judgedNow);
    if (!judgedNow || again) return;
    spawn(container->read(workspaceProvider).markTombstoned(key), "wall.tombstone");
  });
}

WallSlot* positionedTile(QWidget* wall, ProviderContainer& c, WorkspaceWall::Impl& impl, const Pass& pass,
                         const SlotState& slot, const wall::TileGeometry& geometry) {
  // The slot must have a top entry; the caller may not pass an empty pile.
  const PileEntry& top = *slot.top();
  const WorkspacePaneKey key = top.pane;
  const QString canonical = keyText(key);
  const Connection* machine = machineFor(impl.args.connections, key.connectionId);
  const MeshState& fleet = c.state(meshStateProvider);
  const PaneStateProjection* projection = fleetProjection(fleet, key);
  const AppSettings& settings = c.state(settingsProvider);
  const ThemeData& theme = c.read(appThemeProvider);
  // A tombstone on top never counts as focused, even in the focused slot: it claims no pane focus
  // and gets neither the focused border nor the badge.
  const bool focused = pass.workspace.focusedSlotId && *pass.workspace.focusedSlotId == slot.slotId && !top.tombstoned;
  bool belowNeedsAttention = false;
  // Starts at 1 because index 0 is the top, which shows its own state; this flag tells of the
  // panes hidden beneath it.
  for (int i = 1; i < slot.pile.size(); ++i) {
    const PaneStateProjection* below = fleetProjection(fleet, slot.pile[i].pane);
    if (below && below->actionable) belowNeedsAttention = true;
  }
  QPointer<QWidget> self(wall);
  ProviderContainer* container = &c;
  WorkspaceWall::Impl* state = &impl;
  if (focused) {
    FrameScheduler::instance().addPostFrameCallback([self, container, state, key] {
      // The wall's guarded pointer stands in for the raw `state` pointer as well, so it must be
      // tested before `state` is used.
      if (!self) return;
      claimPaneFocus(*container, *state, key);
      focusBriefing(*container, *state, key);
    });
  }

  // The key holds both slot and pane, so another pane in the same slot gets a new view, while a
  // later pass for the same pane finds the old one.
  const QString slotKey = QStringLiteral("slot-") + slot.slotId + QLatin1Char('-') + canonical;
  // The geometry is in fractions of the wall, and 2 px stay free on each side. With left 0.5 and
  // width 0.5 on a wall 1000 px wide, x is 502 and the width 496, so the slot ends at 998.
  const QRect place(qRound(geometry.rect.left * pass.width + 2), qRound(geometry.rect.top * pass.height + 2),
                    qRound(geometry.rect.width * pass.width - 4), qRound(geometry.rect.height * pass.height - 4));
  WallSlot* view = impl.slotViews.value(slotKey);
  if (!view) {
    view = new WallSlot(slotKey, slot.slotId, impl.tiles);
    // Must come before switchFrom, which takes the start and end of the slide from this rectangle.
    view->place(place);
    // The view this slot showed before, for another pane: the two cross-fade.
    WallSlot* replaced = nullptr;
    for (auto it = impl.slotViews.begin(); it != impl.slotViews.end();) {
      if (it.value() && it.value()->slotId() == slot.slotId) {
        // Taken out of the map at once, since the old view deletes itself after its fade and later
        // passes must not lay it out again.
        replaced = it.value();
        it = impl.slotViews.erase(it);
      } else {
        ++it;
      }
    }
    impl.slotViews.insert(slotKey, view);
    view->show();
    view->switchFrom(replaced);
  }
  const QString slotId = slot.slotId;
  view->onLongPress = [container, slotId] {
    spawn(container->read(workspaceProvider).togglePin(slotId), "wall.toggle_pin");
  };

  // The order of the cases matters: a tombstone comes before the check for the machine, so an
  // ended pane keeps its card and Dismiss button even when its machine is gone.
  if (top.tombstoned) {
    if (view->kind() != QLatin1String("tombstone")) {
      const QString language = c.read(paneViewLanguagesProvider).primary;
      view->setContent(QStringLiteral("tombstone"),
                       tombstoneCard(c, wallPaneTitle(fleet, key, language),
                                     projection ? projection->summary : std::nullopt,
                                     wallMachineText(key.connectionId, machine ? machine->name : QString()),
                                     top.lastFocusedAt, [container, key] {
                                       spawn(container->read(workspaceProvider).dismissTombstone(key),
                                             "wall.dismiss_tombstone");
                                     }));
    }
  } else if (!machine) {
    if (view->kind() != QLatin1String("gone")) view->setContent(QStringLiteral("gone"), machineGone(c));
  } else if (focused) {
    const wall::PaneGrid grid = wall::focusedAwareGrid(c, pass, geometry, key);
    std::shared_ptr<DaemonTileController> controller = impl.registry->shared(canonical);
    // The kind string is what makes this cast valid: "focused" is set together with a FocusedPane
    // and nothing else. A new kind of content needs a string of its own.
    auto* pane = static_cast<FocusedPane*>(view->kind() == QLatin1String("focused") ? view->content() : nullptr);
    if (!pane) {
      HostPaneGeometry g;
      g.cols = grid.cols;
      g.rows = grid.rows;
      g.phase = WallGeometryPhase::connecting;
      pane = new FocusedPane(g);
      pane->setObjectName(QStringLiteral("wall-focused-") + slot.slotId);
      view->setContent(QStringLiteral("focused"), pane);
      std::shared_ptr<const TerminalContent> last;
      // The content the controller received last is copied and handed to the terminal as its
      // start, null if there is none.
      if (controller && controller->lastContent()) last = std::make_shared<const TerminalContent>(*controller->lastContent());
      // The terminal binds to the machine's focused pane as it starts: claimed after
      // the frame, the focus would still name the pane focused before, and the
      // terminal's first frame would show neither the tile's picture nor its card.
      claimPaneFocus(c, impl, key);
      // The terminal is built once per FocusedPane; later passes reach it only through follow().
      if (impl.args.buildFocusedTile) pane->setView(impl.args.buildFocusedTile(key, last));
    }
    pane->follow(controller, grid.cols, grid.rows);
  } else {
    TerminalTileInputs in;
    in.daemonHost = machine->directDaemonHost();
    if (machine->daemonPort) in.daemonPort = static_cast<int>(*machine->daemonPort);
    if (!impl.args.defaultDaemonSharedSecret.isEmpty()) in.sharedSecret = impl.args.defaultDaemonSharedSecret;
    in.connector = buildDaemonTileConnector(c, *machine);
    in.slot.connectionId = key.connectionId;
    in.slot.sessionName = key.sessionName;
    in.slot.windowIndex = key.windowIndex;
    in.slot.paneId = key.paneId;
    in.hot = settings.wallDrivesPaneSize;
    in.focused = false;
    in.hostLabel = machine->name;
    if (projection) in.projection = *projection;
    in.primaryLanguage = c.read(paneViewLanguagesProvider).primary;
    in.closing = c.read(paneClosingViewProvider)
                     .isClosing(key.paneId, {key.connectionId, machine->name,
                                             projection ? std::optional<QString>(projection->node) : std::nullopt});
    // Runs long after this pass, so it holds copies of the key and slot id and no reference to the
    // pass, the slot or the projection.
    in.onTap = [container, state, self, slotId, key] {
      if (!self) return;
      spawn(container->read(workspaceProvider).focusSlot(DeviceClass::desktop, slotId), "wall.focus_slot");
      focusBriefing(*container, *state, key);
    };
    in.onOpen = [state, self, key] {
      if (self && state->args.openPane) state->args.openPane(key);
    };
    in.pileDepth = slot.depth();
    in.pileNeedsAttention = belowNeedsAttention;
    in.pinned = slot.pinned;
    in.onPileTap = [self, slotId] {
      if (self) (void)showPileFanout(self, slotId);
    };
    in.controller = impl.registry->shared(canonical);
    in.cellWidth = pass.cell.cellWidth;
    in.cellHeight = pass.cell.rowHeight;
    auto* tile = static_cast<TerminalTile*>(view->kind() == QLatin1String("tile") ? view->content() : nullptr);
    if (tile) {
      // An existing tile takes the new inputs in place and is not rebuilt on every layout pass.
      tile->setInputs(std::move(in));
    } else {
      tile = new TerminalTile(std::move(in));
      tile->setObjectName(QStringLiteral("wall-") + slot.slotId + QLatin1Char('-') + canonical);
      view->setContent(QStringLiteral("tile"), tile);
    }
  }
  view->setFocusedLook(focused, theme.colors.primary);
  // Other tiles get depth, pin and attention through their inputs and draw the badge themselves. A
  // focused single pane without a pin has no badge, as its text would be empty.
  const bool badge = focused && machine && (slot.depth() >= 2 || slot.pinned);
  view->setPileBadge(badge, slot.depth(), slot.pinned, belowNeedsAttention, [self, slotId] {
    if (self) (void)showPileFanout(self, slotId);
  });
  // Applies the rectangle to reused views too; for a view that is fading in, only the size takes
  // effect now.
  view->place(place);
  view->show();
  return view;
}

}  // namespace wall_parts

}  // namespace wendrake
