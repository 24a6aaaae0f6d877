#include "app/services/terminal/ansi_parser.h"

#include <exception>

#include <QCoreApplication>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

namespace wendrake {

namespace ansi_parser_impl {

constexpr char16_t kEsc = 0x1b;
constexpr char16_t kBel = 0x07;

// The parameter parts of one SGR string, read on demand so that any number of
// parameters costs no memory. A part that is empty or too long for 64 bits reads 0.
class SgrParams {
 public:
  explicit SgrParams(QStringView params) : s_(params) {}
  bool hasNext() const { return !done_; }
  std::int64_t next() {
    std::uint64_t value = 0;
    bool overflow = false;
    while (pos_ < s_.size() && s_[pos_] != u';') {
      const std::uint64_t digit = s_[pos_].unicode() - u'0';
      if (!overflow) {
        if (value > (std::uint64_t(INT64_MAX) - digit) / 10) {
          overflow = true;
        } else {
          value = value * 10 + digit;
        }
      }
      ++pos_;
    }
    if (pos_ < s_.size()) {
      ++pos_;  // the ";": another part follows, maybe empty
    } else {
      done_ = true;
    }
    return overflow ? 0 : static_cast<std::int64_t>(value);
  }
  // How many parts remain, up to `limit`.
  int remaining(int limit) const {
    if (done_) return 0;
    int n = 1;
    for (qsizetype i = pos_; i < s_.size() && n < limit; ++i) {
      if (s_[i] == u';') ++n;
    }
    return n;
  }

 private:
  QStringView s_;
  qsizetype pos_ = 0;
  bool done_ = false;
};

std::uint32_t clampedComponent(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 255)); }

// The second stage: SGR sequences over the text that the OSC stage lets through.
// Every unit is written to the row buffer at once; a completed "ESC[...m" is cut
// off again, which keeps failed attempts as plain text without a side buffer. The
// buffer is as long as the row, which the output never exceeds.
struct SgrStage {
  enum State : std::uint8_t { ground, escape, csi };

  const AnsiParser& parser;
  char16_t* buf;
  QList<AnsiSegment>& segments;
  AnsiStyle style;
  qsizetype len = 0;
  State state = ground;
  qsizetype attemptStart = 0;
  qsizetype segmentStart = 0;

  void feed(char16_t c) {
    switch (state) {
      case ground:
        if (c == kEsc) begin();
        else buf[len++] = c;
        return;
      case escape:
        if (c == u'[') {
          buf[len++] = c;
          state = csi;
        } else if (c == kEsc) {
          begin();
        } else {
          buf[len++] = c;
          state = ground;
        }
        return;
      case csi:
        if ((c >= u'0' && c <= u'9') || c == u';') {
          buf[len++] = c;
        } else if (c == u'm') {
          const AnsiStyle next = parser.applySgr(QStringView(buf + attemptStart + 2, len - attemptStart - 2), style);
          len = attemptStart;
          apply(next);
        } else if (c == kEsc) {
          begin();
        } else {
          buf[len++] = c;
          state = ground;
        }
        return;
    }
  }

  void begin() {
    attemptStart = len;
    buf[len++] = kEsc;
    state = escape;
  }

  void apply(const AnsiStyle& next) {
    closeSegment();
    style = next;
    state = ground;
  }

  void closeSegment() {
    if (len > segmentStart) segments.append(AnsiSegment{int(segmentStart), int(len - segmentStart), style});
    segmentStart = len;
  }
};

}  // namespace ansi_parser_impl

AnsiStyle AnsiStyle::withForeground(std::optional<std::uint32_t> argb) const {
  AnsiStyle s = *this;
  s.foregroundArgb = argb.value_or(0);
  s.flags = argb ? (s.flags | kHasForeground) : (s.flags & ~kHasForeground);
  return s;
}

AnsiStyle AnsiStyle::withBackground(std::optional<std::uint32_t> argb) const {
  AnsiStyle s = *this;
  s.backgroundArgb = argb.value_or(0);
  s.flags = argb ? (s.flags | kHasBackground) : (s.flags & ~kHasBackground);
  return s;
}

AnsiStyle AnsiStyle::withFlag(Flag flag, bool on) const {
  AnsiStyle s = *this;
  s.flags = on ? (s.flags | flag) : (s.flags & ~flag);
  return s;
}

ParsedLine::ParsedLine(int index, QString plainText, QList<AnsiSegment> segments, AnsiStyle endStyle)
    : index_(index),
      text_(std::move(plainText)),
      segments_(std::move(segments)),
      endStyle_(endStyle),
      renderSignature_(computeRenderSignature(text_, segments_)) {}

ParsedLine ParsedLine::fromRuns(int index, const QList<QPair<QString, AnsiStyle>>& runs, AnsiStyle endStyle) {
  QString text;
  QList<AnsiSegment> segments;
  segments.reserve(runs.size());
  for (const auto& [runText, style] : runs) {
    if (runText.isEmpty()) continue;
    segments.append(AnsiSegment{int(text.size()), int(runText.size()), style});
    text += runText;
  }
  return ParsedLine(index, std::move(text), std::move(segments), endStyle);
}

std::size_t ParsedLine::computeRenderSignature(QStringView text, const QList<AnsiSegment>& segments) {
  // The segments tile the text in order, so the text's hash and each run's length
  // and style tell the same as hashing every run's text, with one string pass.
  qsizetype covered = 0;
  for (const auto& s : segments) covered += s.length;
  std::size_t seed = qHashMulti(static_cast<std::size_t>(segments.size()), text.first(std::min(covered, text.size())));
  for (const auto& s : segments) {
    seed = qHashMulti(seed, s.length, s.style.foregroundArgb, s.style.backgroundArgb, s.style.flags);
  }
  return seed;
}

AnsiParser::AnsiParser(const QColor& defaultForeground, const QColor& defaultBackground)
    : foreground_(defaultForeground.rgba()), background_(defaultBackground.rgba()) {}

QColor AnsiParser::defaultBackground() const { return QColor::fromRgba(background_); }

std::uint32_t AnsiParser::color256(std::int64_t n) const {
  if (n < 0 || n > 255) return foreground_;
  if (n < 8) return kNormalPalette[n];
  if (n < 16) return kBrightPalette[n - 8];
  if (n < 232) {
    const auto v = static_cast<std::uint32_t>(n - 16);
    auto level = [](std::uint32_t l) { return l == 0 ? 0u : 55u + 40u * l; };
    return 0xFF000000u | (level(v / 36) << 16) | (level((v / 6) % 6) << 8) | level(v % 6);
  }
  const auto grey = static_cast<std::uint32_t>(8 + 10 * (n - 232));
  return 0xFF000000u | (grey << 16) | (grey << 8) | grey;
}

AnsiStyle AnsiParser::applySgr(QStringView params, AnsiStyle style) const {
  if (params.isEmpty()) return AnsiStyle();
  using ansi_parser_impl::SgrParams;
  SgrParams codes(params);
  while (codes.hasNext()) {
    const std::int64_t code = codes.next();
    switch (code) {
      case 0: style = AnsiStyle(); break;
      case 1: style = style.withFlag(AnsiStyle::kBold, true); break;
      case 2: style = style.withFlag(AnsiStyle::kDim, true); break;
      case 3: style = style.withFlag(AnsiStyle::kItalic, true); break;
      case 4: style = style.withFlag(AnsiStyle::kUnderline, true); break;
      case 7: style = style.withFlag(AnsiStyle::kInverse, true); break;
      case 9: style = style.withFlag(AnsiStyle::kStrikethrough, true); break;
      case 21:
      case 22: style = style.withFlag(AnsiStyle::kBold, false).withFlag(AnsiStyle::kDim, false); break;
      case 23: style = style.withFlag(AnsiStyle::kItalic, false); break;
      case 24: style = style.withFlag(AnsiStyle::kUnderline, false); break;
      case 27: style = style.withFlag(AnsiStyle::kInverse, false); break;
      case 29: style = style.withFlag(AnsiStyle::kStrikethrough, false); break;
      case 39: style = style.withForeground(std::nullopt); break;
      case 49: style = style.withBackground(std::nullopt); break;
      case 38:
      case 48: {
        std::optional<std::uint32_t> colour;
        SgrParams look = codes;
        const int left = codes.remaining(4);
        if (left >= 2) {
          const std::int64_t mode = look.next();
          if (mode == 5) {
            colour = color256(look.next());
          } else if (mode == 2 && left >= 4) {
            const auto r = ansi_parser_impl::clampedComponent(look.next());
            const auto g = ansi_parser_impl::clampedComponent(look.next());
            const auto b = ansi_parser_impl::clampedComponent(look.next());
            colour = 0xFF000000u | (r << 16) | (g << 8) | b;
          }
        }
        if (colour) {
          codes = look;
          style = code == 38 ? style.withForeground(colour) : style.withBackground(colour);
        }
        break;
      }
      default:
        if (code >= 30 && code <= 37) style = style.withForeground(kNormalPalette[code - 30]);
        else if (code >= 40 && code <= 47) style = style.withBackground(kNormalPalette[code - 40]);
        else if (code >= 90 && code <= 97) style = style.withForeground(kBrightPalette[code - 90]);
        else if (code >= 100 && code <= 107) style = style.withBackground(kBrightPalette[code - 100]);
        break;
    }
  }
  return style;
}

ParsedLine AnsiParser::parseLineWithStyle(int index, QStringView row, AnsiStyle& style) const {
  using ansi_parser_impl::kBel;
  using ansi_parser_impl::kEsc;
  using ansi_parser_impl::SgrStage;
  QString text(row.size(), Qt::Uninitialized);
  QList<AnsiSegment> segments;
  segments.reserve(row.count(QChar(ansi_parser_impl::kEsc)) + 1);
  SgrStage sgr{*this, reinterpret_cast<char16_t*>(text.data()), segments, style};

  // The first stage drops OSC sequences: "ESC ]", no BEL or ESC, then BEL or "ESC ".
  enum OscState : std::uint8_t { ground, escape, body, bodyEscape } osc = ground;
  qsizetype oscStart = 0;
  const char16_t* units = reinterpret_cast<const char16_t*>(row.utf16());
  const qsizetype n = row.size();
  auto passThrough = [&](qsizetype from, qsizetype to) {
    for (qsizetype k = from; k < to; ++k) sgr.feed(units[k]);
  };

  qsizetype i = 0;
  while (i < n) {
    const char16_t c = units[i];
    switch (osc) {
      case ground:
        if (sgr.state != SgrStage::ground) {
          if (c == kEsc) {
            oscStart = i;
            osc = escape;
          } else {
            sgr.feed(c);
          }
          ++i;
        } else if (c != kEsc) {
          // Printable run: everything up to the next ESC is copied at once.
          qsizetype j = row.indexOf(QChar(kEsc), i + 1);
          if (j < 0) j = n;
          std::copy(units + i, units + j, sgr.buf + sgr.len);
          sgr.len += j - i;
          i = j;
        } else {
          // A whole "ESC[digits;m" in the source applies at once: it holds no ESC, so
          // no OSC can start inside it.
          qsizetype j = i + 1;
          if (j < n && units[j] == u'[') {
            ++j;
            while (j < n && ((units[j] >= u'0' && units[j] <= u'9') || units[j] == u';')) ++j;
            if (j < n && units[j] == u'm') {
              sgr.apply(applySgr(QStringView(units + i + 2, j - i - 2), sgr.style));
              i = j + 1;
              break;
            }
          }
          oscStart = i;
          osc = escape;
          ++i;
        }
        break;
      case escape:
        if (c == u']') {
          osc = body;
          ++i;
        } else {
          sgr.feed(kEsc);
          osc = ground;  // this unit is read again in the ground state
        }
        break;
      case body:
        if (c == kBel) {
          osc = ground;
        } else if (c == kEsc) {
          osc = bodyEscape;
        }
        ++i;
        break;
      case bodyEscape:
        if (c == u'\\') {
          osc = ground;
          ++i;
        } else {
          // No terminator: the attempt is text, and its ESC may start the next one.
          passThrough(oscStart, i - 1);
          oscStart = i - 1;
          osc = escape;
        }
        break;
    }
  }
  if (osc != ground) passThrough(oscStart, n);
  sgr.closeSegment();
  text.truncate(sgr.len);
  style = sgr.style;
  return ParsedLine(index, std::move(text), std::move(segments), style);
}

QList<ParsedLine> AnsiParser::parseLines(const QString& text) const {
  QList<ParsedLine> lines;
  lines.reserve(text.count(u'\n') + 1);
  AnsiStyle style;
  const QStringView all(text);
  qsizetype start = 0;
  int index = 0;
  while (true) {
    const qsizetype end = all.indexOf(u'\n', start);
    const QStringView row = end < 0 ? all.sliced(start) : all.sliced(start, end - start);
    lines.append(parseLineWithStyle(index++, row, style));
    if (end < 0) break;
    start = end + 1;
  }
  return lines;
}

Future<QList<ParsedLine>> AnsiParser::parseLinesAsync(const QString& text, const QColor& defaultForeground,
                                                      const QColor& defaultBackground) {
  struct Outcome {
    QList<ParsedLine> lines;
    std::exception_ptr error;
  };
  ParseLinesParams params{text, defaultForeground.rgba(), defaultBackground.rgba()};
  Completer<QList<ParsedLine>> completer;
  auto future = completer.future();
  QtConcurrent::run([params = std::move(params)] {
    Outcome out;
    try {
      out.lines = AnsiParser(params.defaultForeground, params.defaultBackground).parseLines(params.text);
    } catch (...) {
      out.error = std::current_exception();
    }
    return out;
  }).then(QCoreApplication::instance(), [completer](Outcome out) mutable {
    if (out.error) {
      completer.completeError(out.error);
    } else {
      completer.complete(std::move(out.lines));
    }
  });
  return future;
}

TerminalTextRun AnsiParser::segmentToTextSpan(QStringView text, const AnsiStyle& style, const QString& fontFamily,
                                              bool omitBackgrounds, double fontSize, double letterSpacing) const {
  std::uint32_t fg = style.foreground().value_or(foreground_);
  std::uint32_t bg = style.background().value_or(background_);
  if (style.inverse()) std::swap(fg, bg);
  QColor foreground = QColor::fromRgba(fg);
  if (style.dim()) foreground.setAlphaF(0.5f);
  QString shown = text.toString();
  if (style.inverse()) shown.replace(u' ', QChar(0x00A0));
  TerminalTextStyleOptions options;
  options.color = foreground;
  if (!omitBackgrounds && (style.inverse() || bg != background_)) options.backgroundColor = QColor::fromRgba(bg);
  options.fontWeight = style.bold() ? 700 : 400;
  options.italic = style.italic();
  if (style.underline()) options.decoration |= unsigned(TerminalTextDecoration::underline);
  if (style.strikethrough()) options.decoration |= unsigned(TerminalTextDecoration::lineThrough);
  options.letterSpacing = letterSpacing;
  return TerminalTextRun{std::move(shown), TerminalFontStyles::getTextStyle(fontFamily, fontSize, options)};
}

TerminalTextSpan AnsiParser::toTextSpan(QStringView text, const QList<AnsiSegment>& segments,
                                        const QString& fontFamily, bool omitBackgrounds, double fontSize,
                                        double letterSpacing) const {
  TerminalTextSpan span;
  span.runs.reserve(segments.size());
  for (const auto& s : segments) {
    span.runs.append(segmentToTextSpan(text.sliced(s.offset, s.length), s.style, fontFamily, omitBackgrounds,
                                       fontSize, letterSpacing));
  }
  return span;
}

TerminalTextSpan AnsiParser::lineToTextSpan(const ParsedLine& line, const QString& fontFamily, bool omitBackgrounds,
                                            double fontSize, double letterSpacing) const {
  return toTextSpan(line.plainText(), line.segments(), fontFamily, omitBackgrounds, fontSize, letterSpacing);
}

}  // namespace wendrake
