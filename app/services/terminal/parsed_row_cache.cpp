#include "app/services/terminal/parsed_row_cache.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "app/services/terminal/terminal_scrollback.h"
#include "app/services/terminal/text_lineage.h"

namespace wendrake {

namespace {

// Units the two runs share from their start; memcmp by blocks, then unit by unit.
qsizetype commonPrefix(const char16_t* a, const char16_t* b, qsizetype n) {
  constexpr qsizetype kBlock = 2048;
  qsizetype at = 0;
  while (at + kBlock <= n && std::memcmp(a + at, b + at, std::size_t(kBlock) * sizeof(char16_t)) == 0) at += kBlock;
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

qsizetype rowEndIn(const QString& text, qsizetype from) {
  const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
  return at < 0 ? text.size() : at;
}

}  // namespace

std::uint8_t ParsedRowCache::tuiMark(const QString& text) {
  int boxes = 0;
  for (qsizetype i = 0; i < text.size() && boxes < 3; ++i) {
    char32_t cp = text.at(i).unicode();
    if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    if (cp >= 0x2500 && cp <= 0x259F) ++boxes;
  }
  return std::uint8_t(boxes | (TerminalScrollPolicy::_containsIgnoreCase(text) ? 4 : 0));
}

void ParsedRowCache::addMark(std::uint8_t mark, int sign) {
  boxCount_ += sign * (mark & 3);
  escapeRows_ += sign * ((mark & 4) ? 1 : 0);
}

bool ParsedRowCache::holds(const AnsiParser& parser, const QString& text) const {
  return valid_ && foreground_ == parser.defaultForegroundArgb() && background_ == parser.defaultBackgroundArgb() &&
         (text_.isSharedWith(text) || text_ == text);
}

void ParsedRowCache::dropRows() {
  rows_.clear();
  historyRows_ = 0;
  starts_.clear();
  startsBase_ = 0;
  marks_.clear();
  boxCount_ = 0;
  escapeRows_ = 0;
}

void ParsedRowCache::clear() {
  valid_ = false;
  text_.clear();
  dropRows();
  parsed_.clear();
  work_ = {};
}

void ParsedRowCache::setHistory(const QString& text, qsizetype rowCount) {
  starts_.clear();
  startsBase_ = 0;
  marks_.clear();
  boxCount_ = 0;
  escapeRows_ = 0;
  qsizetype from = 0;
  for (qsizetype r = 0; r < rowCount; ++r) {
    starts_.push_back(from);
    from = rowEndIn(text, from) + 1;
    const std::uint8_t mark = tuiMark(rows_.at(r).plainText());
    marks_.push_back(mark);
    addMark(mark, 1);
  }
}

void ParsedRowCache::adopt(const AnsiParser& parser, const QString& history, const QList<ParsedLine>& parsed) {
  const qsizetype rows = history.count(QLatin1Char('\n')) + 1;
  if (parsed.size() < rows) {
    clear();
    return;
  }
  valid_ = true;
  foreground_ = parser.defaultForegroundArgb();
  background_ = parser.defaultBackgroundArgb();
  text_ = history;
  rows_ = parsed;
  historyRows_ = rows;
  setHistory(history, rows);
  parsed_.clear();
  for (qsizetype r = 0; r < rows; ++r) parsed_.push_back(r);
  work_ = Work{0, 0, rows, history.size()};
}

void ParsedRowCache::appendScreen(const AnsiParser& parser, const QString& screen) {
  if (screen.isEmpty()) return;
  AnsiStyle style = historyRows_ > 0 ? rows_.at(historyRows_ - 1).endStyle() : AnsiStyle();
  int index = int(historyRows_);
  for (QStringView row : QStringView(screen).tokenize(QLatin1Char('\n'))) {
    rows_.append(parser.parseLineWithStyle(index++, row, style));
  }
}

bool ParsedRowCache::update(const AnsiParser& parser, const QString& history, const QString& screen,
                            qsizetype parseBudget, const BeforeChange& beforeChange) {
  const bool sameColours =
      valid_ && foreground_ == parser.defaultForegroundArgb() && background_ == parser.defaultBackgroundArgb();
  const auto* const units = reinterpret_cast<const char16_t*>(history.constData());
  const qsizetype size = history.size();
  const auto* const old = reinterpret_cast<const char16_t*>(text_.constData());
  const qsizetype oldRows = sameColours ? historyRows_ : 0;

  // The plan, made without changing anything: how many rows leave the top (`shift`),
  // how many after them are kept as one run (`prefix`), and, for the rows after
  // those, the starts of all and the parses of those that changed.
  struct Replacement {
    qsizetype row;
    ParsedLine line;
  };
  std::vector<Replacement> replaced;
  std::vector<qsizetype> restStarts;
  qsizetype shift = 0;
  qsizetype prefix = 0;
  qsizetype newRows = 0;
  qsizetype parsedUnits = 0;

  if (sameColours && (text_.isSharedWith(history) || text_ == history)) {
    prefix = newRows = oldRows;
  } else {
    // Where the new text's first row stood in the old text (rows dropped at the top),
    // and how much of the text from there both share. Repeated rows (blank ones) make
    // several candidates: the first whose whole tail is shared wins, else the one that
    // shares the most.
    constexpr int kMaxCandidates = 8;
    qsizetype shared = -1;
    const qsizetype firstEnd = rowEndIn(history, 0);
    int candidates = 0;
    // The code that made the new text may know that it begins with the old text from
    // one of its rows on (rows dropped at the top, others appended): that run is
    // shared without comparing it, and only what follows it is compared.
    if (const std::optional<TextLineage> lineage = sameColours ? textLineageBetween(history, text_) : std::nullopt;
        lineage && lineage->madeFrom == 0) {
      const auto kept = starts_.begin() + oldRows;
      const auto at = std::lower_bound(starts_.begin(), kept, lineage->earlierFrom + startsBase_);
      if (at != kept && *at - startsBase_ == lineage->earlierFrom) {
        shift = at - starts_.begin();
        const qsizetype from = start(shift);
        const qsizetype reach = std::min(size, text_.size() - from);
        const qsizetype known = std::min(lineage->length, reach);
        shared = known + commonPrefix(units + known, old + from + known, reach - known);
        candidates = kMaxCandidates;
      }
    }
    for (qsizetype j = 0; j < oldRows && candidates < kMaxCandidates; ++j) {
      const qsizetype from = start(j);
      if (rowEnd(j) - from != firstEnd || std::memcmp(old + from, units, std::size_t(firstEnd) * 2) != 0) continue;
      ++candidates;
      const qsizetype reach = std::min(size, text_.size() - from);
      const qsizetype common = commonPrefix(units, old + from, reach);
      if (common > shared) {
        shift = j;
        shared = common;
      }
      if (common == reach) break;
    }

    // The rows that lie wholly in the shared part. Their ends grow with the row, so
    // the first that does not is found by halving.
    qsizetype row = 0;  // next row of the new text
    qsizetype pos = 0;  // where it starts
    AnsiStyle style;    // the style carried into it
    if (shared >= 0 && (shift == 0 || rows_.at(shift - 1).endStyle() == AnsiStyle())) {
      const qsizetype base = start(shift);
      qsizetype lo = shift, hi = oldRows - 1;  // rows before the last end where the next starts
      while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (start(mid + 1) - 1 - base < shared) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      qsizetype keptEnd = lo;
      if (lo == oldRows - 1) {
        const qsizetype end = text_.size() - base;
        if (end <= shared && (end == size || units[end] == u'\n')) keptEnd = oldRows;
      }
      row = prefix = keptEnd - shift;
      if (row > 0) {
        style = rows_.at(keptEnd - 1).endStyle();
        pos = rowEnd(keptEnd - 1) - base + 1;
      }
    }

    // The rest row by row: a row is kept when the old row at the same shift has the
    // same text and had the same style carried in.
    while (row == 0 || pos <= size) {
      const qsizetype end = rowEndIn(history, pos);
      const QStringView piece(units + pos, end - pos);
      const qsizetype j = row + shift;
      bool keep = false;
      if (j < oldRows) {
        const qsizetype from = start(j);
        keep = rowEnd(j) - from == piece.size() &&
               std::memcmp(old + from, piece.utf16(), std::size_t(piece.size()) * 2) == 0 &&
               (j > 0 ? rows_.at(j - 1).endStyle() : AnsiStyle()) == style;
      }
      if (keep) {
        style = rows_.at(j).endStyle();
      } else {
        if (parseBudget >= 0 && parsedUnits + piece.size() > parseBudget) {
          work_ = Work{0, 0, 0, parsedUnits};
          return false;
        }
        replaced.push_back({row, parser.parseLineWithStyle(int(row), piece, style)});
        parsedUnits += piece.size();
      }
      restStarts.push_back(pos);
      ++row;
      pos = end + 1;
    }
    newRows = row;
  }

  const qsizetype screenRows = screen.isEmpty() ? 0 : screen.count(QLatin1Char('\n')) + 1;
  if (beforeChange) beforeChange(newRows, newRows + screenRows);

  if (!sameColours) {
    dropRows();
  } else {
    rows_.resize(historyRows_);  // the old screen's rows
  }
  if (shift > 0) {
    for (qsizetype r = 0; r < shift; ++r) {
      addMark(marks_.front(), -1);
      marks_.pop_front();
    }
    startsBase_ = starts_[std::size_t(shift)];
    starts_.erase(starts_.begin(), starts_.begin() + shift);
    rows_.remove(0, shift);
  }
  if (rows_.size() > newRows) {
    for (qsizetype r = newRows; r < rows_.size(); ++r) addMark(marks_[std::size_t(r)], -1);
    marks_.resize(std::size_t(newRows));
    rows_.resize(newRows);
  }
  starts_.resize(std::size_t(prefix));
  for (qsizetype at : restStarts) starts_.push_back(at + startsBase_);
  parsed_.clear();
  for (Replacement& r : replaced) {
    const std::uint8_t mark = tuiMark(r.line.plainText());
    addMark(mark, 1);
    parsed_.push_back(r.row);
    if (r.row < rows_.size()) {
      addMark(marks_[std::size_t(r.row)], -1);
      marks_[std::size_t(r.row)] = mark;
      rows_[r.row] = std::move(r.line);
    } else {
      marks_.push_back(mark);
      rows_.append(std::move(r.line));
    }
  }
  // Rows that moved up take their new numbers.
  if (shift > 0) {
    for (qsizetype r = 0; r < rows_.size(); ++r) rows_[r].setIndex(int(r));
  }

  valid_ = true;
  foreground_ = parser.defaultForegroundArgb();
  background_ = parser.defaultBackgroundArgb();
  text_ = history;
  historyRows_ = newRows;
  work_ = Work{shift, newRows - qsizetype(replaced.size()), qsizetype(replaced.size()), parsedUnits};
  appendScreen(parser, screen);
  return true;
}

ParsedRowStore::Job ParsedRowStore::parseJob(const AnsiParser& parser, const QString& text) {
  auto made = std::make_shared<Made>();
  made->storage = std::move(pool_);
  pool_.reset();
  const AnsiParser worker(parser.defaultForegroundArgb(), parser.defaultBackgroundArgb());
  return Job{[worker, text, made] { made->rows = worker.parseLines(text, made->storage.get()); }, made};
}

QList<ParsedLine> ParsedRowStore::collect(Made& made) {
  if (!pool_ && made.storage) pool_ = std::move(made.storage);
  made.storage.reset();
  return std::exchange(made.rows, QList<ParsedLine>());
}

void ParsedRowStore::recycle(QList<ParsedLine>&& rows, qsizetype shownRows) {
  if (!pool_) {
    rows = QList<ParsedLine>();
    return;
  }
  pool_->recycle(std::move(rows));
  // A document much shorter than the last: its parses will not take all that storage.
  if (qsizetype(pool_->size()) > 2 * shownRows + kSpareSlack) pool_->clear();
}

void ParsedRowStore::clear() {
  if (pool_) pool_->clear();
}

}  // namespace wendrake
