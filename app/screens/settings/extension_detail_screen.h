#pragma once
// One catalog plugin in detail: whether it is on for the account, what it is, who
// publishes it, which access it asks for, where it appears and its technical facts.
// Also the texts that tell an extension's state, which the extensions page shares.

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/components/scoped_view.h"
#include "app/services/extensions/rail_registry.h"
#include "app/services/project_plugins/project_plugin_catalog.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

struct ExtensionPreferenceSnapshot;

// A localisation key and its English fallback.
struct ExtensionText {
  const char* key;
  const char* fallback;
};

// Every state text, by key.
extern const std::vector<ExtensionText> kExtensionStateTexts;
// The fallback of a state key; empty for a key the table does not hold.
QString kExtensionStateFallbacksOf(const QString& key);
// The state key of a resolved row: by preference state first, then by outcome.
QString extensionStateKey(const ExtensionRowState& row);

// A plugin's row inputs exactly as its row on the extensions page has them.
ExtensionRowInputs pluginRowInputs(const PluginCatalogEntry& entry, const ExtensionPreferenceSnapshot& snapshot);

// A capability in plain words (English only).
QString extensionPermissionCopy(const QString& capability);
// The places of the slots, each once in the order of its first slot.
std::vector<ExtensionText> extensionPlaces(const QStringList& slotNames);
// The trust line's key and fallback ("{publisher}" left in place).
ExtensionText extensionTrustText(const QString& trust);

// Object names, for tests.
inline constexpr const char* kExtensionDetailName = "extensionDetailScreen";
inline constexpr const char* kExtensionDetailSwitchRowName = "extensionDetailStatus";
inline constexpr const char* kExtensionDetailVersionName = "extensionDetailVersion";
inline constexpr const char* kExtensionDetailDescriptionName = "extensionDetailDescription";
inline constexpr const char* kExtensionDetailTrustName = "extensionDetailTrust";
inline constexpr const char* kExtensionDetailPermissionName = "extensionDetailPermission";
inline constexpr const char* kExtensionDetailAccessNoteName = "extensionDetailAccessNote";
inline constexpr const char* kExtensionDetailPlacesName = "extensionDetailPlaces";
inline constexpr const char* kExtensionDetailTechnicalName = "extensionDetailTechnical";

class ExtensionDetailScreen : public ScopedView<> {
 public:
  explicit ExtensionDetailScreen(PluginCatalogEntry entry, QWidget* parent = nullptr);
  ~ExtensionDetailScreen() override;

  const PluginCatalogEntry& entry() const { return entry_; }

 protected:
  void render(Consumer& c) override;

 private:
  PluginCatalogEntry entry_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace wendrake
