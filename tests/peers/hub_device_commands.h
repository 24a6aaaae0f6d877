#pragma once
// Device commands from the test hub to a signed-in client: each is pushed as
// "device_command" with a fresh request id, and every "device_command_result" the
// client sends back is recorded and handed to the command's waiter, if any.

#include <functional>
#include <map>
#include <vector>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake::peers {

class TestHub;

class HubDeviceCommands {
 public:
  // Takes the hub's "device_command_result" messages for as long as it lives.
  explicit HubDeviceCommands(TestHub& hub);
  ~HubDeviceCommands();
  HubDeviceCommands(const HubDeviceCommands&) = delete;
  HubDeviceCommands& operator=(const HubDeviceCommands&) = delete;

  using Answer = std::function<void(const Json& result)>;
  // Pushes the command to the newest open client connection (none: returns an empty
  // id and calls nothing). `answer` gets the result map once it arrives.
  QString send(const QString& command, const Json& args = Json::object(), Answer answer = {});
  // Stops waiting for `requestId`; its result is still recorded.
  void forget(const QString& requestId) { waiting_.erase(requestId); }

  struct Result {
    QString requestId;
    Json result;
  };
  // Every result received, oldest first.
  const std::vector<Result>& results() const { return results_; }
  // The result of `requestId`, or null.
  const Json* resultOf(const QString& requestId) const;

 private:
  TestHub& hub_;
  quint64 serial_ = 0;
  std::map<QString, Answer> waiting_;
  std::vector<Result> results_;
};

}  // namespace wendrake::peers
