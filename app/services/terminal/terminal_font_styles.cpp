/*
 * Builds the fonts and text styles for terminal text. getTextStyle resolves the asked family
 * against a fixed table and the font database, appends the fallback families and copies the
 * remaining options into the style. Which families were found is remembered for the whole process
 * behind a mutex, while the family lists are built once and handed out by reference.
 */
#include "app/services/terminal/terminal_font_styles.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <QScreen>

namespace wendrake {

namespace terminal_font_styles_impl {

const QString kDefaultTerminalFamily = QStringLiteral("JetBrains Mono");

// Families offered in the picker, in its order, with the names the font packages
// install them under.
struct FamilyName {
  const char* chosen;
  const char* installed;
};
constexpr FamilyName kTerminalFamilyNames[] = {
    {"JetBrains Mono", "JetBrains Mono"},   {"Fira Code", "Fira Code"},
    {"Source Code Pro", "Source Code Pro"}, {"Roboto Mono", "Roboto Mono"},
    {"Ubuntu Mono", "Ubuntu Mono"},         {"Inconsolata", "Inconsolata"},
    {"HackGen Console", "HackGen Console"}, {"UDEV Gothic NF", "UDEV Gothic NF"},
};

// hasFamily lists every family on each call, and styles are made per run of text; a
// family once present stays present, so only a miss asks again.
bool installedFamilyPresent(const QString& installed) {
  static QMutex knownLock;
  static QSet<QString> known;
  // Held during the database query as well, so the set is read and changed by one thread at a
  // time.
  const QMutexLocker locker(&knownLock);
  if (known.contains(installed)) return true;
  // A miss is not recorded, so a font added while the program runs is found by a later call.
  if (!QFontDatabase::hasFamily(installed)) return false;
  known.insert(installed);
  return true;
}

double logicalDpiForTerminalFonts() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const double dpi = screen->logicalDotsPerInchY();
    if (dpi > 0) return dpi;
  }
  // Used without a screen or with an unusable value; it also keeps the division in getTextStyle
  // away from zero.
  return 96.0;
}

}  // namespace terminal_font_styles_impl

QString TerminalTextSpan::text() const {
  QString all;
  for (const auto& run : runs) all += run.text;
  return all;
}

const QStringList& TerminalFontStyles::families() {
  static const QStringList kFamilies = [] {
    QStringList out;
    for (const auto& f : terminal_font_styles_impl::kTerminalFamilyNames) out << QString::fromLatin1(f.chosen);
    return out;
  }();
  return kFamilies;
}

QString TerminalFontStyles::resolvedFamily(const QString& family) {
  using namespace terminal_font_styles_impl;
  for (const auto& f : kTerminalFamilyNames) {
    // The comparison is exact, including case: "fira code" matches no entry and ends at the
    // default.
    if (family != QLatin1String(f.chosen)) continue;
    const QString installed = QString::fromLatin1(f.installed);
    // The default is returned without asking whether it is installed; if it is not, the fallback
    // families behind it in getTextStyle draw the text.
    return installedFamilyPresent(installed) ? installed : kDefaultTerminalFamily;
  }
  return kDefaultTerminalFamily;
}

// Unlike resolvedFamily this never substitutes, so it can be false for the default family too.
bool TerminalFontStyles::isInstalled(const QString& family) {
  using namespace terminal_font_styles_impl;
  for (const auto& f : kTerminalFamilyNames) {
    if (family == QLatin1String(f.chosen)) return installedFamilyPresent(QString::fromLatin1(f.installed));
  }
  return false;
}

const QStringList& TerminalFontStyles::fallbackFamilies() {
  // Symbols first, then the CJK family, then whatever monospace the system has.
  static const QStringList kFallbacks = {QStringLiteral("Noto Sans Symbols2"), QStringLiteral("UDEV Gothic NF"),
                                         QStringLiteral("Menlo"), QStringLiteral("DejaVu Sans Mono"),
                                         QStringLiteral("monospace")};
  return kFallbacks;
}

QFont TerminalFontStyles::emojiFont(const QFont& font) {
  // Works on a copy, which keeps size, weight and slant; only the family list changes.
  QFont emoji = font;
  // Installed by fonts-noto-color-emoji; without it the families after it draw.
  emoji.setFamilies(QStringList{QStringLiteral("Noto Color Emoji")} + font.families());
  return emoji;
}

TerminalTextStyle TerminalFontStyles::getTextStyle(const QString& family, double fontSize,
                                                   const TerminalTextStyleOptions& options) {
  QFont font;
  QStringList families{resolvedFamily(family)};
  families += fallbackFamilies();
  font.setFamilies(families);
  font.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
  font.setFixedPitch(true);
  font.setKerning(false);
  // Sizes are logical pixels; a point size keeps fractional sizes.
  if (fontSize > 0) font.setPointSizeF(fontSize * 72.0 / terminal_font_styles_impl::logicalDpiForTerminalFonts());
  font.setWeight(static_cast<QFont::Weight>(options.fontWeight));
  font.setItalic(options.italic);
  // The decoration is a set of bits, so 3 means underlined and struck out at once.
  font.setUnderline(options.decoration & unsigned(TerminalTextDecoration::underline));
  font.setStrikeOut(options.decoration & unsigned(TerminalTextDecoration::lineThrough));
  if (options.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, options.letterSpacing);
  // QFont knows only whether text is underlined, so the shape and colour of the line travel beside
  // the font, as do the colours and the line height.
  return TerminalTextStyle{font,
                           options.color,
                           options.backgroundColor,
                           options.decoration,
                           options.letterSpacing,
                           options.height,
                           options.underlineShape,
                           options.underlineColor};
}

}  // namespace wendrake
