#pragma once
// The language page: the primary and the optional secondary language, each fixed or
// chosen automatically with an optional regional dialect, and clearing the cache of
// hub-translated texts. It keeps nothing: every change goes to the settings, from
// which the language targets and this page follow.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

class ProviderContainer;
struct LocaleTarget;
struct ResolvedDialect;
enum class AppLanguage;

class LanguageSettingsScreen : public RebuildingSettingsPage {
 public:
  explicit LanguageSettingsScreen(QWidget* parent = nullptr);
  ~LanguageSettingsScreen() override;

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;

 private:
  QCoro::Task<void> _clearCache();
};

// The subtitle of a slot row: "none", "auto" or the language's label, then, with the
// dialect on, " · " and the dialect the hub resolved (its note, else its region,
// else the dialect title). `resolved` is what the hub reported for the slot's target.
QString _slotSubtitle(Consumer& c, bool dialect, bool automatic, std::optional<AppLanguage> language,
                      const std::optional<ResolvedDialect>& resolved);
QString _languageLabel(Consumer& c, AppLanguage language);

// The picker's values in order ("none" only when allowed), and the one marked now.
QStringList languagePickerValues(bool allowNone);
QString languagePickerSelected(bool allowNone, std::optional<AppLanguage> language, bool automatic);

// Opens the picker for one slot and applies the choice; dismissing changes nothing.
QCoro::Task<void> _pickLanguage(QWidget* page, ProviderContainer& container, bool allowNone,
                                std::optional<AppLanguage> current, bool automatic, bool secondary);

// Object names, for tests.
inline constexpr const char* kLanguagePrimaryRowName = "languagePrimaryRow";
inline constexpr const char* kLanguageSecondaryRowName = "languageSecondaryRow";
inline constexpr const char* kLanguagePrimaryDialectName = "languagePrimaryDialect";
inline constexpr const char* kLanguageSecondaryDialectName = "languageSecondaryDialect";
inline constexpr const char* kLanguageClearCacheName = "languageClearCache";

}  // namespace wendrake
