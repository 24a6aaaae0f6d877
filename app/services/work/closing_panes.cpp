/*
 * Keeps short-lived marks for panes that are being closed and answers whether a pane is one of
 * them. A mark matches when the pane id is equal and at least one machine name is shared, with
 * names compared without regard to case. Expiry is tested on each lookup, so the timed sweep only
 * frees old marks and raises the revision for listeners.
 */
#include "app/services/work/closing_panes.h"

namespace wendrake {

// The names {"Mac ", "mac", ""} give the single key "mac".
QSet<QString> ClosingPanes::_keys(const QStringList& names) {
  QSet<QString> keys;
  for (const QString& name : names) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) keys.insert(trimmed.toLower());
  }
  return keys;
}

void ClosingPanes::mark(const QString& paneId, const QStringList& names) {
  const QString pane = paneId.trimmed();
  QSet<QString> keys = _keys(names);
  if (pane.isEmpty() || keys.isEmpty()) return;
  // A second mark for the same pane is added beside the first; one clear with a shared name
  // removes both.
  marks_.push_back({.paneId = pane, .keys = std::move(keys), .expiresAt = Clock::current().monotonic() + kClosingMarkLife});
  _scheduleSweep();
  _bump();
}

void ClosingPanes::clear(const QString& paneId, const QStringList& names) {
  const QString pane = paneId.trimmed();
  const QSet<QString> keys = _keys(names);
  const auto removed = std::erase_if(marks_, [&](const LocalMark& m) { return m.paneId == pane && m.keys.intersects(keys); });
  if (removed > 0) _bump();
}

bool ClosingPanes::isClosing(const QString& paneId, const QStringList& names) const {
  const QString pane = paneId.trimmed();
  if (pane.isEmpty() || marks_.empty()) return false;
  const QSet<QString> keys = _keys(names);
  if (keys.isEmpty()) return false;
  const Millis now = Clock::current().monotonic();
  for (const LocalMark& m : marks_) {
    if (m.paneId == pane && m.expiresAt >= now && m.keys.intersects(keys)) return true;
  }
  return false;
}

void ClosingPanes::_scheduleSweep() {
  // One timer serves all marks and starts over with each new one. Marks made at 0 s and 20 s are
  // both removed by the sweep at 51 s, having expired at 30 s and 50 s.
  sweep_.stop();
  if (marks_.empty()) return;
  sweep_.start(kClosingSweepDelay, [this] { _sweep(); });
}

void ClosingPanes::_sweep() {
  const Millis now = Clock::current().monotonic();
  const auto removed = std::erase_if(marks_, [now](const LocalMark& m) { return m.expiresAt < now; });
  _scheduleSweep();
  if (removed > 0) _bump();
}

bool PaneClosingView::isClosing(const std::optional<QString>& paneId,
                                const std::vector<std::optional<QString>>& names) const {
  if (nothingClosing()) return false;
  const QString pane = paneId.value_or(QString()).trimmed();
  if (pane.isEmpty()) return false;
  QStringList kept;
  for (const std::optional<QString>& name : names) {
    if (name && !name->trimmed().isEmpty()) kept << name->trimmed();
  }
  if (kept.isEmpty()) return false;
  for (const QString& name : kept) {
    // Must be built just as the keys in closingKeys are: name "Mac" and pane "%3" give "mac:%3".
    if (closingKeys.contains(name.toLower() + u':' + pane)) return true;
  }
  return holder && holder->isClosing(pane, kept);
}

}  // namespace wendrake
