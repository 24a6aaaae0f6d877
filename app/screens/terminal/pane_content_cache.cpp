/*
 * Keeps recent pane frames in a hash map for lookup, paired with a linked list that holds their
 * age order. Each map entry stores the iterator of its key in the list, so removal needs no
 * search. Both containers must change together, and put and take are where that happens.
 */
#include "app/screens/terminal/pane_content_cache.h"

#include <QHashFunctions>

#include "app/services/terminal/terminal_frame_transition.h"
#include "app/services/terminal/terminal_scrollback.h"

namespace wendrake {

std::size_t PaneContentCache::KeyHash::operator()(const QString& key) const noexcept { return qHash(key); }

QString PaneContentCache::keyFor(const QString& connectionId, const QString& paneId) {
  return connectionId + QLatin1Char(':') + paneId;
}

TerminalContent PaneContentCache::truncate(const TerminalContent& frame) {
  QString kept = keepLastLines(frame.content(), kMaxLines, frame.lineBreakCount());
  // A frame within the limit keeps its own text and comes back as it is.
  if (kept.size() == frame.content().size()) return frame;
  TerminalContentUpdate update;
  update.content = std::move(kept);
  return frame.copyWith(std::move(update));
}

void PaneContentCache::put(const QString& key, const TerminalContent& frame) {
  // Drops an older frame of the same key first; otherwise emplace would keep the old entry while
  // the list held the key twice.
  take(key);
  order_.push_back(key);
  entries_.emplace(key, Entry{truncate(frame), std::prev(order_.end())});
  while (entries_.size() > static_cast<std::size_t>(kMaxEntries)) {
    // The map goes first because front() refers to the key that pop_front destroys.
    entries_.erase(order_.front());
    order_.pop_front();
  }
}

bool PaneContentCache::remember(const TerminalContent& frame, const QString& connectionId, int expectedCols,
                                int expectedRows) {
  // Rejecting an absent pane id here is what allows the dereference in the put call below. A
  // refusal leaves any earlier frame of the pane in place.
  if (frame.fromCache() || !frame.paneId() || frame.paneId()->isEmpty() || frame.content().isEmpty()) return false;
  if (frame.connectionId() != connectionId || frame.isLeasePlaceholderScreen()) return false;
  if (!TerminalReflowPolicy::canCacheDisplayContent(frame.paneWidth(), expectedCols, expectedRows, frame.paneHeight(),
                                                    0)) {
    return false;
  }
  put(keyFor(connectionId, *frame.paneId()), frame);
  return true;
}

std::optional<TerminalContent> PaneContentCache::take(const QString& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // Copied before the erase, which destroys the entry.
  TerminalContent frame = it->second.frame;
  order_.erase(it->second.order);
  entries_.erase(it);
  return frame;
}

QStringList PaneContentCache::keysOldestFirst() const {
  QStringList out;
  for (const QString& k : order_) out << k;
  return out;
}

}  // namespace wendrake
