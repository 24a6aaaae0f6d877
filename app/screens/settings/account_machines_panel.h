#pragma once
// The computers card of the account page: the account's machines with their
// access, daemon build, pending update and auto-update; leaving and uninstalling
// them; above the rows whether a computer is connected yet and the mesh diagnostics.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/models/hub_tree.h"
#include "app/components/scoped_view.h"
#include "app/services/auth/account_records.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"
#include "runtime/providers/provider.h"

class QVBoxLayout;

namespace wendrake {

// What the card reads of the hub link: healthy, and its tree snapshot.
struct AccountMachinesHubView {
  bool healthy = false;
  std::optional<HubTreeSnapshot> snapshot;
};
extern Provider<AccountMachinesHubView> accountMachinesHubViewProvider;

// Object names: "accountMachineRow-" + id, its menu "accountMachineMenu-" + id.
inline constexpr const char* kAccountMachinesCardName = "accountMachinesCard";
inline constexpr const char* kAccountMachinesStatusName = "accountMachinesStatus";
inline constexpr const char* kAccountDiagnosticsTileName = "accountMachineDiagnostics";

struct AccountMachineSnack {
  QString text;
  std::optional<Millis> duration;  // none: the default
  bool operator==(const AccountMachineSnack&) const = default;
};

class MachinesPanel : public ScopedView<> {
 public:
  explicit MachinesPanel(QWidget* parent = nullptr);
  ~MachinesPanel() override;

  // The hub's error code of an "AuthHttpError" text, else the whole text.
  static QString _machineLoadError(const QString& errorText);
  static QString _subtitle(bool revoked, std::optional<qint64> daemonBuild, std::optional<qint64> latestBuild,
                           std::optional<bool> autoUpdateEnabled);
  static AccountMachineSnack leaveSnack(const QString& machineId, const Json& answer);
  static AccountMachineSnack uninstallSnack(const QString& machineId, const Json& answer);
  static AccountMachineSnack uninstallFailureSnack(const QString& machineId, const QString& errorText);

  QCoro::Task<void> _findCodingAgents();
  QCoro::Task<void> _leaveMachine(QString machineId);
  QCoro::Task<void> _uninstallMachine(QString machineId);

 protected:
  void render(Consumer& c) override;

 private:
  QWidget* _machineRow(Consumer& c, const AccountMachineInfo& machine);
  // Leaving and uninstalling ask the same way and differ in the call and its snack.
  QCoro::Task<void> _removeMachine(QString machineId, bool wipe);

  QVBoxLayout* rows_;
  QWidget* content_ = nullptr;
  bool diagnosticsOpen_ = false;
};

}  // namespace wendrake
