#include "tests/peers/hub_device_commands.h"

#include "tests/peers/test_hub.h"
#include "tests/peers/test_hub_requests.h"

namespace wendrake::peers {

HubDeviceCommands::HubDeviceCommands(TestHub& hub) : hub_(hub) {
  hub_.onMessage(QStringLiteral("device_command_result"), [this](const HubWsMessage& message) {
    if (!message.json) return std::vector<Json>{};
    const QString id = json::readQString(*message.json, "request_id").value_or(QString());
    const Json* result = json::member(*message.json, "result");
    results_.push_back(Result{id, result ? *result : Json(nullptr)});
    if (auto it = waiting_.find(id); it != waiting_.end()) {
      Answer answer = std::move(it->second);
      waiting_.erase(it);
      if (answer) answer(results_.back().result);
    }
    return std::vector<Json>{};
  });
}

HubDeviceCommands::~HubDeviceCommands() {
  // Results that arrive later are only recorded by the hub.
  hub_.onMessage(QStringLiteral("device_command_result"), [](const HubWsMessage&) { return std::vector<Json>{}; });
}

QString HubDeviceCommands::send(const QString& command, const Json& args, Answer answer) {
  const int connection = hub_.lastOpenConnection();
  if (connection == 0) return {};
  const QString id = QStringLiteral("dc-%1").arg(++serial_);
  if (answer) waiting_[id] = std::move(answer);
  hub_.push(connection, deviceCommandFrame(id, command, args));
  return id;
}

const Json* HubDeviceCommands::resultOf(const QString& requestId) const {
  for (auto it = results_.rbegin(); it != results_.rend(); ++it)
    if (it->requestId == requestId) return &it->result;
  return nullptr;
}

}  // namespace wendrake::peers
