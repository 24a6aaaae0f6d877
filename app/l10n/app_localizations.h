#pragma once
// The fixed three-language texts that a few settings rows and dialogs read from the
// localisation in force, one variant per curated language. The root component sets
// the locale; a widget asks for the variant of its own locale.

#include <QLocale>
#include <QString>

class QWidget;

namespace wendrake {

class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;

  // "en", "ja" or "zh".
  virtual QString localeName() const = 0;
  virtual QString languageEnglish() const = 0;
  virtual QString languageJapanese() const = 0;
  virtual QString languageChineseSimplified() const = 0;

  // The variant of the widget's locale; English for a locale without a variant.
  static const AppLocalizations& of(const QWidget* widget);
};

class AppLocalizationsEn;
class AppLocalizationsJa;
class AppLocalizationsZh;

// Which locales have a variant, and the variant of one.
class AppLocalizationsDelegate {
 public:
  // "en", "ja" and "zh", after the standard replacement of deprecated language subtags.
  static bool isSupported(const QString& languageCode);
  static bool isSupported(const QLocale& locale);
  // The variant for a supported language code; none for any other.
  static const AppLocalizations* load(const QString& languageCode);
  static bool shouldReload() { return false; }

  // "in" reads as "id", "iw" as "he", "ji" as "yi", and so on.
  static QString canonicalLanguage(const QString& languageCode);
};

}  // namespace wendrake
