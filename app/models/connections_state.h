#pragma once
// The saved machines, whether they are still loading, why the last load failed, and
// which stored records it could not read.

#include <optional>

#include <QList>
#include <QString>

#include "app/models/connection.h"

namespace wendrake {

// A stored record that did not read as a connection. It stays stored as it was, and
// the state names it so that the user can learn of it.
struct SkippedConnectionRecord {
  int position = 0;  // its index in the stored list as it was loaded
  QString id;        // its "id" and "name" when they are texts, else empty
  QString name;
  QString reason;    // why it did not read

  bool operator==(const SkippedConnectionRecord&) const = default;
};

struct ConnectionsState {
  QList<Connection> connections;
  bool isLoading = false;
  std::optional<QString> error;  // the failure of the last load; any later change clears it
  // The records the last load skipped, in stored order; kept until the next load.
  QList<SkippedConnectionRecord> skippedRecords;

  bool operator==(const ConnectionsState&) const = default;
};

}  // namespace wendrake
