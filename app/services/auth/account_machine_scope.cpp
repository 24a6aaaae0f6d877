#include "app/services/auth/account_machine_scope.h"

namespace wendrake {

std::optional<QSet<QString>> activeAccountMachineIds(const AccountInfo* account) {
  if (!account) return std::nullopt;
  QSet<QString> out;
  for (const AccountMachineInfo& machine : account->machines) {
    if (machine.revokedAt) continue;
    if (const QString id = machine.machineId.trimmed(); !id.isEmpty()) out.insert(id);
  }
  return out;
}

}  // namespace wendrake
