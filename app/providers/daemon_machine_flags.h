#pragma once
// A per-machine daemon setting that lives on the hub (auto-update, agent hooks):
// the account's machines with the flag, and switching it with an optimistic update
// that a refused or failed switch undoes by reloading.

#include <QList>
#include <QString>

#include "runtime/json/json.h"
#include "runtime/providers/async_notifier.h"

namespace wendrake {

class ProviderContainer;

struct DaemonMachineFlagEntry {
  QString machineId;  // never empty
  bool isOwner = false;
  bool enabled = false;
  bool operator==(const DaemonMachineFlagEntry&) const = default;
};

// What tells the two settings apart.
struct DaemonMachineFlagKind {
  const char* flagKey;   // in "/v1/auth/me" machines and in the PUT answer
  const char* putPath;   // after "/v1/auth/daemons/" and the machine id
  const char* logName;
  const char* failedText;
  const char* errorText;
};

class DaemonMachineFlagNotifier : public AsyncNotifier<QList<DaemonMachineFlagEntry>> {
 public:
  DaemonMachineFlagNotifier(ProviderContainer& container, const DaemonMachineFlagKind& kind);

  // True when the hub confirmed the new value.
  QCoro::Task<bool> setEnabled(QString machineId, bool enabled);

  // The machines of a "/v1/auth/me" answer, id order, blank ids dropped.
  static QList<DaemonMachineFlagEntry> entriesFrom(const Json& me, const char* flagKey);

 protected:
  QCoro::Task<QList<DaemonMachineFlagEntry>> build() override { return _fetch(); }

 private:
  QCoro::Task<QList<DaemonMachineFlagEntry>> _fetch();
  QCoro::Task<std::optional<Json>> _requestJson(QByteArray method, QString path, std::optional<Json> body);

  ProviderContainer& container_;
  const DaemonMachineFlagKind& kind_;
};

}  // namespace wendrake
