#pragma once
// The glasses companion for the whole run (keepAlive): it follows the assistant's
// conversation, the setting "settings_rokid_glasses_enabled" (with an immediate
// call) and the fleet's attention items (with an immediate call).
//
//   container.read(rokidCompanionProvider)->connect();             // QCoro::Task<void>
//   Json d = co_await container.read(rokidCompanionProvider)->getDiagnostics();
//   QString line = RokidCompanionService::summarizeDiagnostics(d);  // also callable on the pointer

#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class RokidCompanionService;

extern Provider<std::shared_ptr<RokidCompanionService>> rokidCompanionProvider;

}  // namespace wendrake
