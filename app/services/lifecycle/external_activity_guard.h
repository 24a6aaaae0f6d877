#pragma once
// Whether an external activity (a native file picker) is in flight, so that a back
// action does not close the screen underneath it.

#include <functional>

#include <qcoro/qcorotask.h>

namespace wendrake {

class ExternalActivityGuard {
 public:
  static bool isActive() { return count() > 0; }
  static int count();

  // Runs `action` counted as one external activity; its result or failure passes on.
  template <class T>
  static QCoro::Task<T> run(std::function<QCoro::Task<T>()> action) {
    enter();
    struct Leave {
      ~Leave() { ExternalActivityGuard::leave(); }
    } leave;
    co_return co_await action();
  }

  static void enter();
  // Never below 0.
  static void leave();
};

}  // namespace wendrake
