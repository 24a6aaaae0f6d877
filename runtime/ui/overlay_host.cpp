/*
 * Stacks modal sheets, dialogs, one persistent sheet, a snack bar and toasts above a window's
 * content, inside a single child widget laid over the whole window. Opening an overlay appends a
 * record to a list, shows it and gives the caller a future; a tap on the scrim, Escape, a drag, a
 * handle or the death of the content all lead to closeOverlay(), which completes that future.
 * Callbacks carry the overlay's id and look it up again, because it may have closed before they
 * run. Code that changes what is shown calls relayout() afterwards, which works out geometry,
 * stacking, mask and visibility afresh. While a modal is open, the host also holds keyboard focus
 * and blocks shortcuts beneath it.
 */
#include "runtime/ui/overlay_host.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QRegion>
#include <QShortcut>
#include <algorithm>
#include <cmath>

#include "runtime/ui/overlay_look.h"
#include "runtime/ui/overlay_parts.h"
#include "runtime/ui/snack_bar_view.h"

namespace wendrake {
namespace {

constexpr int kSheetMaxWidth = 640;
// Caps only sheets sized by their content: a host 800 high allows 450. A sheet with a fraction
// ignores it.
constexpr double kSheetMaxHeightFactor = 9.0 / 16.0;
constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogSideMargin = 40;
constexpr int kDialogTopMargin = 24;
constexpr int kSnackBarMargin = 16;
constexpr int kSnackBarMaxWidth = 600;
constexpr int kToastMargin = 24;
constexpr int kToastSpacing = 8;

// Text that wraps gets taller as it gets narrower, so the height is asked for the width that will
// really be used. Qt reports -1 for "no hint", which becomes 0 here.
int preferredHeight(const QWidget* widget, int width) {
  const int h = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  return std::max(h, 0);
}

}  // namespace

// One open sheet or dialog. Each record is allocated on its own, so a reference to it survives
// other overlays being added to the list, but not its own closeOverlay(). The widgets are held
// weakly, since they can be destroyed from outside.
struct OverlayHost::Overlay {
  quint64 id = 0;
  Kind kind = Kind::modalSheet;
  SheetOptions options;
  QPointer<detail::Scrim> scrim;
  QPointer<detail::OverlaySurface> surface;
  QMetaObject::Connection contentConnection;
  // Completed together with `closed`: this one carries the value for the opener, the other only
  // tells a BottomSheetHandle that the sheet went.
  Completer<QVariant> result;
  Completer<void> closed;
  QPointer<QWidget> previousFocus;
  // The widgets that held it, innermost first: a focused widget rebuilt while the
  // overlay was open gives the keyboard back to the nearest one still shown.
  QList<QPointer<QWidget>> previousFocusChain;
  // Pixels the sheet sits below its resting place during a drag; never negative.
  qreal dragOffset = 0;
  // Sheets sized by fractions: the current fraction, and the one a drag started from.
  std::optional<double> fraction;
  // Set on the first move of a drag and cleared at its end. The drag distance is counted from the
  // start of the drag, so it must be applied to the fraction of that moment, not to the one
  // already changed by earlier moves.
  std::optional<double> dragBase;
  DialogPlacement placement;  // a placed dialog; empty: centred

  bool isModal() const { return kind != Kind::persistentSheet; }
};

// The address of this record is the key its timer passes to removeToast().
struct OverlayHost::Toast {
  QPointer<detail::ToastView> view;
  Timer timer;
};

BottomSheetHandle::BottomSheetHandle(OverlayHost* host, quint64 id, Future<void> closed)
    : host_(host), id_(id), closed_(std::move(closed)) {}

// Calling this again does nothing: open() never hands out an id twice, so a closed sheet's id
// finds no overlay.
void BottomSheetHandle::close() const {
  if (host_) host_->closeOverlay(id_, QVariant());
}

OverlayHost::OverlayHost(QWidget* window)
    : QWidget(window), window_(window), snackBars_(new SnackBarMessenger(this)) {
  setObjectName(QStringLiteral("overlayHost"));
  if (window) {
    setGeometry(window->rect());
    // The filter lets the host follow the window's size and return to the front when siblings are
    // added.
    window->installEventFilter(this);
  }
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { keepFocusInModal(old, now); });
  lookChanges_ = OverlayLook::listen([this] { applyLook(); });
  // Stays hidden until relayout() finds something to show.
  hide();
}

OverlayHost::~OverlayHost() {
  // Nothing the overlays' widgets signal may reach the host after this body, and
  // every awaiter gets its answer.
  if (filteringShortcuts_) qApp->removeEventFilter(this);
  snackBars_.reset();
  // With the list emptied first, a call that comes back into the host during the teardown finds no
  // overlay and closes nothing twice.
  auto overlays = std::move(overlays_);
  overlays_.clear();
  for (auto& overlay : overlays) {
    disconnect(overlay->contentConnection);
    // The awaiters resume on a later turn and may still read the content, so the
    // panel leaves the host's children (which die with it) and goes once they ran.
    const QPointer<detail::OverlaySurface> surface = overlay->surface;
    if (surface) {
      surface->detachFromHost();
      surface->hide();
      surface->setParent(nullptr);
    }
    const auto closed = overlay->closed.future();
    overlay->result.complete(QVariant());
    overlay->closed.complete();
    // Tied to `closed` because it completes after `result`.
    closed.whenComplete([surface] {
      if (surface) surface->deleteLater();
    });
  }
  toasts_.clear();
}

// The host is a child of the window, not an ancestor of the page, so each step up also looks among
// the direct children. The first test covers widgets that are themselves inside an overlay. The
// nearest host wins.
OverlayHost* OverlayHost::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<const OverlayHost*>(w)) return const_cast<OverlayHost*>(host);
    if (auto* host = w->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
  }
  return nullptr;
}

// Climbs from any widget in the content to its panel, whose id names the overlay. A panel that has
// closed but is not deleted yet still has an id, yet closeOverlay() no longer finds it, so the
// answer is false.
bool OverlayHost::close(QWidget* inside, QVariant result) {
  for (QWidget* w = inside; w; w = w->parentWidget()) {
    auto* surface = dynamic_cast<detail::OverlaySurface*>(w);
    if (!surface) continue;
    auto* host = qobject_cast<OverlayHost*>(surface->parentWidget());
    return host && host->closeOverlay(surface->overlayId(), std::move(result));
  }
  return false;
}

Future<QVariant> OverlayHost::showModalBottomSheet(QWidget* content, SheetOptions options) {
  return open(content, Kind::modalSheet, options).result.future();
}

BottomSheetHandle OverlayHost::showBottomSheet(QWidget* content) {
  for (const auto& overlay : overlays_) {
    if (overlay->kind == Kind::persistentSheet) {
      closeOverlay(overlay->id, QVariant());
      // closeOverlay() has just erased from the list being walked, so the loop must end here. One
      // match is enough, as this method keeps at most one persistent sheet open.
      break;
    }
  }
  Overlay& overlay =
      open(content, Kind::persistentSheet, SheetOptions{.dismissible = false, .draggable = false});
  return BottomSheetHandle(this, overlay.id, overlay.closed.future());
}

Future<QVariant> OverlayHost::showDialog(QWidget* content, bool dismissible) {
  return open(content, Kind::dialog, SheetOptions{.dismissible = dismissible, .draggable = false})
      .result.future();
}

Future<QVariant> OverlayHost::showPlacedDialog(QWidget* content, DialogPlacement place, bool dismissible) {
  Overlay& overlay =
      open(content, Kind::dialog, SheetOptions{.dismissible = dismissible, .draggable = false, .noBackground = true});
  // open() has already laid the dialog out centred, so a second relayout() is needed for the
  // placement to take effect.
  overlay.placement = std::move(place);
  relayout();
  return overlay.result.future();
}

OverlayHost::Overlay& OverlayHost::open(QWidget* content, Kind kind, SheetOptions options) {
  auto overlay = std::make_unique<Overlay>();
  const quint64 id = ++nextId_;
  overlay->id = id;
  overlay->kind = kind;
  overlay->options = options;
  if (kind != Kind::dialog && options.initialHeight) {
    const double maxFraction = options.maxHeight.value_or(*options.initialHeight);
    // Without a maximum the initial fraction is its own ceiling. An initial 0.9 with a maximum of
    // 0.6 opens at 0.6.
    overlay->fraction = std::clamp(*options.initialHeight, 0.0, std::max(maxFraction, 0.0));
  }
  if (overlay->isModal()) {
    overlay->scrim = new detail::Scrim(this);
    overlay->scrim->onTap = [this, id] {
      // Looked up by id because the scrim outlives the record for a moment: dismiss() only
      // schedules its deletion.
      if (Overlay* o = find(id); o && o->options.dismissible) closeOverlay(id, QVariant());
    };
  }
  auto* surface = new detail::OverlaySurface(
      this, content,
      kind == Kind::dialog ? detail::OverlaySurface::Shape::dialog : detail::OverlaySurface::Shape::sheet,
      id);
  if (kind == Kind::persistentSheet) surface->setObjectName(QStringLiteral("bottomSheet"));
  surface->setDraggable(kind == Kind::modalSheet && options.draggable);
  surface->setPaintsBackground(!options.noBackground);
  surface->onDrag = [this, id](qreal dy) { dragged(id, dy); };
  surface->onDragEnd = [this, id](qreal dy, qreal velocity) { dragEnded(id, dy, velocity); };
  surface->onLayoutRequest = [this] { relayout(); };
  overlay->surface = surface;
  if (content) {
    overlay->contentConnection =
        connect(content, &QObject::destroyed, this, [this, id] { contentDestroyed(id); });
  }
  // Taken before the move; it refers to the record itself, which stays where it is when its owner
  // goes into the list.
  Overlay& ref = *overlay;
  overlays_.push_back(std::move(overlay));
  present(ref);
  updateShortcutFilter();
  return ref;
}

OverlayHost::Overlay* OverlayHost::find(quint64 id) const {
  auto it = std::find_if(overlays_.begin(), overlays_.end(), [id](const auto& o) { return o->id == id; });
  return it == overlays_.end() ? nullptr : it->get();
}

// New overlays are appended, so the last modal in the list is the one in front.
OverlayHost::Overlay* OverlayHost::topModal() const {
  auto it = std::find_if(overlays_.rbegin(), overlays_.rend(), [](const auto& o) { return o->isModal(); });
  return it == overlays_.rend() ? nullptr : it->get();
}

bool OverlayHost::closeOverlay(quint64 id, QVariant result) {
  auto it = std::find_if(overlays_.begin(), overlays_.end(), [id](const auto& o) { return o->id == id; });
  if (it == overlays_.end()) return false;
  std::unique_ptr<Overlay> overlay = std::move(*it);
  // Off the list before anything else, so that relayout(), topModal() and the shortcut filter see
  // only what remains, and a second close of the same id returns false.
  overlays_.erase(it);
  disconnect(overlay->contentConnection);

  const QPointer<detail::OverlaySurface> surface = overlay->surface;
  // Read before dismiss(), because hiding the panel makes Qt take the focus away from it.
  const QWidget* focused = window()->focusWidget();
  const bool hadFocus = surface && focused && (focused == surface || surface->isAncestorOf(focused));
  dismiss(*overlay);
  relayout();
  updateShortcutFilter();
  // Focus is moved only if the closing overlay held it. The next modal in front gets it first;
  // with none left it returns to the widgets remembered when this overlay opened.
  if (hadFocus) {
    if (Overlay* next = topModal(); next && next->surface) {
      next->surface->setFocus(Qt::OtherFocusReason);
    } else {
      for (const QPointer<QWidget>& w : overlay->previousFocusChain) {
        if (!w || !w->isVisible()) continue;
        w->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }

  const auto delivered = overlay->result.future();
  // Completed last, when layout, focus and shortcuts already match the state without this overlay.
  overlay->result.complete(std::move(result));
  overlay->closed.complete();
  // Queued behind the awaiters' resumption, so they may still read the content.
  delivered.whenComplete([surface] {
    if (surface) surface->deleteLater();
  });
  return true;
}

void OverlayHost::contentDestroyed(quint64 id) {
  // The dying content is still inside its panel until its destruction finishes.
  QMetaObject::invokeMethod(
      this, [this, id] { closeOverlay(id, QVariant()); }, Qt::QueuedConnection);
}

// `dy` is the whole distance since the drag began, downwards positive. A sized sheet changes its
// fraction first and slides only by what is left over. With a host 1000 high, a start at 0.5 and
// limits 0.3 to 0.9, `dy` = -100 gives 0.6 and no offset; `dy` = 300 wants 0.2, so the fraction
// stops at 0.3 and the sheet slides down 100.
void OverlayHost::dragged(quint64 id, qreal dy) {
  Overlay* overlay = find(id);
  if (!overlay) return;
  if (overlay->fraction && height() > 0) {
    const SheetOptions& o = overlay->options;
    const double minFraction = o.minHeight.value_or(*o.initialHeight);
    const double maxFraction = o.maxHeight.value_or(*o.initialHeight);
    if (!overlay->dragBase) overlay->dragBase = overlay->fraction;
    const double wanted = *overlay->dragBase - dy / height();
    // The inner min keeps the bounds in order when the minimum exceeds the maximum, as std::clamp
    // requires.
    overlay->fraction = std::clamp(wanted, std::min(minFraction, maxFraction), maxFraction);
    overlay->dragOffset = std::max<qreal>(0, (*overlay->fraction - wanted) * height());
  } else {
    // A sheet sized by its content cannot grow, so an upward pull leaves it in place.
    overlay->dragOffset = std::max<qreal>(0, dy);
  }
  relayout();
}

void OverlayHost::dragEnded(quint64 id, qreal dy, qreal velocity) {
  Overlay* overlay = find(id);
  if (!overlay || !overlay->surface) return;
  const bool sized = overlay->fraction.has_value();
  overlay->dragBase.reset();
  // For a sized sheet, shrinking to its minimum does not count towards closing; only the slide
  // beyond it does.
  const qreal pulledDown = sized ? overlay->dragOffset : dy;
  // A panel 300 high closes once pulled more than 100 down; a fast enough downward fling closes it
  // at any distance.
  if (pulledDown > overlay->surface->height() / 3.0 || velocity > detail::kFlingVelocity) {
    closeOverlay(id, QVariant());
    return;
  }
  // The sheet returns to the bottom edge; a sized one keeps the fraction the drag gave it.
  overlay->dragOffset = 0;
  relayout();
}

void OverlayHost::showToast(const QString& text, Millis duration) {
  auto toast = std::make_unique<Toast>();
  toast->view = new detail::ToastView(this, text);
  const Toast* key = toast.get();
  toast->timer.start(duration, [this, key] { removeToast(key); });
  toast->view->show();
  toasts_.push_back(std::move(toast));
  relayout();
}

void OverlayHost::removeToast(const Toast* toast) {
  auto it = std::find_if(toasts_.begin(), toasts_.end(), [toast](const auto& t) { return t.get() == toast; });
  // The key is only compared, never dereferenced, so one whose toast has gone matches nothing.
  if (it == toasts_.end()) return;
  if ((*it)->view) {
    (*it)->view->hide();
    (*it)->view->deleteLater();
  }
  toasts_.erase(it);
  relayout();
}

void OverlayHost::keepFocusInModal(QWidget* old, QWidget* now) {
  // `now` is null when the application loses focus, which is no escape from the modal. The flag
  // stops recursion: the setFocus() below emits focusChanged again.
  if (!now || pullingFocus_) return;
  Overlay* top = topModal();
  if (!top || !top->surface || !top->surface->isVisible()) return;
  // Focus in another window (a menu or a dialog of its own) is not the page's.
  if (now->window() != window()) return;
  detail::OverlaySurface* surface = top->surface;
  if (now == surface || surface->isAncestorOf(now)) return;
  // Prefers the widget inside the panel that just lost focus, so a text field keeps the keyboard
  // when something behind the modal tries to take it.
  QWidget* back = old && surface->isAncestorOf(old) && old->isVisible() ? old : surface;
  pullingFocus_ = true;
  back->setFocus(Qt::OtherFocusReason);
  pullingFocus_ = false;
}

bool OverlayHost::isCoveredShortcut(QObject* receiver) const {
  if (!qobject_cast<QShortcut*>(receiver) && !qobject_cast<QAction*>(receiver)) return false;
  const Overlay* top = topModal();
  if (!top || !top->surface) return false;
  const QWidget* owner = nullptr;
  // Shortcuts and actions are not widgets, so the nearest widget among their ancestors decides
  // where they belong.
  for (QObject* o = receiver->parent(); o && !owner; o = o->parent()) {
    if (o->isWidgetType()) owner = static_cast<QWidget*>(o);
  }
  if (!owner || owner->window() != window()) return false;
  // Covered means outside the front panel, which includes an older dialog lying beneath it.
  return owner != top->surface.data() && !top->surface->isAncestorOf(owner);
}

void OverlayHost::updateShortcutFilter() {
  // Every event of the application passes an application filter, so it is there
  // only while a modal needs it.
  const bool wanted = topModal() != nullptr;
  // Called after every open and close, but acts only when the first modal appears or the last one
  // goes.
  if (wanted == filteringShortcuts_) return;
  filteringShortcuts_ = wanted;
  if (wanted) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

void OverlayHost::applyLook() {
  for (const auto& overlay : overlays_) {
    if (overlay->surface) overlay->surface->applyLook();
  }
  if (snackBars_ && snackBars_->view()) snackBars_->view()->applyLook();
}

void OverlayHost::present(Overlay& overlay) {
  if (overlay.isModal() && window()) {
    // Must be read before the panel is shown and takes the focus itself.
    overlay.previousFocus = window()->focusWidget();
    for (QWidget* w = overlay.previousFocus; w && w != window(); w = w->parentWidget())
      overlay.previousFocusChain.push_back(w);
  }
  if (overlay.scrim) overlay.scrim->show();
  if (overlay.surface) overlay.surface->show();
  // This also shows a hidden host, and a widget gets the keyboard only once its parents are
  // visible, so the focus comes after it.
  relayout();
  if (overlay.isModal() && overlay.surface) overlay.surface->setFocus(Qt::OtherFocusReason);
}

// Only the scrim is scheduled for deletion here. The panel is merely hidden, because its content
// must last until the result is delivered.
void OverlayHost::dismiss(Overlay& overlay) {
  if (overlay.scrim) {
    overlay.scrim->hide();
    overlay.scrim->deleteLater();
  }
  if (overlay.surface) overlay.surface->hide();
}

// Recomputes everything from the current state, so it can be called at any time and repeatedly.
// Bottom space is handed out upwards: persistent sheet, then snack bar, then toasts. `passive`
// collects the areas that take the pointer when no modal is open.
void OverlayHost::relayout() {
  const int w = width();
  const int h = height();
  const int sheetMaxHeight = static_cast<int>(h * kSheetMaxHeightFactor);
  int bottomInset = 0;
  bool modal = false;
  QRegion passive;

  for (const auto& overlay : overlays_) {
    detail::OverlaySurface* surface = overlay->surface;
    if (!surface) continue;
    if (overlay->scrim) overlay->scrim->setGeometry(rect());
    if (overlay->kind == Kind::dialog && overlay->placement) {
      const QSize preferred(surface->sizeHint().width(), preferredHeight(surface, surface->sizeHint().width()));
      surface->setGeometry(overlay->placement(size(), preferred));
    } else if (overlay->kind == Kind::dialog) {
      const int maxWidth = std::max(0, std::min(kDialogMaxWidth, w - 2 * kDialogSideMargin));
      // The window's limit beats the minimum width. In a host 400 wide the limit is 320: a hint of
      // 200 becomes 280, a hint of 500 becomes 320. In a host 300 wide the dialog gets at most
      // 220.
      const int dw = std::min(std::max(surface->sizeHint().width(), kDialogMinWidth), maxWidth);
      const int dh = std::min(preferredHeight(surface, dw), std::max(0, h - 2 * kDialogTopMargin));
      surface->setGeometry((w - dw) / 2, (h - dh) / 2, dw, dh);
    } else {
      const int sw = std::min(w, kSheetMaxWidth);
      const int sh = overlay->fraction ? static_cast<int>(std::lround(h * *overlay->fraction))
                                       : std::min(preferredHeight(surface, sw), sheetMaxHeight);
      // Anchored to the bottom edge; a drag offset pushes the lower part out of the host instead
      // of shrinking the sheet.
      surface->setGeometry((w - sw) / 2, h - sh + qRound(overlay->dragOffset), sw, sh);
      if (overlay->kind == Kind::persistentSheet) {
        bottomInset = sh;
        passive += surface->geometry();
      }
    }
    modal = modal || overlay->isModal();
  }

  int toastBottom = h - bottomInset;
  detail::SnackBarView* snackBar = snackBars_ ? snackBars_->view() : nullptr;
  if (snackBar) {
    const int bw = std::max(0, std::min(w - 2 * kSnackBarMargin, kSnackBarMaxWidth));
    const int bh = preferredHeight(snackBar, bw);
    // With a host 800 high, a persistent sheet of 100 and a bar of 48, the bar's top is at 636 and
    // the lowest toast ends at 612.
    const int y = h - bottomInset - kSnackBarMargin - bh;
    snackBar->setGeometry((w - bw) / 2 + snackBar->dragOffset(), y, bw, bh);
    passive += snackBar->geometry();
    toastBottom = y;
  }

  // Newest lowest, the older ones pushed up above it.
  int y = toastBottom - kToastMargin;
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) {
    detail::ToastView* view = (*it)->view;
    if (!view) continue;
    const int tw = std::min(view->sizeHint().width(), std::max(0, w - 2 * kToastMargin));
    const int th = preferredHeight(view, tw);
    y -= th;
    view->setGeometry((w - tw) / 2, y, tw, th);
    passive += view->geometry();
    y -= kToastSpacing;
  }

  // Bottom to top: the persistent sheet, the snack bar, the modal overlays in the
  // order they opened, the toasts.
  for (const auto& overlay : overlays_) {
    if (!overlay->isModal() && overlay->surface) overlay->surface->raise();
  }
  if (snackBar) snackBar->raise();
  for (const auto& overlay : overlays_) {
    if (!overlay->isModal()) continue;
    if (overlay->scrim) overlay->scrim->raise();
    if (overlay->surface) overlay->surface->raise();
  }
  for (const auto& toast : toasts_) {
    if (toast->view) toast->view->raise();
  }

  // With nothing to show the host hides, since it would otherwise lie over the content and take
  // its clicks.
  if (!modal && passive.isEmpty()) {
    hide();
    return;
  }
  // Outside the shown overlays the pointer reaches the content below.
  if (modal) {
    // A mask left from a passive sheet or toast would cut the scrim and let clicks through to the
    // page.
    clearMask();
  } else {
    setMask(passive);
  }
  // Tests the host's own hidden flag; isVisible() would also be false merely because the window is
  // not shown.
  if (isHidden()) show();
  raise();
}

// Serves two registrations: on the window for the host's whole life, and on the application while
// a modal is open.
bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the shortcut before its receiver sees it.
  if (event->type() == QEvent::Shortcut && filteringShortcuts_ && isCoveredShortcut(watched)) return true;
  if (watched == window_) {
    if (event->type() == QEvent::Resize) {
      setGeometry(window_->rect());
    } else if (event->type() == QEvent::ChildAdded) {
      auto* child = static_cast<QChildEvent*>(event)->child();
      // A sibling added later would cover the overlays; raised once its creation is over.
      if (child != this && child->isWidgetType() && !raisePending_) {
        raisePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              raisePending_ = false;
              raise();
            },
            Qt::QueuedConnection);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayHost::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (Overlay* overlay = topModal()) {
      // Accepted even when the overlay may not be dismissed, so Escape does not travel on to the
      // window behind a modal.
      event->accept();
      if (overlay->options.dismissible) closeOverlay(overlay->id, QVariant());
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

// A window resize arrives here through the geometry set in eventFilter(), so sheets and dialogs
// follow the new size.
void OverlayHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

}  // namespace wendrake
