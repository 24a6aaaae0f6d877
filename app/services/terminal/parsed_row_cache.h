#pragma once
// Parsed rows kept from one text to the next. A pane's history changes by rows
// scrolled in at its bottom and dropped at its top, so a new history mostly holds
// the rows of the previous one: those rows are taken over as they are (their
// storage too), and only rows whose text, or the style carried into them, differs
// are parsed. The result always equals a full parse of the new text.
//
// UI thread only; the cache keeps the text it was given (a shared copy) to compare
// the next one against.

#include <cstdint>
#include <vector>

#include <QList>
#include <QString>

#include "app/services/terminal/ansi_parser.h"

namespace wendrake {

class ParsedRowCache {
 public:
  // What the last update did: rows taken over, rows parsed, and the units parsed.
  struct Work {
    qsizetype keptRows = 0;
    qsizetype parsedRows = 0;
    qsizetype parsedUnits = 0;
  };

  // Makes the rows those of `text`, as parser.parseLines(text) gives them. When the
  // rows to parse would exceed `parseBudget` units, nothing changes and false is
  // returned (the caller parses elsewhere and hands the result to adopt()).
  bool update(const AnsiParser& parser, const QString& text, qsizetype parseBudget = -1);
  // Takes rows parsed elsewhere: the first rows of `parsed` belong to `text`.
  void adopt(const AnsiParser& parser, const QString& text, const QList<ParsedLine>& parsed);
  void clear();

  // True when the rows are those of `text` under the parser's colours.
  bool holds(const AnsiParser& parser, const QString& text) const;
  const QList<ParsedLine>& rows() const { return rows_; }
  const QString& text() const { return text_; }
  bool isEmpty() const { return !valid_; }
  const Work& lastWork() const { return work_; }
  // For each row, the row of the previous text it was taken from, or -1 when it was
  // parsed; callers keep their own per-row facts in step with it.
  const std::vector<qsizetype>& origins() const { return origins_; }

 private:
  void setStarts(const QString& text, qsizetype rowCount);
  qsizetype rowEnd(qsizetype row) const {
    return row + 1 < qsizetype(starts_.size()) ? starts_[std::size_t(row) + 1] - 1 : text_.size();
  }

  bool valid_ = false;
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;
  QString text_;
  QList<ParsedLine> rows_;
  std::vector<qsizetype> starts_;  // where each row begins in text_
  std::vector<qsizetype> origins_;
  Work work_;
};

}  // namespace wendrake
