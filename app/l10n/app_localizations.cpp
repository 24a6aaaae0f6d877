/*
 * Resolves a language code or a widget's locale to one of three constant string tables. Codes are
 * first lowercased and freed of deprecated subtags, then matched in load(), which both support
 * checks and the widget lookup go through. An unsupported language gives null from load() but
 * English from of().
 */
#include "app/l10n/app_localizations.h"

#include <QWidget>

namespace wendrake {

// Each table names the languages in its own language, so a new table must translate all the names,
// and load() must learn its code.
class AppLocalizationsEn final : public AppLocalizations {
 public:
  QString localeName() const override { return QStringLiteral("en"); }
  QString languageEnglish() const override { return QStringLiteral("English"); }
  QString languageJapanese() const override { return QStringLiteral("Japanese"); }
  QString languageChineseSimplified() const override { return QStringLiteral("Chinese (Simplified)"); }
};

class AppLocalizationsJa final : public AppLocalizations {
 public:
  QString localeName() const override { return QStringLiteral("ja"); }
  QString languageEnglish() const override { return QStringLiteral("英語"); }
  QString languageJapanese() const override { return QStringLiteral("日本語"); }
  QString languageChineseSimplified() const override { return QStringLiteral("中国語（簡体字）"); }
};

class AppLocalizationsZh final : public AppLocalizations {
 public:
  QString localeName() const override { return QStringLiteral("zh"); }
  QString languageEnglish() const override { return QStringLiteral("英语"); }
  QString languageJapanese() const override { return QStringLiteral("日语"); }
  QString languageChineseSimplified() const override { return QStringLiteral("简体中文"); }
};

namespace {

// These live as long as the program, so callers may keep the pointers and references handed out
// and must not delete them.
const AppLocalizationsEn kEn;
const AppLocalizationsJa kJa;
const AppLocalizationsZh kZh;

// One deprecated subtag and the subtag that takes its place. Both are written in lower case,
// because the lookup compares them with a lowercased code.
struct Replacement {
  const char* deprecated;
  const char* current;
};

// The deprecated language subtags of the IANA registry that are still met in locales.
constexpr Replacement kReplacements[] = {
    {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"aam", "aas"}, {"adp", "dz"},
    {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"},
    {"cka", "cmr"}, {"cmk", "xch"}, {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"},
    {"gav", "dev"}, {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
    {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"}, {"koj", "kwv"},
    {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"}, {"kxe", "tvd"}, {"kzj", "dtp"},
    {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"}, {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"},
    {"myt", "mry"}, {"nad", "xny"}, {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"},
    {"pcr", "adx"}, {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
    {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"}, {"thx", "oyb"},
    {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"}, {"tne", "kak"}, {"tnf", "prs"},
    {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"}, {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"},
    {"ybd", "rki"}, {"yma", "lrr"}, {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
};

}  // namespace

// Replaces once and does not look up the result again, so an entry must point straight at its
// final subtag. "IW" becomes "iw" and then "he"; "EN" has no entry and becomes "en".
QString AppLocalizationsDelegate::canonicalLanguage(const QString& languageCode) {
  const QString code = languageCode.toLower();
  for (const auto& r : kReplacements) {
    if (code == QLatin1String(r.deprecated)) return QString::fromLatin1(r.current);
  }
  return code;
}

// Expects a bare language code: "zh" finds a table, but "zh-CN" matches none and gives null.
// Callers must check for null before using the result.
const AppLocalizations* AppLocalizationsDelegate::load(const QString& languageCode) {
  const QString code = canonicalLanguage(languageCode);
  if (code == QLatin1String("en")) return &kEn;
  if (code == QLatin1String("ja")) return &kJa;
  if (code == QLatin1String("zh")) return &kZh;
  return nullptr;
}

// Defined through load(), so the check cannot disagree with the tables that exist.
bool AppLocalizationsDelegate::isSupported(const QString& languageCode) { return load(languageCode) != nullptr; }

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) {
  // Only the language part counts; script and territory are dropped, so zh_CN and zh_TW get the
  // same answer.
  return isSupported(QLocale::languageToCode(locale.language()));
}

const AppLocalizations& AppLocalizations::of(const QWidget* widget) {
  // Without a widget the application's default locale decides.
  const QLocale locale = widget ? widget->locale() : QLocale();
  const AppLocalizations* variant = AppLocalizationsDelegate::load(QLocale::languageToCode(locale.language()));
  // The result is valid for any locale: French, for example, has no table and gets the English
  // one.
  return variant ? *variant : kEn;
}

}  // namespace wendrake
