#pragma once
// A location platform for tests: answers are set per call kind, and the current
// position can be held back until the test releases it.

#include <deque>
#include <optional>

#include "app/services/localization/location_platform.h"
#include "runtime/async/completer.h"
#include "runtime/clock/clock.h"

namespace wendrake::testing {

class FakeLocationPlatform final : public LocationPlatform {
 public:
  using PositionAnswer = LocationResult<std::optional<GeoPosition>>;

  LocationResult<bool> enabled = true;
  LocationResult<LocationPermission> permission = LocationPermission::whileInUse;
  LocationResult<LocationPermission> afterRequest = LocationPermission::whileInUse;
  PositionAnswer current = std::optional<GeoPosition>();
  PositionAnswer lastKnown = std::optional<GeoPosition>();
  // While set, currentPosition waits for release().
  bool holdCurrent = false;

  int currentCalls = 0;
  int requestCalls = 0;

  void release() {
    auto waiting = std::move(held_);
    held_.clear();
    for (auto& c : waiting) c.complete(current);
  }

  QCoro::Task<LocationResult<bool>> servicesEnabled() override { co_return enabled; }
  QCoro::Task<LocationResult<LocationPermission>> checkPermission() override { co_return permission; }
  QCoro::Task<LocationResult<LocationPermission>> requestPermission() override {
    ++requestCalls;
    co_return afterRequest;
  }
  QCoro::Task<PositionAnswer> currentPosition(Millis) override {
    ++currentCalls;
    if (!holdCurrent) co_return current;
    Completer<PositionAnswer> answer;
    held_.push_back(answer);
    co_return co_await answer.future();
  }
  QCoro::Task<PositionAnswer> lastKnownPosition() override { co_return lastKnown; }

 private:
  std::deque<Completer<PositionAnswer>> held_;
};

}  // namespace wendrake::testing
