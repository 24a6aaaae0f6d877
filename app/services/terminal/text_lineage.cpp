/*
 * Keeps the newest facts about shared text runs in one static deque: noting appends, lookup reads
 * from the newest end, and clearing empties it. Lookup matches texts by shared storage, not by
 * content, and may join two facts through a middle text. The deque has no lock, so calls must stay
 * on one thread.
 */
#include "app/services/terminal/text_lineage.h"

#include <algorithm>
#include <deque>

namespace wendrake {

namespace {

std::deque<TextLineage>& keptLineage() {
  static std::deque<TextLineage> kept;
  return kept;
}

// The same storage: an empty text shares the one empty block with every other.
bool sameText(const QString& a, const QString& b) { return !a.isEmpty() && a.size() == b.size() && a.isSharedWith(b); }

}  // namespace

std::optional<TextLineage> TextLineage::compose(const TextLineage& first, const TextLineage& next) {
  // Both ranges count units of the middle text. Two facts with madeFrom 0, earlierFrom 1 and
  // length 99 give lo 1 and hi 99, so the result has madeFrom 0, earlierFrom 2 and length 98.
  const qsizetype lo = std::max(next.earlierFrom, first.madeFrom);
  const qsizetype hi = std::min(next.earlierFrom + next.length, first.madeFrom + first.length);
  if (hi <= lo) return std::nullopt;
  return TextLineage{next.made, first.earlier, next.madeFrom + (lo - next.earlierFrom),
                     first.earlierFrom + (lo - first.madeFrom), hi - lo};
}

void noteTextLineage(const QString& made, const QString& earlier, qsizetype madeFrom, qsizetype earlierFrom,
                     qsizetype length) {
  // Texts that share storage are one text, so there is nothing to tie.
  if (length <= 0 || madeFrom < 0 || earlierFrom < 0 || madeFrom + length > made.size() ||
      earlierFrom + length > earlier.size() || made.isSharedWith(earlier)) {
    return;
  }
  std::deque<TextLineage>& kept = keptLineage();
  kept.push_back(TextLineage{made, earlier, madeFrom, earlierFrom, length});
  while (kept.size() > std::size_t(kTextLineageKept)) kept.pop_front();
}

std::optional<TextLineage> textLineageBetween(const QString& made, const QString& earlier) {
  const std::deque<TextLineage>& kept = keptLineage();
  for (auto last = kept.rbegin(); last != kept.rend(); ++last) {
    if (!sameText(last->made, made)) continue;
    if (sameText(last->earlier, earlier)) return *last;
    for (auto before = std::next(last); before != kept.rend(); ++before) {
      if (sameText(before->made, last->earlier) && sameText(before->earlier, earlier)) {
        return TextLineage::compose(*before, *last);
      }
    }
  }
  return std::nullopt;
}

void clearTextLineage() { keptLineage().clear(); }

}  // namespace wendrake
