#pragma once
// The hub's structured description of one pane: its place in the machine's tmux
// tree, generated titles, command, status, summary and history, agent activity,
// read state, thumbnail, follow-ups and closing marker. Immutable; a change is a
// new record.

#include <cstddef>
#include <optional>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/models/work_followup.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

// Whether the user has read the pane's latest settled output.
struct PaneReadState {
  QString paneKey;
  std::optional<double> latestSettledAt;  // Unix seconds
  std::optional<double> latestReadAt;     // Unix seconds
  bool unread = false;
  qint64 unreadSettledCount = 0;

  static RecordResult<PaneReadState> fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const PaneReadState&) const = default;
};

// One earlier state of the pane, in the hub's order.
struct PaneStateProjectionHistoryEntry {
  std::optional<QString> title;
  std::optional<QString> summary;
  QString status = QStringLiteral("unknown");
  bool actionable = false;
  double updatedAt = 0.0;

  static RecordResult<PaneStateProjectionHistoryEntry> fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const PaneStateProjectionHistoryEntry&) const = default;
};

// What the hub believes the pane's coding agent is doing.
struct PaneAgentActivity {
  QString state = QStringLiteral("unknown");  // "waiting" and "ongoing" mean something here
  QString evidence = QStringLiteral("none");
  std::optional<QString> runner;
  std::optional<double> updatedAt;
  double confidence = 0.0;
  QString reason;

  bool isWaiting() const { return state == u"waiting"; }
  bool isOngoing() const { return state == u"ongoing"; }

  static RecordResult<PaneAgentActivity> fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const PaneAgentActivity&) const = default;
};

// A generated picture of the session.
struct SessionThumbnailProjection {
  QString projectionId;
  QString targetKind;
  QString targetId;
  QString promptVersion;
  QString promptModel;
  QString imageModel;
  QString imageMime;
  QString inputHash;
  QString url;
  double updatedAt = 0.0;

  static RecordResult<SessionThumbnailProjection> fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const SessionThumbnailProjection&) const = default;
};

// The fields copyWith can replace; a field left none keeps the current value.
struct PaneStateProjectionChanges {
  std::optional<QString> title;
  std::optional<QMap<QString, QString>> titles;
  std::optional<QString> command;
  std::optional<QString> summary;
  std::optional<PaneReadState> readState;
  std::optional<double> titleProjectionUpdatedAt;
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
  QString adapter = QStringLiteral("fallback");
  std::optional<QString> title;
  QMap<QString, QString> titles;  // language code -> title
  std::optional<QString> titleEmoji;
  std::optional<QString> command;
  QString status = QStringLiteral("unknown");
  bool actionable = false;
  std::optional<QString> summary;
  QStringList suggestions;
  QList<PaneStateProjectionHistoryEntry> history;
  std::optional<SessionThumbnailProjection> sessionThumbnail;
  std::optional<PaneReadState> readState;
  std::optional<PaneAgentActivity> agentActivity;
  QList<WorkFollowup> followups;
  double updatedAt = 0.0;  // Unix seconds, 0 when none
  bool stale = false;
  qint64 episodeEpoch = 0;
  double titleProjectionUpdatedAt = 0.0;  // Unix seconds, 0 when none
  bool closing = false;
  qint64 closingSinceMs = 0;
  QString closingActor;

  // The hub's snake-case projection object. Fails on a value of the wrong JSON type
  // under a text, boolean or number key; integer fields are read from their text form
  // and never fail; other wrong-typed values take their defaults.
  static RecordResult<PaneStateProjection> fromJson(const Json& json);
  // The same snake-case object, keys written only where they carry something;
  // "window_index" as text. fromJson(toJson()) gives an equal record, titles per
  // language, follow-ups and the episode included.
  Json toJson() const;
  // The stored briefing: toJson without the history and the closing marker, the
  // command cut to kProjectionCommandMaxLength.
  Json toStoredJson() const;

  PaneStateProjection copyWith(const PaneStateProjectionChanges& changes) const;

  bool isAgentWaiting() const { return agentActivity && agentActivity->isWaiting(); }
  bool isAgentOngoing() const { return agentActivity && agentActivity->isOngoing(); }

  // A trimmed title that is not empty, or titles per language.
  bool hasTitle() const;

  // Title lookups; the rules live with the pane titles.
  std::optional<QString> shortTitle() const;
  std::optional<QString> stableShortTitle() const;
  std::optional<QString> stableShortTitleForLanguage(const QString& language) const;
  // The English full title, trimmed, when it is meaningful.
  std::optional<QString> fullTitleForLanguage() const;

  // Every field, the closing marker included: a push that only marks a pane closing
  // is a change the fleet model must publish.
  bool operator==(const PaneStateProjection& other) const;
};

size_t qHash(const PaneReadState& value, size_t seed = 0) noexcept;
size_t qHash(const PaneStateProjectionHistoryEntry& value, size_t seed = 0) noexcept;
size_t qHash(const PaneAgentActivity& value, size_t seed = 0) noexcept;
size_t qHash(const SessionThumbnailProjection& value, size_t seed = 0) noexcept;
size_t qHash(const PaneStateProjection& value, size_t seed = 0) noexcept;

inline constexpr qsizetype kProjectionCommandMaxLength = 1024;

// The command unchanged when none or short enough, else its first 1024 characters.
std::optional<QString> truncateProjectionCommand(const std::optional<QString>& command);

}  // namespace wendrake
