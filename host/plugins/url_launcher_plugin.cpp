/*
 * Handles both calls in one coroutine: canLaunch stops after the address check, while launch goes
 * on to open the address. The check is of form only and does not ask whether the desktop has a
 * handler.
 */
#include "host/plugins/url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"

namespace wendrake {
namespace {

QUrl launchable(const QString& address) {
  QUrl url(address, QUrl::StrictMode);
  // A relative address can be valid without a scheme; it becomes the empty URL that the caller
  // tests for.
  return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}

QCoro::Task<MethodResult> answerUrlLauncher(MethodCall call) {
  const bool canLaunch = call.method == QLatin1String("canLaunch");
  if (!canLaunch && call.method != QLatin1String("launch")) co_return MethodResult::notImplemented();
  const QString* address = call.arguments.string();
  if (!address) co_return MethodResult::failure(QStringLiteral("bad_arguments"), QStringLiteral("a URL string is required"));
  const QUrl url = launchable(*address);
  // For launch, an unusable address answers false rather than an error.
  if (canLaunch || url.isEmpty()) co_return MethodResult::success(!url.isEmpty());
  co_return MethodResult::success(QDesktopServices::openUrl(url));
}

}  // namespace

void registerUrlLauncherPlugin(PluginRegistrar& registrar) {
  registrar.messenger().setMethodHandler(pluginChannel(PluginKind::urlLauncher), answerUrlLauncher);
  registrar.registerPlugin(PluginKind::urlLauncher, true);
}

}  // namespace wendrake
