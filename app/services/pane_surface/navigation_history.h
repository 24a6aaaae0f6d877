#pragma once
// Where the user has been on a pane surface: a bounded history of semantic
// locations with a cursor, and its stored form, which survives restarts.

#include <optional>

#include <QList>
#include <QString>

#include "app/services/pane_surface/surface_contracts.h"

namespace wendrake {

class PreferenceStore;

struct HistoryEntry {
  SemanticLocation location;
  qint64 atEpochMs = 0;  // when it was pushed

  Json toJson() const;
  static RecordResult<HistoryEntry> fromJson(const Json& value);
  bool operator==(const HistoryEntry&) const = default;
};

// A value: every operation answers a new history.
struct NavigationHistory {
  static constexpr int kMaxEntries = 128;

  QList<HistoryEntry> entries;  // oldest first
  int cursor = -1;              // the current entry; -1: none

  const HistoryEntry* current() const;
  bool canGoBack() const { return cursor > 0; }
  bool canGoForward() const { return cursor >= 0 && cursor < static_cast<int>(entries.size()) - 1; }

  // Drops the forward branch, appends, keeps the newest 128; the cursor lands on the
  // new entry. From a negative cursor the history starts afresh.
  NavigationHistory push(const SemanticLocation& location, qint64 atEpochMs) const;
  NavigationHistory back() const;
  NavigationHistory forward() const;

  Json toJson() const;
  // Elements of "entries" that are not objects are skipped; a missing cursor lands
  // on the last entry; a cursor outside -1..last is clamped into it.
  static RecordResult<NavigationHistory> fromJson(const Json& value);
  bool operator==(const NavigationHistory&) const = default;
};

// The history in the preference store under "pane_surface_nav_v1." + profile id +
// "." + device key.
class PaneSurfaceNavStore {
 public:
  static constexpr const char* kKeyPrefix = "pane_surface_nav_v1.";
  static constexpr const char* kDefaultProfileId = "masonry-stream";

  // `prefs` must outlive the store.
  explicit PaneSurfaceNavStore(PreferenceStore& prefs, QString profileId = QString::fromLatin1(kDefaultProfileId));

  QString keyFor(const QString& deviceKey) const;

  // The stored history; the empty history when none is stored or the stored text
  // does not read as one. Never throws.
  NavigationHistory load(const QString& deviceKey) const;
  // False (and a console line) when the store refused the write.
  bool save(const QString& deviceKey, const NavigationHistory& history);

 private:
  PreferenceStore& prefs_;
  QString profileId_;
};

}  // namespace wendrake
