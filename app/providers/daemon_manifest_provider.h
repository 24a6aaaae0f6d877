#pragma once
// The build number of the newest daemon the hub distributes; none when the hub
// does not say.

#include <optional>

#include <QtGlobal>

#include "runtime/json/json.h"
#include "runtime/providers/async_notifier.h"

namespace wendrake {

// "payload.build" of a manifest body, truncated; none for any other shape.
std::optional<qint64> latestDaemonBuildFrom(const QByteArray& body);

// Auto-dispose; recomputed when the hub address changes.
extern NotifierProvider<AsyncNotifier<std::optional<qint64>>> latestDaemonBuildProvider;

}  // namespace wendrake
