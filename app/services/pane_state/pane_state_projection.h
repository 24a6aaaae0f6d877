#pragma once
// The hub's structured description of one pane: its place in the machine's tmux
// tree, generated titles, command, summary and history, read state and closing
// marker. Immutable; a change is a new record.

#include <optional>

#include <QList>
#include <QMap>
#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

// Whether the user has read the pane's latest settled output.
struct PaneReadState {
  QString paneKey;
  std::optional<double> latestSettledAt;  // Unix seconds
  std::optional<double> latestReadAt;     // Unix seconds
  bool unread = false;
  qint64 unreadSettledCount = 0;

  bool operator==(const PaneReadState&) const = default;
};

// One earlier state of the pane, in the hub's order.
struct PaneStateProjectionHistoryEntry {
  std::optional<QString> title;
  std::optional<QString> summary;
  QString status = QStringLiteral("unknown");
  bool actionable = false;
  double updatedAt = 0.0;

  bool operator==(const PaneStateProjectionHistoryEntry&) const = default;
};

struct PaneStateProjection {
  QString id;
  QString node;
  QString paneId;
  QString sessionName;
  QString sessionId;
  QString sessionCreated;
  qint64 windowIndex = 0;
  QString windowId;
  QString panePid;
  std::optional<QString> title;
  QMap<QString, QString> titles;  // language code -> title
  std::optional<QString> summary;
  std::optional<QString> command;
  QList<PaneStateProjectionHistoryEntry> history;
  std::optional<PaneReadState> readState;
  double updatedAt = 0.0;                 // Unix seconds, 0 when none
  qint64 episodeEpoch = 0;
  double titleProjectionUpdatedAt = 0.0;  // Unix seconds, 0 when none
  bool closing = false;
  qint64 closingSinceMs = 0;
  QString closingActor;

  // The hub's snake-case projection object. Fails on a value of the wrong JSON type;
  // integer fields are read from their text form and never fail.
  static RecordResult<PaneStateProjection> fromJson(const Json& json);
  // The same snake-case object, for the stored fleet state: fromJson(toJson()) gives
  // an equal record. Absent optional values are null.
  Json toJson() const;
  // The stored briefing: toJson without the history and the closing marker, the
  // command cut to kProjectionCommandMaxLength.
  Json toStoredJson() const;

  // A trimmed title that is not empty, or titles per language.
  bool hasTitle() const;

  // Every field but the closing marker (closing, since, actor).
  bool operator==(const PaneStateProjection& other) const;
};

inline constexpr qsizetype kProjectionCommandMaxLength = 1024;

// The command unchanged when none or short enough, else its first 1024 characters.
std::optional<QString> truncateProjectionCommand(const std::optional<QString>& command);

}  // namespace wendrake
