#pragma once
// Which catalog plugins that reported for the shown project still need introducing,
// and the record on the account that the user has seen them. A plugin is introduced
// at most once per run; the hub's acknowledgement time keeps it quiet after a restart.

#include <functional>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/services/auth/auth_state.h"
#include "app/services/project_plugins/project_plugin_catalog.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class ExtensionTogglesNotifier;

struct ExtensionIntroduction {
  PluginCatalogEntry entry;
  bool enabled = false;          // the user's choice, else the entry's default
  bool needsPermission = false;  // not every permission is granted
  bool operator==(const ExtensionIntroduction&) const = default;
};

struct ExtensionDiscoveryState {
  std::vector<ExtensionIntroduction> introductions;  // in the order the ids were observed
  bool isEmpty() const { return introductions.empty(); }
  bool operator==(const ExtensionDiscoveryState&) const = default;
};

struct ExtensionDiscoveryDeps {
  std::function<ExtensionTogglesNotifier*()> toggles;
  std::function<const PluginCatalogModel&()> catalog;
  std::function<AuthState()> auth;
  std::function<QString()> hubUrl;  // the hub WebSocket address
};

class ExtensionDiscovery final : public Notifier<ExtensionDiscoveryState> {
 public:
  explicit ExtensionDiscovery(ExtensionDiscoveryDeps deps);

  // The introductions for plugins that reported, in this order. The same ids in the
  // same order keep the shown state as it is.
  void observeMatches(const QStringList& pluginIds);
  // Hides every shown introduction at once, then records them on the account
  // (best effort; nothing is sent while signed out).
  QCoro::Task<void> acknowledgeAll();
  // Asks the hub to forget the acknowledgements; on success the run's are forgotten too.
  QCoro::Task<bool> resetIntroductions();

  const std::set<QString>& introduced() const { return introduced_; }
  void dispose() { disposed_ = true; }

 private:
  ExtensionDiscoveryDeps deps_;
  std::set<QString> introduced_;
  bool disposed_ = false;
  AliveFlag alive_;
};

}  // namespace wendrake
