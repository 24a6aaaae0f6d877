#include "runtime/clock/clock.h"

#include <unordered_map>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimerEvent>

#include "runtime/async/microtask.h"

namespace wendrake {
namespace {

// One QObject owns every system timer, so a callback may cancel or replace its
// own timer without deleting a QObject inside its signal.
class SystemTimerHost : public QObject {
 public:
  int add(Millis delay, std::function<void()> fire) {
    const int id = startTimer(delay, Qt::PreciseTimer);
    if (id != 0) calls_.emplace(id, std::move(fire));
    return id;
  }
  void remove(int id) {
    if (calls_.erase(id) > 0) killTimer(id);
  }
  bool contains(int id) const { return calls_.count(id) > 0; }

 protected:
  void timerEvent(QTimerEvent* event) override {
    const int id = event->timerId();
    auto it = calls_.find(id);
    killTimer(id);
    if (it == calls_.end()) return;
    auto fire = std::move(it->second);
    calls_.erase(it);
    runGuarded(fire, "timer");
  }

 private:
  std::unordered_map<int, std::function<void()>> calls_;
};

SystemTimerHost& timerHost() {
  static auto* host = new SystemTimerHost;  // lives for the process
  return *host;
}

class SystemCall final : public ScheduledCall {
 public:
  explicit SystemCall(int id) : id_(id) {}
  ~SystemCall() override {
    if (id_ != 0) timerHost().remove(id_);
  }
  bool pending() const override { return id_ != 0 && timerHost().contains(id_); }

 private:
  int id_;
};

class SystemClock final : public Clock {
 public:
  SystemClock() { elapsed_.start(); }
  qint64 wallMillis() const override { return QDateTime::currentMSecsSinceEpoch(); }
  Millis monotonic() const override { return Millis(elapsed_.elapsed()); }
  std::unique_ptr<ScheduledCall> schedule(Millis delay, std::function<void()> fire) override {
    if (delay < Millis(0)) delay = Millis(0);
    return std::make_unique<SystemCall>(timerHost().add(delay, std::move(fire)));
  }

 private:
  QElapsedTimer elapsed_;
};

Clock*& installed() {
  static Clock* clock = nullptr;
  return clock;
}

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Clock& Clock::current() {
  Clock* clock = installed();
  return clock ? *clock : system();
}

Clock* Clock::install(Clock* clock) {
  Clock* previous = installed();
  installed() = clock;
  return previous;
}

}  // namespace wendrake
