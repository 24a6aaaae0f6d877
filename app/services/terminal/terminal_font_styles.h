#pragma once
// Text styles of the terminal font families, and the styled spans the parser makes.

#include <cstdint>
#include <optional>

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

namespace wendrake {

enum class TerminalTextDecoration : unsigned { none = 0, underline = 1, lineThrough = 2 };
// How an underline is drawn; `none` when the text has none.
enum class TerminalUnderline : std::uint8_t { none, single, doubled, curly, dotted, dashed };

struct TerminalTextStyle {
  QFont font;  // family with its fallbacks, pixel size, weight, slant
  std::optional<QColor> color;
  std::optional<QColor> backgroundColor;
  unsigned decoration = 0;  // TerminalTextDecoration bits
  double letterSpacing = 0;
  std::optional<double> height;  // line height as a multiple of the font size
  // With the underline decoration: its shape, and its colour when not the text's.
  TerminalUnderline underlineShape = TerminalUnderline::none;
  std::optional<QColor> underlineColor;
  bool hasDecoration(TerminalTextDecoration d) const { return decoration & static_cast<unsigned>(d); }
  bool operator==(const TerminalTextStyle&) const = default;
};

struct TerminalTextRun {
  QString text;
  TerminalTextStyle style;
  bool operator==(const TerminalTextRun&) const = default;
};

// A parent span without text of its own: its runs in order.
struct TerminalTextSpan {
  QList<TerminalTextRun> runs;
  QString text() const;
  bool operator==(const TerminalTextSpan&) const = default;
};

struct TerminalTextStyleOptions {
  std::optional<QColor> color;
  std::optional<QColor> backgroundColor;
  int fontWeight = 400;
  bool italic = false;
  unsigned decoration = 0;
  std::optional<double> height;
  double letterSpacing = 0;
  TerminalUnderline underlineShape = TerminalUnderline::none;
  std::optional<QColor> underlineColor;
};

struct TerminalFontStyles {
  // The families the font picker offers, in its order.
  static const QStringList& families();
  // The installed family that draws `family`: itself when the font database has it,
  // else JetBrains Mono (also for unknown names).
  static QString resolvedFamily(const QString& family);
  // Whether `family` is one the picker offers and its font is on this computer; the
  // others draw as JetBrains Mono.
  static bool isInstalled(const QString& family);
  // Glyphs the first family lacks come from these, in order.
  static const QStringList& fallbackFamilies();
  static TerminalTextStyle getTextStyle(const QString& family, double fontSize,
                                        const TerminalTextStyleOptions& options = {});
  // `font` with the colour emoji family ahead of its own, for cells shown with
  // emoji presentation: left to the fallback order, Qt takes a monochrome symbol
  // font for them first.
  static QFont emojiFont(const QFont& font);
};

}  // namespace wendrake
