#pragma once
// The user's extension switches as the rail reads them: the legacy set of disabled
// qualified ids and the explicit on/off choices for native contributions. A
// protected manifest entry is never reported as disabled.

#include <map>
#include <set>

#include <QString>

#include "app/services/extensions/rail_registry.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

struct ExtensionToggles {
  std::set<QString> legacyDisabled;       // qualified ids
  std::map<QString, bool> nativeChoices;  // qualified id -> on
  bool operator==(const ExtensionToggles&) const = default;

  bool isDisabled(const ContributionId& id) const;
};

class ExtensionTogglesNotifier final : public Notifier<ExtensionToggles> {
 public:
  ExtensionTogglesNotifier() : Notifier<ExtensionToggles>(ExtensionToggles{}) {}
  void setEnabled(const ContributionId& id, bool enabled);
  bool isDisabled(const ContributionId& id) const { return state().isDisabled(id); }
};

}  // namespace wendrake
