#pragma once
// The account's extensions: the hub catalog's project plugins and the terminal rail's
// built-in controls, each with its state in one line and a switch. At most once per
// opening it offers to carry an older per-device choice over to the account; it
// counts saved choices for plugins that no longer exist and can ask the hub to
// introduce extensions again. Opened with a catalog plugin id, it opens that
// plugin's detail page at once.

#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/glyph.h"
#include "app/components/scoped_view.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

struct PluginCatalogEntry;

// The texts of one built-in control, by its qualified id.
struct BuiltInControlCopy {
  const char* qualifiedId;
  const char* titleKey;
  const char* titleFallback;
  const char* subtitleKey;
  const char* subtitleFallback;
  Glyph icon;
};
extern const std::vector<BuiltInControlCopy> kBuiltInControlCopy;
// Null for an id without copy.
const BuiltInControlCopy* builtInControlCopy(const QString& qualifiedId);

// Rows narrower than this put the state line and the switch on a line of their own.
inline constexpr int kExtensionRowCompactWidth = 400;
inline constexpr double kExtensionRowCompactTextScale = 18.2 / 14.0;

// Object names, for tests.
inline constexpr const char* kExtensionsScreenName = "extensionsScreen";
inline constexpr const char* kExtensionRowName = "extensionRow";
inline constexpr const char* kExtensionRowSwitchName = "extensionRowSwitch";
inline constexpr const char* kExtensionRowRequiredName = "extensionRowRequired";
inline constexpr const char* kExtensionStateLineName = "extensionStateLine";
inline constexpr const char* kExtensionRetryName = "extensionRetry";
inline constexpr const char* kExtensionsEmptyName = "extensionsProjectEmpty";
inline constexpr const char* kExtensionsOrphanName = "extensionsOrphanCount";
inline constexpr const char* kExtensionsResetName = "extensionsDiscoveryReset";
inline constexpr const char* kExtensionMigrationName = "extensionMigrationDialog";
inline constexpr const char* kExtensionMigrationApplyName = "extensionMigrationApply";
inline constexpr const char* kExtensionMigrationKeepName = "extensionMigrationKeepLocal";

class ExtensionsScreen : public ScopedView<> {
 public:
  explicit ExtensionsScreen(std::optional<QString> focusPluginId = std::nullopt, QWidget* parent = nullptr);
  ~ExtensionsScreen() override;

  // A plugin id's key suffix: pieces split at ".", "-" and "_", each with its first
  // character upper-cased, joined.
  static QString _keySuffix(const QString& pluginId);
  // The catalog's plugins by display name compared in lower case, ties by id.
  static std::vector<PluginCatalogEntry> _sortedPlugins(const std::vector<PluginCatalogEntry>& plugins);
  bool migrationShown() const { return migrationShown_; }
  bool compact() const { return compact_; }

 protected:
  void render(Consumer& c) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> _maybeOfferLegacyMigration();
  void _maybeOpenFocus();
  QCoro::Task<void> _resetIntroductions();
  bool _wantsCompact() const;

  std::optional<QString> focusPluginId_;
  bool migrationShown_ = false;
  bool compact_ = false;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> body_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
