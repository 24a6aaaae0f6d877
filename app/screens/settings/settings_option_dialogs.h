#pragma once
// The small modal dialogs of the option settings: each offers the allowed values,
// marks the current one and closes with the one picked (the channel dialog with
// Save). Every opener reads the value once, waits for its dialog and saves a picked
// value through the owning holder; Cancel or a tap outside writes nothing.

#include <optional>
#include <vector>

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "app/components/glyph.h"

class QWidget;

namespace wendrake {

class Consumer;
class ProviderContainer;
struct AppSettings;
enum class AppLanguage;

// One row of a choice dialog.
struct SettingsOption {
  QVariant value;
  QString title;
  QString description;
  Glyph icon = Glyph::none;  // the position dialog's arrows
  QString fontFamily;        // the font dialog draws each row in its family
};

struct SettingsChoiceDialog {
  QString title;
  std::vector<SettingsOption> options;
  std::optional<int> selected;  // the row marked as current, none: no row
  // Plain rows with a check mark instead of radio rows.
  bool checkRows = false;
};

// The picked value, or an invalid one when dismissed or without a window.
QCoro::Task<QVariant> showSettingsChoiceDialog(QWidget* anchor, SettingsChoiceDialog dialog);

// The channel names after Save, none after Cancel or a dismissal.
QCoro::Task<std::optional<QStringList>> showQuindleChannelsDialog(QWidget* anchor, QStringList channels);

QCoro::Task<void> _openThemeDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openFontFamilyDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openFontSizeDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openScrollbackDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openMaxPanesDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openFillOrderDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openOverflowModeDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openTessarchPositionDialog(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _openQuindleChannelsDialog(QWidget* page, ProviderContainer& container);

// Whether more than one pane shows side by side: the fill-order and when-full
// leaves are shown only then. Watches the split-view settings.
bool _multiPaneCapable(Consumer& consumer);

// The language leaf's subtitle in the page's curated language ("en", "ja", "zh").
QString _languageSummary(const QString& curatedLanguage, const AppSettings& settings);
QString _languageLabel(const QString& curatedLanguage, AppLanguage language);

// The font sizes offered, in points.
inline constexpr double kSettingsFontSizes[] = {10, 12, 14, 16, 18, 20};
inline constexpr int kMaxPanesChoices = 6;

// Object names inside the dialogs, for tests: rows are "settingsOption-<i>".
inline constexpr const char* kSettingsDialogCancelName = "settingsDialogCancel";
inline constexpr const char* kSettingsDialogSaveName = "settingsDialogSave";
inline constexpr const char* kSettingsChannelFieldName = "settingsChannelField";
inline constexpr const char* kSettingsChannelAddName = "settingsChannelAdd";
inline constexpr const char* kSettingsChannelsEmptyName = "settingsChannelsEmpty";
QString settingsOptionName(int index);

}  // namespace wendrake
