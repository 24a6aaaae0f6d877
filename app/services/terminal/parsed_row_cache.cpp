#include "app/services/terminal/parsed_row_cache.h"

#include <algorithm>
#include <cstring>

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

bool ParsedRowCache::holds(const AnsiParser& parser, const QString& text) const {
  return valid_ && foreground_ == parser.defaultForegroundArgb() && background_ == parser.defaultBackgroundArgb() &&
         (text_.isSharedWith(text) || text_ == text);
}

void ParsedRowCache::clear() {
  valid_ = false;
  text_.clear();
  rows_.clear();
  starts_.clear();
  origins_.clear();
  work_ = {};
}

void ParsedRowCache::setStarts(const QString& text, qsizetype rowCount) {
  starts_.clear();
  starts_.reserve(std::size_t(rowCount));
  qsizetype from = 0;
  for (qsizetype r = 0; r < rowCount; ++r) {
    starts_.push_back(from);
    from = rowEndIn(text, from) + 1;
  }
}

void ParsedRowCache::adopt(const AnsiParser& parser, const QString& text, const QList<ParsedLine>& parsed) {
  const qsizetype rows = text.count(QLatin1Char('\n')) + 1;
  if (parsed.size() < rows) {
    clear();
    return;
  }
  valid_ = true;
  foreground_ = parser.defaultForegroundArgb();
  background_ = parser.defaultBackgroundArgb();
  text_ = text;
  rows_ = parsed.size() == rows ? parsed : parsed.mid(0, rows);
  setStarts(text, rows);
  origins_.assign(std::size_t(rows), -1);
  work_ = Work{0, rows, text.size()};
}

bool ParsedRowCache::update(const AnsiParser& parser, const QString& text, qsizetype parseBudget) {
  const bool sameColours =
      valid_ && foreground_ == parser.defaultForegroundArgb() && background_ == parser.defaultBackgroundArgb();
  if (sameColours && (text_.isSharedWith(text) || text_ == text)) {
    text_ = text;
    work_ = Work{rows_.size(), 0, 0};
    origins_.resize(std::size_t(rows_.size()));
    for (std::size_t r = 0; r < origins_.size(); ++r) origins_[r] = qsizetype(r);
    return true;
  }
  const auto* const units = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype size = text.size();
  const auto* const old = reinterpret_cast<const char16_t*>(text_.constData());
  const qsizetype oldRows = sameColours ? rows_.size() : 0;
  Work work;
  QList<ParsedLine> next;
  std::vector<qsizetype> nextStarts;
  next.reserve(std::max<qsizetype>(oldRows, 16));
  nextStarts.reserve(std::size_t(std::max<qsizetype>(oldRows, 16)));
  // Rows are moved out of the old list when nothing else shares it (a copy would
  // touch every row's storage); `taken` records where each came from, so that an
  // update that gives up can put them back.
  const bool movable = rows_.isDetached();
  std::vector<qsizetype> taken;
  std::vector<qsizetype> origins;
  origins.reserve(std::size_t(std::max<qsizetype>(oldRows, 16)));
  auto takeRow = [&](qsizetype j) {
    origins.push_back(j);
    if (movable) {
      next.append(std::move(rows_[j]));
      taken.push_back(j);
    } else {
      next.append(rows_.at(j));
      taken.push_back(-1);
    }
  };

  // Where the new text's first row stood in the old text (rows dropped at the top),
  // and how much of the text from there both share. Repeated rows (blank ones) make
  // several candidates: the first whose whole tail is shared wins, else the one that
  // shares the most.
  constexpr int kMaxCandidates = 8;
  qsizetype shift = 0;
  qsizetype shared = -1;
  const qsizetype firstEnd = rowEndIn(text, 0);
  int candidates = 0;
  for (qsizetype j = 0; j < oldRows && candidates < kMaxCandidates; ++j) {
    const qsizetype from = starts_[std::size_t(j)];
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

  // The rows that lie wholly in the shared part, taken over in one pass.
  qsizetype row = 0;  // next row of the new text
  qsizetype pos = 0;  // where it starts
  AnsiStyle style;    // the style carried into it
  if (shared >= 0 && (shift == 0 || rows_.at(shift - 1).endStyle() == AnsiStyle())) {
    const qsizetype base = starts_[std::size_t(shift)];
    qsizetype keptEnd = shift;
    for (qsizetype j = shift; j < oldRows; ++j) {
      const qsizetype end = rowEnd(j) - base;
      const bool whole = j + 1 < oldRows ? end < shared : (end <= shared && (end == size || units[end] == u'\n'));
      if (!whole) break;
      keptEnd = j + 1;
    }
    for (qsizetype j = shift; j < keptEnd; ++j) {
      takeRow(j);
      nextStarts.push_back(starts_[std::size_t(j)] - base);
    }
    row = keptEnd - shift;
    if (row > 0) {
      style = next.last().endStyle();
      pos = rowEnd(keptEnd - 1) - base + 1;
    }
  }

  // The rest row by row: a row is taken over when the old row at the same shift has
  // the same text and had the same style carried in.
  while (row == 0 || pos <= size) {
    const qsizetype end = rowEndIn(text, pos);
    const QStringView piece(units + pos, end - pos);
    const qsizetype j = row + shift;
    bool keep = false;
    if (j < oldRows) {
      const qsizetype from = starts_[std::size_t(j)];
      keep = rowEnd(j) - from == piece.size() &&
             std::memcmp(old + from, piece.utf16(), std::size_t(piece.size()) * 2) == 0 &&
             (j > 0 ? rows_.at(j - 1).endStyle() : AnsiStyle()) == style;
    }
    if (keep) {
      // The style carried out of the old row: read before the row moves.
      style = rows_.at(j).endStyle();
      takeRow(j);
    } else {
      if (parseBudget >= 0 && work.parsedUnits + piece.size() > parseBudget) {
        for (std::size_t r = 0; r < taken.size(); ++r) {
          if (taken[r] >= 0) rows_[taken[r]] = std::move(next[qsizetype(r)]);
        }
        work_ = Work{0, 0, work.parsedUnits};
        return false;
      }
      next.append(parser.parseLineWithStyle(int(row), piece, style));
      taken.push_back(-1);
      origins.push_back(-1);
      ++work.parsedRows;
      work.parsedUnits += piece.size();
    }
    nextStarts.push_back(pos);
    ++row;
    pos = end + 1;
  }

  for (qsizetype r = 0; r < next.size(); ++r) {
    if (next.at(r).index() != r) next[r].setIndex(int(r));
  }
  work.keptRows = next.size() - work.parsedRows;
  valid_ = true;
  foreground_ = parser.defaultForegroundArgb();
  background_ = parser.defaultBackgroundArgb();
  text_ = text;
  rows_ = std::move(next);
  starts_ = std::move(nextStarts);
  origins_ = std::move(origins);
  work_ = work;
  return true;
}

}  // namespace wendrake
