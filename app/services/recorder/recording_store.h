#pragma once
// The recordings on disk: the size cap and the snapshot. The total of the tree is
// kept in memory and only walked again at a start, after an audio file was
// registered, and when the kept total goes over the cap, so a flush under the cap
// touches no folder. Neither the walk nor the snapshot follows a link: what lies
// outside the recordings root is never counted, listed or deleted.

#include <optional>

#include <QString>

#include "runtime/json/json.h"

namespace wendrake {

class RecordingStore {
 public:
  explicit RecordingStore(qint64 maxBytes) : maxBytes_(maxBytes) {}

  // The next cap pass walks the tree.
  void markStale() { stale_ = true; }
  // Bytes appended below the root since the last walk.
  void noteWritten(qint64 bytes) { knownTotal_ += bytes; }
  qint64 knownTotal() const { return knownTotal_; }
  int walks() const { return walks_; }

  // Deletes the oldest files (never those of `activeId`) until the tree is at most
  // the cap. Never raises; an error ends the pass and is logged.
  void enforceCap(const QString& root, const std::optional<QString>& activeId);
  // {"recordings": the newest `keep` folders, "bytes": the total of all}; the caller
  // adds the state keys. Throws std::runtime_error when the root cannot be listed.
  Json listRecordings(const QString& root, int keep) const;

 private:
  qint64 maxBytes_;
  qint64 knownTotal_ = 0;
  bool stale_ = true;
  int walks_ = 0;
};

}  // namespace wendrake
