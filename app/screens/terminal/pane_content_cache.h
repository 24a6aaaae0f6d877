#pragma once
// The terminal screen's own recent screens of its panes, newest last: at most 40
// frames, each cut to its last 500 lines. Reading a key moves it to the newest
// place, so the pane looked at longest ago is the one evicted.

#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>

#include <QString>
#include <QStringList>

#include "app/services/terminal/terminal_content.h"

namespace wendrake {

class PaneContentCache {
 public:
  static constexpr int kMaxEntries = 40;
  static constexpr int kMaxLines = 500;

  // Connection id, ":" and pane id.
  static QString keyFor(const QString& connectionId, const QString& paneId);
  // The frame with at most the last 500 lines of its text; a frame within the limit
  // comes back as it is (the same instance).
  static TerminalContent truncate(const TerminalContent& frame);

  // Removes the key, stores the truncated frame as the newest entry and evicts the
  // oldest beyond 40.
  void put(const QString& key, const TerminalContent& frame);
  // Stores a live frame of the screen's connection under its pane when it fits the
  // expected geometry exactly (rows included); false when it is not kept: from the
  // cache, without a pane or text, of another connection, or the placeholder screen
  // of a pane held elsewhere.
  bool remember(const TerminalContent& frame, const QString& connectionId, int expectedCols, int expectedRows);
  // Removes the key and returns what it held.
  std::optional<TerminalContent> take(const QString& key);

  std::size_t size() const { return entries_.size(); }
  bool contains(const QString& key) const { return entries_.count(key) > 0; }
  QStringList keysOldestFirst() const;

 private:
  struct KeyHash {
    std::size_t operator()(const QString& key) const noexcept;
  };
  struct Entry {
    TerminalContent frame;
    std::list<QString>::iterator order;
  };
  std::list<QString> order_;  // oldest first
  std::unordered_map<QString, Entry, KeyHash> entries_;
};

}  // namespace wendrake
