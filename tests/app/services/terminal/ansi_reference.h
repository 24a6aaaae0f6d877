#pragma once
// The parser's rules written plainly with regular expressions: OSC sequences
// removed first, then the SGR matches walked. Tests and the fuzz target compare the
// table-driven parser against it.

#include <QList>
#include <QRegularExpression>
#include <QString>

#include "app/services/terminal/ansi_parser.h"

namespace wendrake::ansi_reference {

struct Run {
  QString text;
  AnsiStyle style;
  bool operator==(const Run&) const = default;
};

struct Line {
  QList<Run> runs;
  AnsiStyle endStyle;
  bool operator==(const Line&) const = default;
};

inline AnsiStyle referenceSgr(const AnsiParser& parser, const QString& params, AnsiStyle style) {
  if (params.isEmpty()) return AnsiStyle();
  QList<qint64> codes;
  for (const QString& part : params.split(u';')) {
    bool ok = false;
    const qint64 v = part.toLongLong(&ok);
    codes << (ok ? v : 0);
  }
  for (qsizetype i = 0; i < codes.size(); ++i) {
    const qint64 c = codes[i];
    if (c == 0) style = AnsiStyle();
    else if (c == 1) style = style.withFlag(AnsiStyle::kBold, true);
    else if (c == 2) style = style.withFlag(AnsiStyle::kDim, true);
    else if (c == 3) style = style.withFlag(AnsiStyle::kItalic, true);
    else if (c == 4) style = style.withFlag(AnsiStyle::kUnderline, true);
    else if (c == 7) style = style.withFlag(AnsiStyle::kInverse, true);
    else if (c == 9) style = style.withFlag(AnsiStyle::kStrikethrough, true);
    else if (c == 21 || c == 22) style = style.withFlag(AnsiStyle::kBold, false).withFlag(AnsiStyle::kDim, false);
    else if (c == 23) style = style.withFlag(AnsiStyle::kItalic, false);
    else if (c == 24) style = style.withFlag(AnsiStyle::kUnderline, false);
    else if (c == 27) style = style.withFlag(AnsiStyle::kInverse, false);
    else if (c == 29) style = style.withFlag(AnsiStyle::kStrikethrough, false);
    else if (c >= 30 && c <= 37) style = style.withForeground(AnsiParser::kNormalPalette[c - 30]);
    else if (c == 39) style = style.withForeground(std::nullopt);
    else if (c >= 40 && c <= 47) style = style.withBackground(AnsiParser::kNormalPalette[c - 40]);
    else if (c == 49) style = style.withBackground(std::nullopt);
    else if (c >= 90 && c <= 97) style = style.withForeground(AnsiParser::kBrightPalette[c - 90]);
    else if (c >= 100 && c <= 107) style = style.withBackground(AnsiParser::kBrightPalette[c - 100]);
    else if (c == 38 || c == 48) {
      std::optional<std::uint32_t> colour;
      if (i + 2 < codes.size() && codes[i + 1] == 5) {
        colour = parser.color256(codes[i + 2]);
        i += 2;
      } else if (i + 4 < codes.size() && codes[i + 1] == 2) {
        auto clamp = [](qint64 v) { return std::uint32_t(std::clamp<qint64>(v, 0, 255)); };
        colour = 0xFF000000u | (clamp(codes[i + 2]) << 16) | (clamp(codes[i + 3]) << 8) | clamp(codes[i + 4]);
        i += 4;
      }
      if (colour) style = c == 38 ? style.withForeground(colour) : style.withBackground(colour);
    }
  }
  return style;
}

inline QList<Line> referenceParse(const AnsiParser& parser, const QString& text) {
  static const QRegularExpression sgr(QStringLiteral("\\x1b\\[([0-9;]*)m"));
  static const QRegularExpression osc(QStringLiteral("\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)"));
  QList<Line> lines;
  AnsiStyle style;
  for (QString row : text.split(u'\n')) {
    row.remove(osc);
    Line line;
    qsizetype last = 0;
    auto it = sgr.globalMatch(row);
    while (it.hasNext()) {
      const auto m = it.next();
      if (m.capturedStart() > last) line.runs << Run{row.mid(last, m.capturedStart() - last), style};
      style = referenceSgr(parser, m.captured(1), style);
      last = m.capturedEnd();
    }
    if (row.size() > last) line.runs << Run{row.mid(last), style};
    line.endStyle = style;
    lines << line;
  }
  return lines;
}

inline QList<Line> runsOf(const QList<ParsedLine>& parsed) {
  QList<Line> lines;
  for (const auto& p : parsed) {
    Line line;
    for (const auto& s : p.segments()) line.runs << Run{p.segmentText(s).toString(), s.style};
    line.endStyle = p.endStyle();
    lines << line;
  }
  return lines;
}

}  // namespace wendrake::ansi_reference
