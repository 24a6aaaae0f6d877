#pragma once
// The two application-wide pane connection registries: the wall's and the canvas's.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class PaneConnectionRegistry;

// The daemon shared secret of the deployment (none unless configured); tests override it.
extern Provider<std::optional<QString>> daemonSharedSecretProvider;
// Each made on first read and cleared when disposed.
extern Provider<std::shared_ptr<PaneConnectionRegistry>> paneConnectionRegistryProvider;
extern Provider<std::shared_ptr<PaneConnectionRegistry>> canvasPaneRegistryProvider;

}  // namespace wendrake
