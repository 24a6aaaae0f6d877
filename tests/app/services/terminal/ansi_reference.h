#pragma once
// The parser's rules written plainly with regular expressions: OSC sequences
// removed first, then the CSI matches walked, SGR ones applied. Tests and the fuzz
// target compare the table-driven parser against it.

#include <optional>

#include <QList>
#include <QRegularExpression>
#include <QString>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/font_calculator.h"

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

// One ";"-separated parameter: a code and the sub-parameters ":" joins to it.
struct Group {
  QList<qint64> values;
  bool colon() const { return values.size() > 1; }
};

inline std::optional<std::uint32_t> referenceColour(const AnsiParser& parser, const QList<qint64>& v, qsizetype at) {
  // v[at] is the mode: 5 then an index, 2 then red, green and blue.
  auto clamp = [](qint64 c) { return std::uint32_t(std::clamp<qint64>(c, 0, 255)); };
  if (v[at] == 5) return parser.color256(v[at + 1]);
  return 0xFF000000u | (clamp(v[at + 1]) << 16) | (clamp(v[at + 2]) << 8) | clamp(v[at + 3]);
}

inline AnsiStyle withColour(AnsiStyle style, qint64 code, std::uint32_t colour) {
  if (code == 38) return style.withForeground(colour);
  if (code == 48) return style.withBackground(colour);
  return style.withUnderlineColour(colour);
}

inline AnsiStyle referenceSgr(const AnsiParser& parser, const QString& params, AnsiStyle style) {
  if (params.isEmpty()) return AnsiStyle();
  QList<Group> groups;
  for (const QString& part : params.split(u';')) {
    Group g;
    for (const QString& sub : part.split(u':')) {
      bool ok = false;
      const qint64 v = sub.toLongLong(&ok);
      g.values << (ok ? v : 0);
    }
    groups << g;
  }
  const auto plainAt = [&](qsizetype k) { return k < groups.size() && !groups[k].colon(); };
  for (qsizetype i = 0; i < groups.size(); ++i) {
    const QList<qint64>& v = groups[i].values;
    const qint64 c = v[0];
    const bool colourCode = c == 38 || c == 48 || c == 58;
    if (groups[i].colon()) {
      if (c == 4 && v.size() == 2 && v[1] >= 0 && v[1] <= 5) style = style.withUnderline(TerminalUnderline(v[1]));
      if (colourCode && v.size() == 3 && v[1] == 5) style = withColour(style, c, *referenceColour(parser, v, 1));
      if (colourCode && v.size() == 5 && v[1] == 2) style = withColour(style, c, *referenceColour(parser, v, 1));
      if (colourCode && v.size() == 6 && v[1] == 2) {
        style = withColour(style, c, *referenceColour(parser, {v[0], 2, v[3], v[4], v[5]}, 1));
      }
      continue;
    }
    if (c == 0) style = AnsiStyle();
    else if (c == 1) style = style.withFlag(AnsiStyle::kBold, true);
    else if (c == 2) style = style.withFlag(AnsiStyle::kDim, true);
    else if (c == 3) style = style.withFlag(AnsiStyle::kItalic, true);
    else if (c == 4) style = style.withUnderline(TerminalUnderline::single);
    else if (c == 7) style = style.withFlag(AnsiStyle::kInverse, true);
    else if (c == 9) style = style.withFlag(AnsiStyle::kStrikethrough, true);
    else if (c == 21 || c == 22) style = style.withFlag(AnsiStyle::kBold, false).withFlag(AnsiStyle::kDim, false);
    else if (c == 23) style = style.withFlag(AnsiStyle::kItalic, false);
    else if (c == 24) style = style.withUnderline(TerminalUnderline::none);
    else if (c == 27) style = style.withFlag(AnsiStyle::kInverse, false);
    else if (c == 29) style = style.withFlag(AnsiStyle::kStrikethrough, false);
    else if (c >= 30 && c <= 37) style = style.withForeground(AnsiParser::kNormalPalette[c - 30]);
    else if (c == 39) style = style.withForeground(std::nullopt);
    else if (c >= 40 && c <= 47) style = style.withBackground(AnsiParser::kNormalPalette[c - 40]);
    else if (c == 49) style = style.withBackground(std::nullopt);
    else if (c == 59) style = style.withUnderlineColour(std::nullopt);
    else if (c >= 90 && c <= 97) style = style.withForeground(AnsiParser::kBrightPalette[c - 90]);
    else if (c >= 100 && c <= 107) style = style.withBackground(AnsiParser::kBrightPalette[c - 100]);
    else if (colourCode && plainAt(i + 1)) {
      const qint64 mode = groups[i + 1].values[0];
      if (mode == 5 && plainAt(i + 2)) {
        style = withColour(style, c, parser.color256(groups[i + 2].values[0]));
        i += 2;
      } else if (mode == 2 && plainAt(i + 2) && plainAt(i + 3) && plainAt(i + 4)) {
        style = withColour(style, c,
                           *referenceColour(parser, {2, groups[i + 2].values[0], groups[i + 3].values[0],
                                                     groups[i + 4].values[0]}, 0));
        i += 4;
      }
    }
  }
  return style;
}

// QRegularExpression matches nothing in invalid UTF-16, so texts are compared on
// a copy where each lone surrogate is U+FFFD (the same length).
inline QString withLoneSurrogatesReplaced(QString text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (text[i].isSurrogate()) {
      text[i] = QChar(QChar::ReplacementCharacter);
    }
  }
  return text;
}

inline QList<Line> referenceParse(const AnsiParser& parser, const QString& text) {
  static const QRegularExpression csi(QStringLiteral("\\x1b\\[([0-?]*)([ -/]*)([@-~])"));
  static const QRegularExpression sgrParams(QStringLiteral("^[0-9:;]*$"));
  static const QRegularExpression osc(QStringLiteral("\\x1b\\][^\\x07\\x1b]*(?:\\x07|\\x1b\\\\)"));
  QList<Line> lines;
  AnsiStyle style;
  for (QString row : text.split(u'\n')) {
    row.remove(osc);
    Line line;
    // Text since the last SGR: a CSI sequence that is not one leaves the run whole.
    QString pending;
    qsizetype last = 0;
    auto it = csi.globalMatch(row);
    while (it.hasNext()) {
      const auto m = it.next();
      pending += row.mid(last, m.capturedStart() - last);
      last = m.capturedEnd();
      if (m.captured(3) != u"m" || !m.captured(2).isEmpty() || !sgrParams.match(m.captured(1)).hasMatch()) continue;
      if (!pending.isEmpty()) line.runs << Run{pending, style};
      pending.clear();
      style = referenceSgr(parser, m.captured(1), style);
    }
    pending += row.mid(last);
    if (!pending.isEmpty()) line.runs << Run{pending, style};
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

// `raw` with some surrogates where `checked` has U+FFFD.
inline bool sameButLoneSurrogates(const QString& raw, const QString& checked) {
  if (raw.size() != checked.size()) return false;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] != checked[i] && !(raw[i].isSurrogate() && checked[i] == QChar(QChar::ReplacementCharacter))) return false;
  }
  return true;
}

// The first row of `rows` with a segment whose stored cells are not the width of
// its text measured on its own, or -1.
inline qsizetype rowWithWrongCells(const QList<ParsedLine>& rows) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const AnsiSegments segments = rows[i].segments();
    for (qsizetype k = 0; k < segments.size(); ++k) {
      if (rows[i].segmentCells(k) != FontCalculator::getTextDisplayWidth(rows[i].segmentText(segments[k]))) return i;
    }
  }
  return -1;
}

// Where the parser and the reference part on `text`, or nothing. The reference
// reads the copy without lone surrogates; the parser reads both and must cut them
// into the same segments, as a surrogate is a unit like any other to it. Every
// segment's cells are those of its text.
inline std::optional<QString> disagreement(const AnsiParser& parser, const QString& text) {
  const QString checked = withLoneSurrogatesReplaced(text);
  const QList<ParsedLine> parsed = parser.parseLines(checked);
  if (runsOf(parsed) != referenceParse(parser, checked)) return QStringLiteral("runs differ from the reference");
  const QList<ParsedLine> raw = parser.parseLines(text);
  if (raw.size() != parsed.size()) return QStringLiteral("the raw text gives another number of rows");
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (!(raw[i].segments() == parsed[i].segments()) || !(raw[i].endStyle() == parsed[i].endStyle()) ||
        !sameButLoneSurrogates(raw[i].plainText(), parsed[i].plainText())) {
      return QStringLiteral("the raw text gives other segments in row %1").arg(i);
    }
  }
  for (const QList<ParsedLine>* rows : {&parsed, &raw}) {
    if (const qsizetype row = rowWithWrongCells(*rows); row >= 0) {
      return QStringLiteral("segment cells differ from the text's width in row %1").arg(row);
    }
  }
  return std::nullopt;
}

}  // namespace wendrake::ansi_reference
