/*
 * Shows one pane of a remote terminal session: a text view below a header, fed by a controller.
 * The host may hand the controller in, and then this tile does not resize, hot-switch or dispose
 * it; otherwise the tile creates its own once connection, session and pane are known, and does all
 * three. New content and state changes both end in _refresh, which rebuilds the view from the last
 * content, the controller's state and the inputs. Moving to another pane or controller tears the
 * old link down before the next one is set up.
 */
#include "app/components/terminal_tile/terminal_tile.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include "app/components/terminal_text/ansi_text_view.h"
#include "app/components/terminal_text/terminal_key_mapping.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/async/spawn.h"
#include "app/services/terminal/terminal_link_candidate.h"
#include "runtime/core/log.h"

namespace wendrake {

// Unusable cell sizes fall back to 8.4 by 17, which also avoids dividing by zero. Partial cells
// are dropped: 805 px at 10 px per cell gives 80 columns, while 150 px gives 15, raised to the
// minimum of 20.
TileGrid tileGridFor(double width, double height, double cellWidth, double cellHeight) {
  TileGrid g;
  const double cw = cellWidth > 0 ? cellWidth : 8.4;
  const double ch = cellHeight > 0 ? cellHeight : 17;
  g.cols = std::clamp(static_cast<int>(std::floor(width / cw)), 20, 400);
  g.rows = std::clamp(static_cast<int>(std::floor(std::max(height - kTerminalTileHeaderHeight, 0.0) / ch)), 5, 200);
  return g;
}

TerminalTile::TerminalTile(TerminalTileInputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("terminal-tile"));
  // Qt skips clearing the background with this attribute, so paintEvent has to fill the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  text_ = new AnsiTextView(this);
  text_->hide();
  text_->installEventFilter(this);
  chrome_ = new TerminalTileChrome(this);
  if (in_.controller) _adoptExternalController(in_.controller);
  // No connection is opened here. That is left to setInputs or the first resize, which works out
  // the grid the connection asks for.
  _refresh();
}

TerminalTile::~TerminalTile() { _teardown(); }

void TerminalTile::setInputs(TerminalTileInputs next) {
  const TerminalTileInputs previous = std::move(in_);
  in_ = std::move(next);
  // A null controller gets in here only when the tile does not own its connection, so a connection
  // the tile opened itself is not dropped.
  if (in_.controller != previous.controller && (in_.controller || !owns_)) {
    _teardown();
    if (in_.controller) _adoptExternalController(in_.controller);
    _refresh();
    // If the host withdrew its controller, the tile stays without one until the next setInputs or
    // resize connects.
    return;
  }
  if (in_.hot != previous.hot && owns_ && controller_) {
    controller_->setHot(in_.hot);
    consoleLog(u"TerminalTile", QStringLiteral("hot-swap to=%1 viewport=%2")
                                    .arg(in_.hot ? QStringLiteral("true") : QStringLiteral("false"),
                                         controller_->viewportId()));
  }
  // The window index alone keeps the connection.
  if (in_.slot.connectionId != previous.slot.connectionId || in_.slot.sessionName != previous.slot.sessionName ||
      in_.slot.paneId != previous.slot.paneId) {
    _teardown();
    // The external controller did not change in this branch, but the teardown let go of it, so it
    // is taken up again.
    if (in_.controller) _adoptExternalController(in_.controller);
  }
  _refresh();
  // Covers both a pane change that tore down the old connection and a slot that has only now
  // become complete.
  if (!controller_) _ensureConnected();
}

void TerminalTile::_adoptExternalController(std::shared_ptr<DaemonTileController> controller) {
  // owned_ holds a reference to an external controller too; owns_ alone tells whether this tile
  // may resize or dispose it.
  owned_ = std::move(controller);
  controller_ = owned_.get();
  owns_ = false;
  // Shows the content the controller already has, without waiting for its next output.
  if (const auto& content = controller_->lastContent()) {
    last_ = *content;
  }
  _listen();
}

void TerminalTile::_listen() {
  // The callbacks hold a QPointer, so a call that arrives after the tile is destroyed does
  // nothing.
  QPointer<TerminalTile> self(this);
  content_ = controller_->outputStream().listen([self](const TerminalContent& content) {
    if (!self) return;
    self->last_ = content;
    self->_refresh();
  });
  changes_ = controller_->addListener([self] {
    if (self) self->_refresh();
  });
}

// Does nothing while a controller exists or the slot is incomplete, so callers may invoke it on
// every change.
void TerminalTile::_ensureConnected() {
  if (controller_ || !in_.slot.connectionId) return;
  if (!in_.slot.sessionName || !in_.slot.paneId) return;
  DaemonTileDirectAccess direct;
  direct.sharedSecret = in_.sharedSecret;
  owned_ = std::make_shared<DaemonTileController>(*in_.slot.connectionId, in_.connector, in_.daemonHost,
                                                  *in_.slot.paneId, in_.daemonPort, *in_.slot.sessionName,
                                                  static_cast<int>(in_.slot.windowIndex.value_or(0)),
                                                  std::move(direct));
  controller_ = owned_.get();
  owns_ = true;
  _listen();
  std::shared_ptr<DaemonTileController> keep = owned_;
  // The controller is passed as a parameter, not captured: the lambda object is gone after this
  // statement, whereas the coroutine keeps its own copy of its parameters. That copy also keeps
  // the controller alive if the tile goes away while connecting.
  spawn(
      [](std::shared_ptr<DaemonTileController> c, int cols, bool hot, int rows) -> QCoro::Task<void> {
        co_await c->connectAndAttach(cols, hot, rows);
      }(keep, grid_.cols, in_.hot, grid_.rows),
      "tile.connect");
}

void TerminalTile::_maybeResize() {
  // Only the tile's own controller follows its size; an external one is left as it is.
  if (owns_ && controller_) controller_->resize(grid_.cols, grid_.rows, in_.hot);
}

void TerminalTile::_teardown() {
  // Taken first so that a controller adopted right after stays this tile's.
  Subscription content = std::move(content_);
  Subscription changes = std::move(changes_);
  std::shared_ptr<DaemonTileController> owned = std::move(owned_);
  const bool owned_flag = owns_;
  controller_ = nullptr;
  owns_ = false;
  // Without this, the old pane's text would show as the first content of the next one.
  last_.reset();
  content = {};
  changes = {};
  // The dispose coroutine holds its own reference, so it can finish after the destructor has
  // returned. For an external controller only the tile's reference is dropped.
  if (owned_flag && owned) {
    spawn([](std::shared_ptr<DaemonTileController> c) -> QCoro::Task<void> { co_await c->dispose(); }(owned),
          "tile.dispose");
  }
}

void TerminalTile::takeControl() {
  if (controller_) controller_->forceTakeControl();
}

// The first match wins. A lost connection therefore hides "needs you", and following hides every
// other state of a focused tile.
TerminalTileStatus TerminalTile::status() const {
  const DaemonTileController* c = controller_;
  if (in_.focused && c && c->following()) return {QColor::fromRgba(kTileAmber), QStringLiteral("following")};
  if (!c || c->state() == DaemonTileState::connecting) return {QColor::fromRgba(kTileAmber), QStringLiteral("connecting")};
  if (c->state() == DaemonTileState::error || c->state() == DaemonTileState::disconnected)
    return {QColor::fromRgba(kTileRed), QStringLiteral("disconnected")};
  if (in_.projection && in_.projection->actionable) return {QColor::fromRgba(kTileAmber), QStringLiteral("needs you")};
  if (in_.focused) return {QColor::fromRgba(kTileGreen), tr("LIVE")};
  return {QColor::fromRgba(kTileGreen), QStringLiteral("live")};
}

PaneView TerminalTile::projectionView() const {
  return PaneView::fromProjection(in_.projection, in_.slot.sessionName.value_or(QString()), in_.primaryLanguage,
                                  PaneRef{in_.slot.connectionId.value_or(QString()), in_.slot.paneId.value_or(QString())});
}

std::optional<QString> TerminalTile::secondaryLabel() const {
  if (!in_.projection) return std::nullopt;
  PaneSecondaryLabelInputs inputs;
  // Points into in_, so the inputs must not be kept beyond this call.
  inputs.briefing = &*in_.projection;
  return paneSecondaryLabel(title(), inputs);
}

std::optional<QString> TerminalTile::titleEmoji() const {
  if (!in_.projection) return std::nullopt;
  return projectionView().titleEmoji();
}

// Takes the first name that is not empty: the projection's label, the session name, the pane id,
// then a fixed word.
QString TerminalTile::title() const {
  if (in_.projection) {
    const QString label = projectionView().primaryLabel;
    if (!label.isEmpty()) return label;
  }
  // A host that knows no session name passes an empty one; the header still names the pane.
  if (in_.slot.sessionName && !in_.slot.sessionName->isEmpty()) return *in_.slot.sessionName;
  if (in_.slot.paneId && !in_.slot.paneId->isEmpty()) return *in_.slot.paneId;
  return QStringLiteral("pane");
}

// The connection state is tested before last_, so a failed connection shows its error even when
// older content is at hand.
QString TerminalTile::bodyKind() const {
  if (!in_.slot.connectionId) return QStringLiteral("empty");
  const DaemonTileController* c = controller_;
  if (!c || c->state() == DaemonTileState::connecting) return QStringLiteral("connecting");
  if (c->state() == DaemonTileState::error || c->state() == DaemonTileState::disconnected) return QStringLiteral("error");
  if (!last_) return QStringLiteral("awaiting");
  return QStringLiteral("terminal");
}

QString TerminalTile::bodyText() const {
  const QString kind = bodyKind();
  if (kind == u"empty") return QStringLiteral("empty slot");
  if (kind == u"connecting")
    return in_.hostLabel.isEmpty() ? QStringLiteral("Connecting…")
                                   : QStringLiteral("Connecting to ") + in_.hostLabel + QStringLiteral("…");
  // The "error" kind is returned only when a controller exists, so the pointer needs no check
  // here.
  if (kind == u"error") return controller_->lastError().value_or(QStringLiteral("disconnected"));
  if (kind == u"awaiting") return QStringLiteral("awaiting first frame...");
  return {};
}

bool TerminalTile::followingBannerShown() const { return in_.focused && controller_ && controller_->following(); }

void TerminalTile::_refresh() {
  const bool terminal = bodyKind() == u"terminal";
  if (terminal) {
    const TerminalContentFields& f = last_->fields();
    AnsiTextViewInputs view;
    view.text = f.content;
    // The size that came with the content wins, since the text was laid out for it; the tile's
    // grid only fills in when none is given.
    view.cols = f.paneWidth > 0 ? f.paneWidth : grid_.cols;
    view.rows = f.paneHeight > 0 ? f.paneHeight : grid_.rows;
    view.cursorX = f.cursorX;
    view.cursorY = f.cursorY;
    view.cursorVisible = f.cursorVisible;
    view.alternateOn = f.alternateOn;
    view.backgroundColor = QColor::fromRgba(kTileBackground);
    view.foregroundColor = QColor::fromRgba(0xFFD4D4D4);
    view.mode = TerminalMode::normal;
    QPointer<TerminalTile> self(this);
    // An unfocused tile gets no key handler, so it sends nothing to the pane.
    if (in_.focused) {
      view.onKeyInput = [self](const KeyInputEvent& key) {
        if (self && self->controller_) self->controller_->sendInput(key.data);
      };
    }
    view.onTap = in_.onTap;
    view.connectionId = in_.slot.connectionId;
    // Joins connection, session and pane, as in "c1:main:%3", so equal pane ids on two connections
    // get different keys.
    view.paneKey = in_.slot.connectionId.value_or(QString()) + u':' + in_.slot.sessionName.value_or(QString()) + u':' +
                   in_.slot.paneId.value_or(QString());
    view.onRemoteScroll = [self](int lines, int, int) {
      if (self && self->controller_) self->controller_->scrollViewport(lines);
    };
    view.autoFollow = true;
    view.scrollbackMode = ScrollbackMode::automatic;
    view.mouseReportingOn = false;
    view.latencyMs = 0;
    // No link list and no link, path or file handlers: the text is a remote pane's.
    view.linkCandidates = QList<TerminalLinkCandidate>{};
    text_->setInputs(std::move(view));
  }
  // For the other body kinds the text view keeps its old inputs and is only hidden.
  text_->setVisible(terminal);
  chrome_->raise();
  chrome_->update();
  update();
}

void TerminalTile::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Must come before connecting or resizing, as both send this grid to the controller.
  grid_ = tileGridFor(width(), height(), in_.cellWidth, in_.cellHeight);
  // Leaves one pixel free at the left, right and bottom edges; the lower bound of 0 covers a tile
  // smaller than its header.
  text_->setGeometry(1, kTerminalTileHeaderHeight, std::max(0, width() - 2),
                     std::max(0, height() - kTerminalTileHeaderHeight - 1));
  chrome_->setGeometry(rect());
  if (!controller_) {
    _ensureConnected();
  } else {
    _maybeResize();
  }
  _refresh();
}

void TerminalTile::mousePressEvent(QMouseEvent* event) {
  // The chrome is offered the press first, and onTap runs only when it declines.
  if (event->button() == Qt::LeftButton && !chrome_->press(event->position().toPoint()) && in_.onTap) in_.onTap();
  QWidget::mousePressEvent(event);
}

bool TerminalTile::eventFilter(QObject* watched, QEvent* event) {
  // Qt delivers the second press of a double click as its own event type, so both are tested.
  if (watched == text_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = text_->mapTo(this, mouse->position().toPoint());
    // Returning true keeps a press the chrome has used from reaching the text view as well.
    if (chrome_->press(pos)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TerminalTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgba(kTileBackground));
}

}  // namespace wendrake
