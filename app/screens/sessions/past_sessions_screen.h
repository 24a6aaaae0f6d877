#pragma once
// The project layouts the hub recorded on the account's machines, grouped per
// machine, newest first. Restoring one asks first (naming the machine, the project
// and that a running project of that name is replaced), then asks the hub to
// recreate it and opens the restored project.

#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "app/models/connection.h"
// Before the history header, which names Millis without including it.
#include "runtime/clock/clock.h"
#include "app/providers/mesh_session_history_provider.h"
#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"

class QVBoxLayout;
class QBoxLayout;

namespace wendrake {

class AppButton;
class ThemedLabel;

struct PastSessionsGroup {
  QString node;
  QString displayName;
  std::vector<MeshSessionSnapshot> snapshots;  // newest first
};
// Snapshots by node, each group newest first; groups ordered by display name.
std::vector<PastSessionsGroup> groupSnapshotsByMachine(const std::vector<MeshSessionSnapshot>& snapshots,
                                                       const QList<Connection>& connections);
// The confirmation's text for restoring `snapshot` on the machine called `machine`.
QString pastSessionsConfirmText(const MeshSessionSnapshot& snapshot, const QString& machine, const QDateTime& now);
// The snack after a restore: none for a failed request.
QString pastSessionsOutcomeText(const std::optional<MeshSessionRestoreResult>& result, const QString& project);

inline constexpr const char* kPastSessionsPageName = "pastSessions";

class PastSessionsScreen : public ScopedView<> {
 public:
  explicit PastSessionsScreen(QWidget* parent = nullptr);
  ~PastSessionsScreen() override;

  // Confirms, restores and reports; the card's button.
  void restoreSnapshot(const MeshSessionSnapshot& snapshot);
  std::optional<QString> restoringKey() const { return restoring_; }

 protected:
  void render(Consumer& c) override;

 private:
  void refresh();
  QCoro::Task<void> _refresh(AliveToken alive);
  QCoro::Task<void> _restore(MeshSessionSnapshot snapshot, AliveToken alive);

  bool loading_ = false;
  bool refreshedOnce_ = false;
  std::optional<QString> restoring_;
  AppButton* refreshButton_ = nullptr;
  ThemedLabel* intro_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  AliveFlag alive_;
};

}  // namespace wendrake
