#pragma once
// Package and version information on pluginChannel(PluginKind::packageInfo):
// "getAll" answers {"appName", "packageName", "version"} from the application object.

namespace wendrake {

class PluginRegistrar;

void registerPackageInfoPlugin(PluginRegistrar& registrar);

}  // namespace wendrake
