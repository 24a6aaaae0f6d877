/*
 * Walks a constant table of plugin keys and gives each entry its own registrar from the registry,
 * in table order. An entry's function is either a plugin's own register function or an instance of
 * one of two small templates, which only report a kind as available or not.
 */
#include "host/generated_plugins.h"

#include "host/plugins/network_connectivity_plugin.h"
#include "host/plugins/package_info_plugin.h"
#include "host/plugins/url_launcher_plugin.h"
#include "runtime/channels/plugin_registry.h"

namespace wendrake {
namespace {

// The kind is a template argument, not a parameter, so every instance has the plain signature that
// PluginSlot stores.
template <PluginKind kKind>
void registerUnavailable(PluginRegistrar& registrar) {
  registrar.registerPlugin(kKind, false);
}

// App reaches these stores in process through the runtime (qtkeychain with its
// file fallback, and the SQLite preference store); the plugin only declares them.
template <PluginKind kKind>
void registerInProcess(PluginRegistrar& registrar) {
  registrar.registerPlugin(kKind, true);
}

// Bare pointers keep the table constexpr; the keys are string literals and live as long as the
// program.
struct PluginSlot {
  const char* key;
  void (*registerWith)(PluginRegistrar&);
};

// The order of registration is fixed; keep it when changing a plugin.
constexpr PluginSlot kPlugins[] = {
    {"AppIconBadgePlugin", registerUnavailable<PluginKind::appIconBadge>},
    {"AudioSessionPlugin", registerUnavailable<PluginKind::audioSessionConfiguration>},
    {"NetworkConnectivityPlugin", registerNetworkConnectivityPlugin},
    {"FilePickerPlugin", registerUnavailable<PluginKind::filePicker>},
    {"SecureStorePlugin", registerInProcess<PluginKind::secureCredentialStore>},
    {"WebRtcPlugin", registerUnavailable<PluginKind::webRtcPeerConnections>},
    {"GeolocationPlugin", registerUnavailable<PluginKind::coarseGeolocation>},
    {"AudioPlayerPlugin", registerUnavailable<PluginKind::streamingAudioPlayer>},
    {"BiometricPlugin", registerUnavailable<PluginKind::biometricConfirmation>},
    {"PackageInfoPlugin", registerPackageInfoPlugin},
    {"MicrophonePlugin", registerUnavailable<PluginKind::microphoneRecording>},
    {"SharePlugin", registerUnavailable<PluginKind::shareSheet>},
    {"PreferencesPlugin", registerInProcess<PluginKind::preferenceStore>},
    {"UrlLauncherPlugin", registerUrlLauncherPlugin},
    {"VideoPlayerPlugin", registerUnavailable<PluginKind::videoPlayer>},
    {"WakeLockPlugin", registerUnavailable<PluginKind::screenWakeLock>},
    {"WebViewPlugin", registerUnavailable<PluginKind::webView>},
};

}  // namespace

// A plugin missing from the table is never registered, not even as unavailable.
void registerGeneratedPlugins(PluginRegistry& registry) {
  for (const PluginSlot& slot : kPlugins) slot.registerWith(registry.registrarFor(QString::fromLatin1(slot.key)));
}

}  // namespace wendrake
