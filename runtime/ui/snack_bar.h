#pragma once
// Brief messages at the bottom of the window, one at a time: the rest wait in the
// order they were shown. Each one's future tells why it closed. Durations run on
// the runtime clock.

#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

class OverlayHost;
namespace detail {
class SnackBarView;
}

enum class SnackBarClosedReason {
  timeout,    // its duration ran out
  action,     // its action was pressed
  hidden,     // hideCurrent()
  dismissed,  // swiped away
  removed,    // clear(), or its host went away
};

inline constexpr Millis kSnackBarDuration{4000};

struct SnackBar {
  QString text;
  Millis duration = kSnackBarDuration;
  // No button without a label.
  QString actionLabel;
  std::function<void()> action;
  // The error form: the standard red background.
  bool isError = false;
};

inline constexpr unsigned kSnackBarErrorColor = 0xFFF44336;

class SnackBarMessenger {
 public:
  ~SnackBarMessenger();
  SnackBarMessenger(const SnackBarMessenger&) = delete;
  SnackBarMessenger& operator=(const SnackBarMessenger&) = delete;

  Future<SnackBarClosedReason> show(SnackBar bar);
  // Closes the one on screen; the next in line shows.
  void hideCurrent();
  // Closes the one on screen and drops those waiting.
  void clear();
  // The one on screen, or null; valid until it closes.
  const SnackBar* current() const;
  int queued() const { return static_cast<int>(waiting_.size()); }

 private:
  friend class OverlayHost;
  explicit SnackBarMessenger(OverlayHost* host);
  detail::SnackBarView* view() const;

  struct Pending {
    SnackBar bar;
    Completer<SnackBarClosedReason> done;
  };
  void showNext();
  void finish(SnackBarClosedReason reason);

  OverlayHost* host_;
  std::deque<Pending> waiting_;
  std::optional<Pending> current_;
  QPointer<detail::SnackBarView> view_;
  Timer timer_;
};

}  // namespace wendrake
