#pragma once
// Shared by the plugin and extension tests.

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace wendrake::testing {

// Runs the task to its end, processing real events for up to `timeoutMs`: what it
// gave, or a default value (and a failed expectation) when it did not finish.
template <class T>
T finish(QCoro::Task<T> task, int timeoutMs = 5000) {
  Outcome<T> out = start(std::move(task));
  const bool done = waitFor([&] { return out->has_value(); }, timeoutMs);
  EXPECT_TRUE(done) << "the task did not finish";
  return done ? std::move(**out) : T{};
}

}  // namespace wendrake::testing
