#pragma once
// The layer over a window's content where modal and persistent bottom sheets,
// dialogs, snack bars and toasts appear. It follows its window's size and stays on
// top of its siblings; where nothing is shown, pointer events pass to the content
// below. While a modal sheet or dialog is open the keyboard stays inside it: Tab and
// Backtab go round its fields, focus that lands on the page below is taken back, and
// the page's shortcuts do not fire. Overlays appear and leave at once; showing and
// removing each go through one place, where a transition can be put in. Dialogs,
// sheets and snack bars are drawn with the overlay look in force (overlay_look.h).

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/async/completer.h"
#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {

struct SheetOptions {
  // A tap on the scrim or Escape closes it with an empty result.
  bool dismissible = true;
  // Dragging it down past a third of its height, or flinging it down, closes it
  // with an empty result.
  bool draggable = true;
  // Fractions of the window's height. With initialHeight set the sheet opens at that
  // height whatever its content asks for, and a drag resizes it between minHeight
  // and maxHeight (unset: the initial height); dragged below the minimum it follows
  // the pointer down and closes as any sheet does.
  std::optional<double> initialHeight;
  std::optional<double> minHeight;
  std::optional<double> maxHeight;
  // The content draws its own surface: the panel behind it paints nothing.
  bool noBackground = false;
};

inline constexpr Millis kToastDuration{2000};

// Where a placed dialog sits: its rectangle in the host, from the host's size and the
// content's preferred size. Asked again whenever the host lays out.
using DialogPlacement = std::function<QRect(const QSize& host, const QSize& preferred)>;

// A persistent bottom sheet that is open, or was.
class BottomSheetHandle {
 public:
  BottomSheetHandle() = default;
  // Nothing once it is closed.
  void close() const;
  bool isOpen() const { return host_ && !closed_.isCompleted(); }
  // Completes when the sheet closes, however that happens.
  Future<void> closed() const { return closed_; }

 private:
  friend class OverlayHost;
  BottomSheetHandle(OverlayHost* host, quint64 id, Future<void> closed);
  QPointer<OverlayHost> host_;
  quint64 id_ = 0;
  Future<void> closed_;
};

class OverlayHost : public QWidget {
  Q_OBJECT

 public:
  // Becomes a child of `window`, covering all of it.
  explicit OverlayHost(QWidget* window);
  ~OverlayHost() override;

  // The host of `widget`'s window: the nearest one that is `widget`, an ancestor, or
  // a direct child of an ancestor. Null when there is none.
  static OverlayHost* of(const QWidget* widget);
  // Closes the sheet or dialog that holds `inside` with `result` (a persistent
  // sheet drops the result). False when `inside` is in none that is open.
  static bool close(QWidget* inside, QVariant result = {});

  // The host takes ownership of `content` in each of these; it is deleted once the
  // overlay has closed and its result was delivered. Every overlay also closes
  // with an empty result when its content is destroyed by someone else.

  // A sheet at the bottom over a scrim; the content below is not reachable.
  Future<QVariant> showModalBottomSheet(QWidget* content, SheetOptions options = {});
  // A sheet at the bottom without a scrim; it replaces one already open.
  BottomSheetHandle showBottomSheet(QWidget* content);
  // A dialog centred over a scrim; when dismissible, a scrim tap or Escape closes it empty.
  Future<QVariant> showDialog(QWidget* content, bool dismissible = true);
  // A dialog over a scrim at the rectangle `place` answers (a menu by its button);
  // the content draws its own surface.
  Future<QVariant> showPlacedDialog(QWidget* content, DialogPlacement place, bool dismissible = true);

  // A short message; several may show at once, stacked, the newest lowest.
  void showToast(const QString& text, Millis duration = kToastDuration);

  SnackBarMessenger& snackBars() { return *snackBars_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class SnackBarMessenger;
  friend class BottomSheetHandle;
  enum class Kind { modalSheet, dialog, persistentSheet };
  struct Overlay;
  struct Toast;

  Overlay& open(QWidget* content, Kind kind, SheetOptions options);
  Overlay* find(quint64 id) const;
  Overlay* topModal() const;
  bool closeOverlay(quint64 id, QVariant result);
  void contentDestroyed(quint64 id);
  void dragged(quint64 id, qreal dy);
  void dragEnded(quint64 id, qreal dy, qreal velocity);
  void removeToast(const Toast* toast);
  // Takes focus back into the topmost modal when it lands anywhere else in the window.
  void keepFocusInModal(QWidget* old, QWidget* now);
  // Whether a shortcut event for `receiver` belongs to the page under a modal.
  bool isCoveredShortcut(QObject* receiver) const;
  void updateShortcutFilter();
  void applyLook();

  // Where each overlay sits, their stacking, and which pointer events the host takes.
  void relayout();
  // The two places an overlay starts and stops being visible.
  void present(Overlay& overlay);
  void dismiss(Overlay& overlay);

  QPointer<QWidget> window_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  std::vector<std::unique_ptr<Toast>> toasts_;
  std::unique_ptr<SnackBarMessenger> snackBars_;
  quint64 nextId_ = 0;
  bool raisePending_ = false;
  bool pullingFocus_ = false;
  bool filteringShortcuts_ = false;
  Subscription lookChanges_;
};

}  // namespace wendrake
