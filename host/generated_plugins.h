#pragma once
// Registers every native plugin with `registry`, one registrar per plugin, in
// the fixed order of PluginKind. Kinds this platform cannot serve are
// registered as unavailable, so App leaves those features off.

namespace wendrake {

class PluginRegistry;

void registerGeneratedPlugins(PluginRegistry& registry);

}  // namespace wendrake
