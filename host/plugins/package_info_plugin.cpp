/*
 * Answers getAll from the application object at each call, so a name or version set later shows up
 * in the next answer; the handler keeps no state.
 */
#include "host/plugins/package_info_plugin.h"

#include <QCoreApplication>

#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"

namespace wendrake {
namespace {

// Fixed here, unlike the name and version, which come from the application object.
constexpr char kPackageName[] = "io.vornix.wendrake";

QCoro::Task<MethodResult> answerPackageInfo(MethodCall call) {
  if (call.method != QLatin1String("getAll")) co_return MethodResult::notImplemented();
  co_return MethodResult::success(ChannelValue::Map{
      {"appName", QCoreApplication::applicationName()},
      {"packageName", kPackageName},
      {"version", QCoreApplication::applicationVersion()},
  });
}

}  // namespace

void registerPackageInfoPlugin(PluginRegistrar& registrar) {
  registrar.messenger().setMethodHandler(pluginChannel(PluginKind::packageInfo), answerPackageInfo);
  registrar.registerPlugin(PluginKind::packageInfo, true);
}

}  // namespace wendrake
