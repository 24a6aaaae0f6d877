#pragma once
// A connectivity port that tests drive: change() reports a new network class.

#include "asr_client/src/ports/connectivity_port.h"

namespace wendrake::asr::testing {

class FakeConnectivityPort final : public ConnectivityPort {
 public:
  NetworkClass current() override { return current_; }
  Stream<NetworkClass>& changes() override { return changes_; }
  void change(NetworkClass next) {
    current_ = next;
    changes_.add(next);
  }

 private:
  NetworkClass current_ = NetworkClass::unknown;
  Stream<NetworkClass> changes_;
};

}  // namespace wendrake::asr::testing
