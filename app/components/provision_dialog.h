#pragma once
// The hub's proposals to change this client's saved machines, answered one at a
// time: ProvisionListener wraps the application's content for the whole run and,
// for the first queued proposal, asks in a dialog whether to apply it, answers the
// hub ("provision_ack") and drops the proposal from the queue. A proposal is applied
// whole or not at all, and "accepted" goes back only when all of it was applied.

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"
#include "runtime/clock/timer.h"
#include "runtime/json/json.h"

namespace QCoro {
template <typename T>
class Task;
}

namespace wendrake {

class Consumer;
class Navigator;
struct Connection;
struct ProvisionProposal;

// What the dialog shows of one action: its lines (the first names it, the others
// are exactly the fields that applying changes) and whether it replaces a saved
// connection of the same name.
struct ProvisionActionView {
  QStringList lines;
  bool overwrites = false;
};
ProvisionActionView describeProvisionAction(const Json& action, const QList<Connection>& saved);
// "The hub wants to apply 1 change:" / "... 3 changes:".
QString provisionIntroText(int count);

inline constexpr const char* kProvisionDialogName = "provisionDialog";
inline constexpr const char* kProvisionApplyName = "provisionApply";
inline constexpr const char* kProvisionRejectName = "provisionReject";

class ProvisionListener : public ScopedView<> {
 public:
  // Shows `child` (taking it). `navigator` tells whether a page is up to ask over;
  // while it gives null, proposals wait and are offered once it does.
  ProvisionListener(QWidget* child, std::function<Navigator*()> navigator, QWidget* parent = nullptr);
  ~ProvisionListener() override;

  // The id of the proposal whose dialog is open, for tests.
  std::optional<QString> openProposalId() const { return openId_; }

 private:
  void render(Consumer& c) override;
  QCoro::Task<void> _show(ProvisionProposal proposal, AliveToken alive);

  std::function<Navigator*()> navigator_;
  std::optional<QString> openId_;
  Timer retry_;
  AliveFlag alive_;
};

}  // namespace wendrake
