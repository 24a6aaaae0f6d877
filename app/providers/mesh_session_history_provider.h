#pragma once
// The hub's recorded tmux session layouts and the restore of one of them, over
// the hub's HTTPS API. Each request has 30 s in all; a silent hub ends as a failure.

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/models/connection.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/async_notifier.h"

namespace wendrake {

class ProviderContainer;

struct MeshSessionSnapshot {
  QString node;
  QString sessionName;
  QDateTime observedAt;  // local time
  qint64 paneCount = 0;
  qint64 windowCount = 0;

  // Throws std::runtime_error for a "node" or session name that is not text or null.
  static MeshSessionSnapshot fromJson(const Json& json);
  qint64 atMs() const { return observedAt.toMSecsSinceEpoch(); }
  QString layoutSummary() const;
  bool operator==(const MeshSessionSnapshot&) const = default;
};

struct MeshSessionRestoreResult {
  bool ok = false;
  std::optional<QString> reason;
  QStringList mismatches;
  qint64 restoredPanes = 0;

  // Throws std::runtime_error when "reason" is neither text nor null.
  static MeshSessionRestoreResult fromJson(const Json& json);
  bool operator==(const MeshSessionRestoreResult&) const = default;
};

inline constexpr Millis kMeshSessionRequestTimeout{30'000};

class MeshSessionHistoryNotifier final : public AsyncNotifier<std::vector<MeshSessionSnapshot>> {
 public:
  explicit MeshSessionHistoryNotifier(ProviderContainer& container) : container_(container) {}
  // None when the hub gave no answer (no address, signed out, failure, not an object).
  QCoro::Task<std::optional<MeshSessionRestoreResult>> restore(MeshSessionSnapshot snapshot);

 protected:
  QCoro::Task<std::vector<MeshSessionSnapshot>> build() override;

 private:
  ProviderContainer& container_;
};

extern NotifierProvider<MeshSessionHistoryNotifier> meshSessionHistoryProvider;  // keepAlive

QString meshNodeDisplayName(const QString& node, const QList<Connection>& connections);
std::optional<QString> connectionIdForMeshNode(const QString& node, const QList<Connection>& connections);
// "just now", "5m ago", "3h ago", "6d ago", else "2025-03-07 09:07"; `now` is local.
QString formatMeshSnapshotTime(const QDateTime& time, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace wendrake
