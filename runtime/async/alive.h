#pragma once
// An owner's liveness as a token that outlives it. A member coroutine checks its
// token after each co_await before touching the object.

#include <memory>

namespace wendrake {

class AliveToken {
 public:
  AliveToken() = default;
  explicit AliveToken(std::weak_ptr<const bool> flag) : flag_(std::move(flag)) {}
  bool alive() const { return !flag_.expired(); }
  explicit operator bool() const { return alive(); }

 private:
  std::weak_ptr<const bool> flag_;
};

class AliveFlag {
 public:
  AliveFlag() : flag_(std::make_shared<const bool>(true)) {}
  AliveFlag(const AliveFlag&) = delete;
  AliveFlag& operator=(const AliveFlag&) = delete;
  AliveToken token() const { return AliveToken(flag_); }

 private:
  std::shared_ptr<const bool> flag_;
};

}  // namespace wendrake
