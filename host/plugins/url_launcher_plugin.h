#pragma once
// URL launching on pluginChannel(PluginKind::urlLauncher), each with the address
// as a string argument: "canLaunch" answers whether it is a complete URL with a
// scheme; "launch" opens it with the desktop's handler and answers whether that
// worked. Other arguments answer the error "bad_arguments".

namespace wendrake {

class PluginRegistrar;

void registerUrlLauncherPlugin(PluginRegistrar& registrar);

}  // namespace wendrake
