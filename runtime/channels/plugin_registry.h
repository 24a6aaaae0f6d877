#pragma once
// The native plugins that the host registers for App. Each plugin asks for a
// registrar under its own key, answers its method channels on the registrar's
// messenger and records which kind it serves and whether it works here. App
// checks isAvailable() and leaves a feature off when its plugin is missing.

#include <array>
#include <memory>
#include <vector>

#include <QString>

namespace wendrake {

class Messenger;

// In the order the host registers them.
enum class PluginKind {
  appIconBadge,
  audioSessionConfiguration,
  networkConnectivity,
  filePicker,
  secureCredentialStore,
  webRtcPeerConnections,
  coarseGeolocation,
  streamingAudioPlayer,
  biometricConfirmation,
  packageInfo,
  microphoneRecording,
  shareSheet,
  preferenceStore,
  urlLauncher,
  videoPlayer,
  screenWakeLock,
  webView,
};

inline constexpr std::array<PluginKind, 17> kPluginRegistrationOrder = {
    PluginKind::appIconBadge,          PluginKind::audioSessionConfiguration,
    PluginKind::networkConnectivity,   PluginKind::filePicker,
    PluginKind::secureCredentialStore, PluginKind::webRtcPeerConnections,
    PluginKind::coarseGeolocation,     PluginKind::streamingAudioPlayer,
    PluginKind::biometricConfirmation, PluginKind::packageInfo,
    PluginKind::microphoneRecording,   PluginKind::shareSheet,
    PluginKind::preferenceStore,       PluginKind::urlLauncher,
    PluginKind::videoPlayer,           PluginKind::screenWakeLock,
    PluginKind::webView,
};

// snake_case name of a kind ("url_launcher"), for logs and channel names.
QString pluginKindName(PluginKind kind);
// The method channel on which the plugin of `kind` answers App, when it has one.
QString pluginChannel(PluginKind kind);

struct PluginEntry {
  QString key;
  PluginKind kind;
  bool available = false;
  bool operator==(const PluginEntry&) const = default;
};

class PluginRegistry;

class PluginRegistrar {
 public:
  const QString& key() const { return key_; }
  Messenger& messenger() const { return *messenger_; }

  // Records the plugin under this registrar's key; a repeated call replaces the
  // entry's kind and availability but keeps its place.
  void registerPlugin(PluginKind kind, bool available);

 private:
  friend class PluginRegistry;
  PluginRegistrar(PluginRegistry* registry, QString key, Messenger* messenger)
      : registry_(registry), key_(std::move(key)), messenger_(messenger) {}

  PluginRegistry* registry_;
  QString key_;
  Messenger* messenger_;
};

class PluginRegistry {
 public:
  // `messenger` must outlive the registry.
  explicit PluginRegistry(Messenger& messenger);
  ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // The registrar of `key`; the same one when asked again. Owned by the registry.
  PluginRegistrar& registrarFor(const QString& key);

  // In registration order.
  const std::vector<PluginEntry>& entries() const { return entries_; }
  // True when some registered plugin of `kind` works here.
  bool isAvailable(PluginKind kind) const;

 private:
  friend class PluginRegistrar;
  void record(const QString& key, PluginKind kind, bool available);

  Messenger* messenger_;
  std::vector<std::unique_ptr<PluginRegistrar>> registrars_;
  std::vector<PluginEntry> entries_;
};

}  // namespace wendrake
