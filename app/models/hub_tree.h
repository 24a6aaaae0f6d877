#pragma once
// The hub's snapshot of the account's machines: each machine with its daemon and
// its whole tmux tree. Read only through fromJson; a new snapshot replaces the old
// one whole. A present key of the wrong JSON type fails the whole snapshot; within
// the bounds below, that is, since what is past them is never read.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "runtime/json/record_reader.h"

namespace wendrake {

// What a snapshot holds at most; the rest of a larger tree is left out with a log line.
// Sessions, windows and panes are entries: a machine holds at most
// kHubTreeMaxEntriesPerMachine, the whole tree (machines included) kHubTreeMaxEntries.
inline constexpr qsizetype kHubTreeMaxMachines = 200;
inline constexpr qsizetype kHubTreeMaxEntriesPerMachine = 2'000;
inline constexpr qsizetype kHubTreeMaxEntries = 5'000;

struct HubTreePane {
  // Texts as sent, not trimmed.
  QString paneId;
  QString title;
  QString cmd;
  QString agent;
  QString cwd;
  QString backend;
  bool active = false;
  std::optional<QDateTime> paneActivity;
  QString runState;
  bool outstandingWork = false;
  QString contentClass;
  int paneLeft = 0;
  int paneTop = 0;
  int paneWidth = 80;
  int paneHeight = 24;

  static RecordResult<HubTreePane> fromJson(const Json& json);

  // Nothing is happening in the pane: an empty pane, or an idle shell prompt.
  bool isQuiet() const;

  bool operator==(const HubTreePane&) const = default;
};

struct HubTreeWindow {
  int index = 0;
  QString name;
  QList<HubTreePane> panes;

  static RecordResult<HubTreeWindow> fromJson(const Json& json);
  bool operator==(const HubTreeWindow&) const = default;
};

struct HubTreeSession {
  QString name;
  std::optional<QDateTime> sessionActivity;
  QList<HubTreeWindow> windows;

  static RecordResult<HubTreeSession> fromJson(const Json& json);
  bool operator==(const HubTreeSession&) const = default;
};

struct HubTreeMachine {
  QString node;
  QString nodeIp;
  QStringList directWebSocketUrls;
  bool reachable = false;
  bool daemonUp = false;
  std::optional<QString> daemonMode;
  std::optional<qint64> daemonBuild;
  std::optional<QString> multiplexerActive;
  QStringList multiplexerAvailable;
  QStringList shellsAvailable;
  // None when the hub did not report them: readers then assume every launchable runner.
  std::optional<QStringList> agentsAvailable;
  std::optional<QString> loginShell;
  QString hostId;
  QString environment = QStringLiteral("native");
  std::optional<QString> daemonPublicKey;
  std::optional<qint64> lastHeartbeatMs;  // Unix milliseconds
  std::optional<QString> presence;        // "online", "stale" or "offline" as the hub sends it
  QList<HubTreeSession> sessions;

  static RecordResult<HubTreeMachine> fromJson(const Json& json);

  // hostId when not empty, else node.
  QString effectiveHostId() const;
  // The first direct URL whose host is not a private address, else the first URL.
  std::optional<QString> primaryDirectDaemonWsUrl() const;

  bool operator==(const HubTreeMachine&) const = default;
};

struct HubTreeSnapshot {
  // 64 bits: a hub may count in milliseconds, which passes 2^31 within a month.
  qint64 generation = 0;
  QList<HubTreeMachine> machines;

  static RecordResult<HubTreeSnapshot> fromJson(const Json& json);
  bool operator==(const HubTreeSnapshot&) const = default;
};

// Whether the URL's host is an RFC 1918 IPv4 address (10/8, 172.16/12, 192.168/16),
// judged by its first two parts only.
bool isRfc1918WsHost(const QString& url);

}  // namespace wendrake
