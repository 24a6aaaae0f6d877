#pragma once
// Parsed rows kept from one text to the next. A pane's history changes by rows
// scrolled in at its bottom and dropped at its top, so a new history mostly holds
// the rows of the previous one: those rows stay where they are (dropped rows leave
// the front of the list, new ones join its end), and only rows whose text, or the
// style carried into them, differs are parsed. The rows of a screen shown under the
// history follow them, parsed afresh each time. The result always equals a full
// parse of the history and the screen joined by "\n".
//
// The work of an update is in proportion to the rows that changed, apart from the
// renumbering of rows that moved up and a comparison of the new history's units with
// the old one's, which proves the kept rows unchanged: where the code that made the
// new history recorded which run of the old one it kept (text_lineage.h), only the
// units past that run are compared. The rows change in
// place only while no one else holds the list; a shared list is copied first.
//
// UI thread only; the cache keeps the history it was given (a shared copy) to
// compare the next one against.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QString>

#include "app/services/terminal/ansi_parser.h"

namespace wendrake {

class ParsedRowCache {
 public:
  // What the last update did: rows dropped at the top, rows taken over, rows parsed
  // and the units parsed (of the history; the screen's rows are parsed every time).
  struct Work {
    qsizetype droppedRows = 0;
    qsizetype keptRows = 0;
    qsizetype parsedRows = 0;
    qsizetype parsedUnits = 0;
  };
  // Called once an update knows the rows it makes (of the history, and in all),
  // before it changes any: the caller lets go of its copies of rows() so that they
  // change in place.
  using BeforeChange = std::function<void(qsizetype historyRowCount, qsizetype rowCount)>;

  // Makes the rows those of `history` (and `screen` under it, when not empty), as
  // parser.parseLines of the joined text gives them. When the history rows to parse
  // would exceed `parseBudget` units, nothing changes and false is returned (the
  // caller parses elsewhere and hands the result to adopt()).
  bool update(const AnsiParser& parser, const QString& history, const QString& screen = QString(),
              qsizetype parseBudget = -1, const BeforeChange& beforeChange = {});
  // Takes rows parsed elsewhere: the rows of the history, then those of the screen.
  void adopt(const AnsiParser& parser, const QString& history, const QList<ParsedLine>& parsed);
  void clear();
  // `now` has the same units as `before`: when the cache holds `before`, it holds
  // `now` instead (a later update then compares by identity).
  void takeEqualText(const QString& before, const QString& now) {
    if (text_.isSharedWith(before)) text_ = now;
  }

  // True when the history rows are those of `text` under the parser's colours.
  bool holds(const AnsiParser& parser, const QString& text) const;
  // The history's rows, then the screen's.
  const QList<ParsedLine>& rows() const { return rows_; }
  qsizetype historyRowCount() const { return historyRows_; }
  const QString& text() const { return text_; }
  bool isEmpty() const { return !valid_; }
  const Work& lastWork() const { return work_; }
  // Rows of the last update that were parsed (ascending); every other history row r
  // is row r + droppedRows of the history before it.
  const std::vector<qsizetype>& parsedPositions() const { return parsed_; }

  // The TUI test over the history rows: three box-drawing or block code points in
  // them, or a row holding "esc to interrupt"; kept in step with the rows.
  bool historyLooksLikeTui() const { return escapeRows_ > 0 || boxCount_ >= 3; }
  // Box-drawing and block code points in the history rows, counted up to 3.
  int historyBoxCount() const { return int(std::min<qsizetype>(boxCount_, 3)); }
  // One row's part of that test: its box-drawing code points (up to 3) in the low
  // bits, and bit 2 when it holds "esc to interrupt".
  static std::uint8_t tuiMark(const QString& text);

 private:
  qsizetype start(qsizetype row) const { return starts_[std::size_t(row)] - startsBase_; }
  qsizetype rowEnd(qsizetype row) const {
    return row + 1 < historyRows_ ? start(row + 1) - 1 : text_.size();
  }
  void setHistory(const QString& text, qsizetype rowCount);
  // Every row and what is counted of them; the text and validity stay.
  void dropRows();
  void addMark(std::uint8_t mark, int sign);
  void appendScreen(const AnsiParser& parser, const QString& screen);

  bool valid_ = false;
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;
  QString text_;
  QList<ParsedLine> rows_;
  qsizetype historyRows_ = 0;
  // Where each history row begins, as an offset from startsBase_: dropping rows at
  // the top moves the base instead of every offset.
  std::deque<qsizetype> starts_;
  qsizetype startsBase_ = 0;
  std::deque<std::uint8_t> marks_;
  qsizetype boxCount_ = 0;
  qsizetype escapeRows_ = 0;
  std::vector<qsizetype> parsed_;
  Work work_;
};

// The row storage of one view's full parses, which run on a worker: the rows of a
// document the view lets go of go in, and the next parse takes its storage from
// them, so a long text parsed again reuses the memory of the last one instead of
// handing it back to the system and faulting it in again. The storage is lent
// whole to one parse at a time (a parse started meanwhile goes without) and comes
// back with its result. UI thread only, but for a job's run.
class ParsedRowStore {
 public:
  // Spare rows kept beyond twice those of the document shown.
  static constexpr qsizetype kSpareSlack = 1024;

  // What a job's run made: its rows, and the storage it took along (none when the
  // storage was out).
  struct Made {
    QList<ParsedLine> rows;
    std::shared_ptr<ParsedRowPool> storage;
  };
  struct Job {
    // The parse of the text under the parser's colours into `made`: on any thread, once.
    std::function<void()> run;
    std::shared_ptr<Made> made;
  };
  Job parseJob(const AnsiParser& parser, const QString& text);
  // Once a job's run has returned (or thrown): its rows, and its storage back home.
  QList<ParsedLine> collect(Made& made);
  // Rows the view let go of: the storage no one else shares is kept while the
  // storage is home, for at most about twice `shownRows` rows (the document shown
  // now, which the next parse is about as long as).
  void recycle(QList<ParsedLine>&& rows, qsizetype shownRows);
  void clear();
  // The storage, for a parse on this thread; none while it is lent.
  ParsedRowPool* home() const { return pool_.get(); }
  bool isLent() const { return !pool_; }
  std::size_t spareRows() const { return pool_ ? pool_->size() : 0; }

 private:
  std::shared_ptr<ParsedRowPool> pool_ = std::make_shared<ParsedRowPool>();
};

}  // namespace wendrake
