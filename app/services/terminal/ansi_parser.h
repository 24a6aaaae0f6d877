#pragma once
// Screen text with SGR sequences into styled rows. A row ends only at "\n"; OSC
// sequences (titles, hyperlink markers) vanish; SGR (with ";" parameters and ":"
// sub-parameters, as tmux writes underline shapes and colours) sets the style,
// which carries over into the next row; other complete CSI sequences vanish
// unread; any other escape stays in the text as it is.
//
// AnsiStyle is a small value compared by value; a ParsedLine keeps its row's plain
// text once and its segments index into it, so a parse allocates per row, never
// per sequence.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QList>
#include <QString>

#include "app/services/terminal/row_texts.h"
#include "app/services/terminal/terminal_font_styles.h"
#include "runtime/async/completer.h"

namespace wendrake {

struct AnsiStyle {
  enum Flag : std::uint8_t {
    kHasForeground = 1 << 0,
    kHasBackground = 1 << 1,
    kBold = 1 << 2,
    kItalic = 1 << 3,
    kUnderline = 1 << 4,
    kStrikethrough = 1 << 5,
    kDim = 1 << 6,
    kInverse = 1 << 7,
  };
  // `underlineBits`: the underline's shape less one (0 is single) while kUnderline
  // is set, and whether an underline colour is set.
  static constexpr std::uint8_t kUnderlineShapeMask = 0x07;
  static constexpr std::uint8_t kHasUnderlineColour = 0x08;

  // Zero unless the matching kHas flag is set, so == compares what is shown.
  std::uint32_t foregroundArgb = 0;
  std::uint32_t backgroundArgb = 0;
  std::uint32_t underlineArgb = 0;
  std::uint8_t flags = 0;
  std::uint8_t underlineBits = 0;

  std::optional<std::uint32_t> foreground() const {
    return (flags & kHasForeground) ? std::optional<std::uint32_t>(foregroundArgb) : std::nullopt;
  }
  std::optional<std::uint32_t> background() const {
    return (flags & kHasBackground) ? std::optional<std::uint32_t>(backgroundArgb) : std::nullopt;
  }
  // None means the text's own colour.
  std::optional<std::uint32_t> underlineColour() const {
    return (underlineBits & kHasUnderlineColour) ? std::optional<std::uint32_t>(underlineArgb) : std::nullopt;
  }
  bool bold() const { return flags & kBold; }
  bool italic() const { return flags & kItalic; }
  bool underline() const { return flags & kUnderline; }
  TerminalUnderline underlineShape() const {
    return underline() ? TerminalUnderline(1 + (underlineBits & kUnderlineShapeMask)) : TerminalUnderline::none;
  }
  bool strikethrough() const { return flags & kStrikethrough; }
  bool dim() const { return flags & kDim; }
  bool inverse() const { return flags & kInverse; }
  bool isDefault() const { return flags == 0 && underlineBits == 0; }

  AnsiStyle withForeground(std::optional<std::uint32_t> argb) const;
  AnsiStyle withBackground(std::optional<std::uint32_t> argb) const;
  AnsiStyle withUnderlineColour(std::optional<std::uint32_t> argb) const;
  // kUnderline on keeps the shape there is (single at first); off clears it.
  AnsiStyle withFlag(Flag flag, bool on) const;
  AnsiStyle withUnderline(TerminalUnderline shape) const;

  bool operator==(const AnsiStyle&) const = default;
};
static_assert(sizeof(AnsiStyle) <= 16);

// A run of a row's plain text with one style.
struct AnsiSegment {
  int offset = 0;
  int length = 0;  // never 0 when the parser makes it
  AnsiStyle style;
  bool operator==(const AnsiSegment&) const = default;
};

// A row's segments, in order: a view of storage its ParsedLine owns (or of a list),
// valid while that lives.
class AnsiSegments {
 public:
  using value_type = AnsiSegment;
  using const_iterator = const AnsiSegment*;
  using iterator = const_iterator;
  using size_type = qsizetype;

  AnsiSegments() = default;
  AnsiSegments(const AnsiSegment* data, qsizetype size) : data_(data), size_(size) {}
  // A view of the list's elements: the list must outlive it and stay unchanged.
  AnsiSegments(const QList<AnsiSegment>& list) : data_(list.constData()), size_(list.size()) {}  // NOLINT

  const AnsiSegment* begin() const { return data_; }
  const AnsiSegment* end() const { return data_ + size_; }
  const AnsiSegment* constData() const { return data_; }
  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  bool empty() const { return size_ == 0; }
  const AnsiSegment& operator[](qsizetype i) const { return data_[i]; }
  const AnsiSegment& front() const { return data_[0]; }
  const AnsiSegment& back() const { return data_[size_ - 1]; }
  QList<AnsiSegment> toList() const { return QList<AnsiSegment>(begin(), end()); }

  friend bool operator==(const AnsiSegments& a, const AnsiSegments& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  const AnsiSegment* data_ = nullptr;
  qsizetype size_ = 0;
};

struct ParsedLineParts;
class ParsedRowPool;

class ParsedLine {
 public:
  ParsedLine() : ParsedLine(0, QString(), AnsiSegments(), AnsiStyle()) {}
  // Segments must cover `plainText` in order.
  ParsedLine(int index, QString plainText, AnsiSegments segments, AnsiStyle endStyle);
  // Builds the plain text from separate pieces: the way other code makes rows.
  static ParsedLine fromRuns(int index, const QList<QPair<QString, AnsiStyle>>& runs, AnsiStyle endStyle);

  ParsedLine(const ParsedLine&) = default;
  ParsedLine& operator=(const ParsedLine&) = default;
  // A moved-from row is empty, as its text is.
  ParsedLine(ParsedLine&& other) noexcept
      : index_(other.index_),
        segmentCount_(std::exchange(other.segmentCount_, 0)),
        text_(std::move(other.text_)),
        segments_(std::exchange(other.segments_, nullptr)),
        endStyle_(other.endStyle_),
        renderSignature_(other.renderSignature_) {}
  ParsedLine& operator=(ParsedLine&& other) noexcept {
    index_ = other.index_;
    segmentCount_ = std::exchange(other.segmentCount_, 0);
    text_ = std::move(other.text_);
    segments_ = std::exchange(other.segments_, nullptr);
    endStyle_ = other.endStyle_;
    renderSignature_ = other.renderSignature_;
    return *this;
  }

  int index() const { return index_; }
  // A row kept from an earlier parse takes its place in the new one.
  void setIndex(int index) { index_ = index; }
  AnsiSegments segments() const { return AnsiSegments(segments_, segmentCount_); }
  const AnsiStyle& endStyle() const { return endStyle_; }
  std::size_t renderSignature() const { return renderSignature_; }
  const QString& plainText() const { return text_; }
  QStringView segmentText(const AnsiSegment& segment) const {
    return QStringView(text_).sliced(segment.offset, segment.length);
  }
  // The cells segment k takes, as FontCalculator::getTextDisplayWidth counts its
  // text: measured once when the row is made, so that drawing reads them.
  int segmentCells(qsizetype k) const { return reinterpret_cast<const std::int32_t*>(segments_ + segmentCount_)[k]; }

  static std::size_t computeRenderSignature(QStringView text, AnsiSegments segments);

 private:
  friend struct ParsedLineParts;
  explicit ParsedLine(std::nullptr_t) {}

  int index_ = 0;
  int segmentCount_ = 0;
  // The segments, then their cells, live in the text's own allocation, past its end
  // (and its terminator), so a row is one allocation. The text is never changed in place,
  // and a copy of it that is changed detaches first, so they stay as written.
  QString text_;
  const AnsiSegment* segments_ = nullptr;
  AnsiStyle endStyle_;
  std::size_t renderSignature_ = 0;
};

// The storage of rows a document let go, taken again by the next parse: a long text
// parsed again then reuses the memory of the last one instead of handing it back to
// the system and faulting it in again. One owner, one thread at a time.
class ParsedRowPool {
 public:
  // The most rows whose storage is kept.
  static constexpr std::size_t kMaxRows = 1 << 18;

  // Keeps the storage of the rows that nothing else shares, and empties the list.
  void recycle(QList<ParsedLine>&& rows);
  std::size_t size() const { return free_.size(); }
  void clear() { free_.clear(); }

 private:
  friend struct ParsedLineParts;
  std::vector<QString> free_;
};

// The rows' plain texts, read in place: the list must outlive the view, unchanged.
inline RowTexts plainTextsOf(const QList<ParsedLine>& rows) {
  return RowTexts(&rows, rows.size(), [](const void* list, qsizetype row) -> const QString& {
    return static_cast<const QList<ParsedLine>*>(list)->at(row).plainText();
  });
}

struct ParseLinesParams {
  QString text;
  std::uint32_t defaultForeground = 0;
  std::uint32_t defaultBackground = 0;
};

class AnsiParser {
 public:
  static constexpr std::uint32_t kNormalPalette[8] = {0xFF000000, 0xFFCD3131, 0xFF0DBC79, 0xFFE5E510,
                                                      0xFF2472C8, 0xFFBC3FBC, 0xFF11A8CD, 0xFFE5E5E5};
  static constexpr std::uint32_t kBrightPalette[8] = {0xFF666666, 0xFFF14C4C, 0xFF23D18B, 0xFFF5F543,
                                                      0xFF3B8EEA, 0xFFD670D6, 0xFF29B8DB, 0xFFFFFFFF};

  AnsiParser(const QColor& defaultForeground, const QColor& defaultBackground);
  AnsiParser(std::uint32_t defaultForegroundArgb, std::uint32_t defaultBackgroundArgb)
      : foreground_(defaultForegroundArgb), background_(defaultBackgroundArgb) {}

  // One line per "\n"-separated row; an empty text gives one empty row. With a pool,
  // the rows take their storage from it first.
  QList<ParsedLine> parseLines(const QString& text, ParsedRowPool* pool = nullptr) const;
  // The same list, computed on a worker thread; completes on the event loop. A
  // failure of the worker completes the future with the error.
  static Future<QList<ParsedLine>> parseLinesAsync(const QString& text, const QColor& defaultForeground,
                                                   const QColor& defaultBackground);

  // One row with the style carried in; `style` becomes the style at its end.
  ParsedLine parseLineWithStyle(int index, QStringView row, AnsiStyle& style) const;
  // One SGR parameter string (the part between "ESC[" and "m") applied to a style.
  AnsiStyle applySgr(QStringView params, AnsiStyle style) const;
  std::uint32_t color256(std::int64_t n) const;

  TerminalTextSpan lineToTextSpan(const ParsedLine& line, const QString& fontFamily, bool omitBackgrounds,
                                  double fontSize, double letterSpacing) const;
  TerminalTextSpan toTextSpan(QStringView text, AnsiSegments segments, const QString& fontFamily,
                              bool omitBackgrounds, double fontSize, double letterSpacing) const;
  TerminalTextRun segmentToTextSpan(QStringView text, const AnsiStyle& style, const QString& fontFamily,
                                    bool omitBackgrounds, double fontSize, double letterSpacing) const;

  QColor defaultBackground() const;
  std::uint32_t defaultForegroundArgb() const { return foreground_; }
  std::uint32_t defaultBackgroundArgb() const { return background_; }

 private:
  std::uint32_t foreground_;
  std::uint32_t background_;
};

}  // namespace wendrake

// Styles and segments copy as bytes; a row moves as its members do.
Q_DECLARE_TYPEINFO(wendrake::AnsiStyle, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(wendrake::AnsiSegment, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(wendrake::ParsedLine, Q_RELOCATABLE_TYPE);
