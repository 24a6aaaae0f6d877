#pragma once
// What the device check tests share: running a command past the remote gates, with
// a thrown failure kept as {"thrown": its text}, and driving a fake clock in short
// steps while loopback I/O runs, so that waits on the runtime clock pass without
// any real sleeping and measured gaps stay close to the waits asked for.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <QStringList>

#include "app/services/device_control/device_command_runner.h"
#include "app/services/device_control/device_command_runner_access.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

inline Outcome<Json> startCommand(DeviceCommandRunner& runner, Json args) {
  auto out = std::make_shared<std::optional<Json>>();
  spawn([](QCoro::Task<Json> task, Outcome<Json> o) -> QCoro::Task<void> {
    try {
      o->emplace(co_await std::move(task));
    } catch (const std::exception& e) {
      o->emplace(Json{{"thrown", e.what()}});
    }
  }(DeviceCommandRunnerAccess::handleCommand(runner, std::move(args)), out),
        "device check");
  return out;
}

// Real I/O for a moment, then the fake clock to its next due timer, at most `step`
// ahead, until `done` holds or `limit` of fake time has passed.
inline bool driveClock(FakeClock& clock, const std::function<bool()>& done, Millis limit = Millis(180000),
                       Millis step = Millis(10)) {
  const Millis until = clock.monotonic() + limit;
  while (!done()) {
    if (clock.monotonic() >= until) return false;
    if (waitFor(done, 2)) return true;
    const std::optional<Millis> due = clock.nextDue();
    clock.advance(std::clamp(due.value_or(step), Millis(1), step));
  }
  return true;
}

// The keys of an answer in their order, joined by ",".
inline QString keysOf(const Json& map) {
  QStringList keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys << QString::fromStdString(it.key());
  return keys.join(u',');
}

inline Json runCommand(FakeClock& clock, DeviceCommandRunner& runner, Json args, Millis limit = Millis(180000)) {
  Outcome<Json> out = startCommand(runner, std::move(args));
  (void)driveClock(clock, [&] { return out->has_value(); }, limit);
  return out->value_or(Json{{"pending", true}});
}

}  // namespace wendrake::testing
