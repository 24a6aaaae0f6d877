#pragma once
// Helpers of the hub work client's tests: a task's value or the text it raised, and
// a signed-in client over the test hub with its work routes.

#include <gtest/gtest.h>

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/work_resume/work_resume_transport.h"
#include "tests/app/services/hub/hub_periphery_fixture.h"
#include "tests/peers/hub_work_routes.h"
#include "tests/support/test_support.h"

namespace wendrake::testing {

template <class T>
struct Caught {
  std::optional<T> value;
  std::optional<QString> error;  // the printable text of what it raised
};

// Runs the task on its own and keeps its value or its failure.
template <class T>
std::shared_ptr<std::optional<Caught<T>>> capture(QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<Caught<T>>>();
  spawn(
      [](QCoro::Task<T> t, std::shared_ptr<std::optional<Caught<T>>> o) -> QCoro::Task<void> {
        Caught<T> caught;
        try {
          caught.value.emplace(co_await std::move(t));
        } catch (const std::exception& e) {
          caught.error = workFailureText(e);
        }
        o->emplace(std::move(caught));
      }(std::move(task), out),
      "work test task");
  return out;
}

// A signed-in client whose hub is the test hub with its work routes.
class WorkClientTest : public HubPeripheryTest {
 protected:
  template <class T>
  Caught<T> await(QCoro::Task<T> task, int timeoutMs = 5000) {
    auto out = capture(std::move(task));
    EXPECT_TRUE(settle([&] { return out->has_value(); }, timeoutMs));
    return out->has_value() ? std::move(**out) : Caught<T>{};
  }

  std::vector<peers::HubRequest> requestsTo(const QString& path) const { return hub.requestsTo(path); }

  peers::HubWorkRoutes work{hub};
};

}  // namespace wendrake::testing
