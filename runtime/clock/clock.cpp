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
// own timer without deleting a QObject inside its signal. Calls are keyed by a
// counter of the host's own, never by Qt's timer id: Qt reuses a freed id at
// once, and a stale handle must never cancel the timer that took its id.
class SystemTimerHost : public QObject {
 public:
  quint64 add(Millis delay, std::function<void()> fire) {
    const int timerId = startTimer(delay, Qt::PreciseTimer);
    if (timerId == 0) return 0;
    const quint64 key = ++lastKey_;
    calls_.emplace(key, Entry{timerId, std::move(fire)});
    keyOfTimer_[timerId] = key;
    return key;
  }
  void remove(quint64 key) {
    auto it = calls_.find(key);
    if (it == calls_.end()) return;
    killTimer(it->second.timerId);
    keyOfTimer_.erase(it->second.timerId);
    calls_.erase(it);
  }
  bool contains(quint64 key) const { return calls_.count(key) > 0; }

 protected:
  void timerEvent(QTimerEvent* event) override {
    const int timerId = event->timerId();
    killTimer(timerId);
    auto k = keyOfTimer_.find(timerId);
    if (k == keyOfTimer_.end()) return;
    const quint64 key = k->second;
    keyOfTimer_.erase(k);
    auto it = calls_.find(key);
    if (it == calls_.end()) return;
    auto fire = std::move(it->second.fire);
    calls_.erase(it);
    runGuarded(fire, "timer");
  }

 private:
  struct Entry {
    int timerId;
    std::function<void()> fire;
  };
  quint64 lastKey_ = 0;
  std::unordered_map<quint64, Entry> calls_;
  std::unordered_map<int, quint64> keyOfTimer_;
};

SystemTimerHost& timerHost() {
  static auto* host = new SystemTimerHost;  // lives for the process
  return *host;
}

class SystemCall final : public ScheduledCall {
 public:
  explicit SystemCall(quint64 key) : key_(key) {}
  ~SystemCall() override {
    if (key_ != 0) timerHost().remove(key_);
  }
  bool pending() const override { return key_ != 0 && timerHost().contains(key_); }

 private:
  quint64 key_;
};

class SystemClock final : public Clock {
 public:
  SystemClock() { elapsed_.start(); }
  qint64 wallMillis() const override { return QDateTime::currentMSecsSinceEpoch(); }
  qint64 wallMicros() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  Millis monotonic() const override { return Millis(elapsed_.elapsed()); }
  std::unique_ptr<ScheduledCall> schedule(Millis delay, std::function<void()> fire) override {
    if (delay < Millis(0)) delay = Millis(0);
    return std::make_unique<SystemCall>(timerHost().add(delay, std::move(fire)));
  }

 private:
  QElapsedTimer elapsed_;
};

Clock*& installedClock() {
  static Clock* clock = nullptr;
  return clock;
}

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

Clock& Clock::current() {
  Clock* clock = installedClock();
  return clock ? *clock : system();
}

Clock* Clock::install(Clock* clock) {
  Clock* previous = installedClock();
  installedClock() = clock;
  return previous;
}

}  // namespace wendrake
