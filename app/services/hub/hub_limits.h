#pragma once
// Size bounds of the hub link.

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace wendrake {

// The largest hub WebSocket message taken: far above the largest tree snapshot or
// pane screen a hub sends, far below what would stall the JSON decoder or memory.
inline constexpr qint64 kHubMaxMessageBytes = 8LL * 1024 * 1024;

// What one list of pane states or attention items holds at most, as the tree
// snapshot does: per machine (by the entry's "node") and in all. One frame of the
// largest size holds about half a million entries.
inline constexpr qsizetype kHubListMaxPerMachine = 2'000;
inline constexpr qsizetype kHubListMaxEntries = 5'000;

// Counts the entries of one list a hub sent against those bounds.
class HubListBudget {
 public:
  // Whether the whole list's bound is reached: the rest goes unread.
  bool full() const { return taken_ >= kHubListMaxEntries; }
  // Takes one entry of `node` when it fits; an entry that does not is counted out.
  bool take(const QString& node) {
    qsizetype& ofNode = perNode_[node];
    if (full() || ofNode >= kHubListMaxPerMachine) {
      ++leftOut_;
      return false;
    }
    ++ofNode;
    ++taken_;
    return true;
  }
  void leaveOut(qsizetype count) { leftOut_ += count; }
  qsizetype taken() const { return taken_; }
  qsizetype leftOut() const { return leftOut_; }
  // The one log line for a list that was cut, naming it as `what`.
  QString cutLine(const QString& what) const {
    return QStringLiteral("%1 too large: kept %2, left out %3 past %4 per machine or %5 in all")
        .arg(what)
        .arg(taken_)
        .arg(leftOut_)
        .arg(kHubListMaxPerMachine)
        .arg(kHubListMaxEntries);
  }

 private:
  QHash<QString, qsizetype> perNode_;
  qsizetype taken_ = 0;
  qsizetype leftOut_ = 0;
};

}  // namespace wendrake
