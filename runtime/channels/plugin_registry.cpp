/*
 * Keeps the record of which plugins registered and whether they work, and derives their channel
 * names. A plugin gets a registrar for its key, and registerPlugin() on it writes through to the
 * registry's entries, which isAvailable() then searches. Asking for a registrar alone records
 * nothing.
 */
#include "runtime/channels/plugin_registry.h"

#include <algorithm>

namespace wendrake {

// These names also end the channel names built by pluginChannel(), so changing one moves that
// plugin's channel: urlLauncher answers on the channel ending in "plugins/url_launcher".
QString pluginKindName(PluginKind kind) {
  switch (kind) {
    case PluginKind::appIconBadge: return QStringLiteral("app_icon_badge");
    case PluginKind::audioSessionConfiguration: return QStringLiteral("audio_session");
    case PluginKind::networkConnectivity: return QStringLiteral("network_connectivity");
    case PluginKind::filePicker: return QStringLiteral("file_picker");
    case PluginKind::secureCredentialStore: return QStringLiteral("secure_store");
    case PluginKind::webRtcPeerConnections: return QStringLiteral("webrtc");
    case PluginKind::coarseGeolocation: return QStringLiteral("geolocation");
    case PluginKind::streamingAudioPlayer: return QStringLiteral("audio_player");
    case PluginKind::biometricConfirmation: return QStringLiteral("biometric");
    case PluginKind::packageInfo: return QStringLiteral("package_info");
    case PluginKind::microphoneRecording: return QStringLiteral("microphone");
    case PluginKind::shareSheet: return QStringLiteral("share");
    case PluginKind::preferenceStore: return QStringLiteral("preferences");
    case PluginKind::urlLauncher: return QStringLiteral("url_launcher");
    case PluginKind::videoPlayer: return QStringLiteral("video_player");
    case PluginKind::screenWakeLock: return QStringLiteral("wake_lock");
    case PluginKind::webView: return QStringLiteral("web_view");
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return QStringLiteral("unknown");
}

QString pluginChannel(PluginKind kind) {
  return QStringLiteral("io.vornix.wendrake/plugins/") + pluginKindName(kind);
}

void PluginRegistrar::registerPlugin(PluginKind kind, bool available) {
  registry_->record(key_, kind, available);
}

PluginRegistry::PluginRegistry(Messenger& messenger) : messenger_(&messenger) {}

PluginRegistry::~PluginRegistry() = default;

PluginRegistrar& PluginRegistry::registrarFor(const QString& key) {
  for (auto& registrar : registrars_) {
    if (registrar->key() == key) return *registrar;
  }
  // Each registrar has its own allocation, so references handed out earlier stay valid when the
  // vector grows. Plain new is used because the constructor is private and make_unique could not
  // reach it.
  registrars_.push_back(std::unique_ptr<PluginRegistrar>(new PluginRegistrar(this, key, messenger_)));
  return *registrars_.back();
}

// Several keys may record the same kind; one available entry is enough, and a kind never recorded
// counts as unavailable.
bool PluginRegistry::isAvailable(PluginKind kind) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [kind](const PluginEntry& e) { return e.kind == kind && e.available; });
}

// Holds one entry per key. If a key records filePicker as available and then shareSheet as
// unavailable, its single entry becomes shareSheet, and filePicker is no longer available through
// that key.
void PluginRegistry::record(const QString& key, PluginKind kind, bool available) {
  for (auto& entry : entries_) {
    if (entry.key == key) {
      entry.kind = kind;
      entry.available = available;
      return;
    }
  }
  entries_.push_back(PluginEntry{key, kind, available});
}

}  // namespace wendrake
