#pragma once
// Adds a computer by a one-time install command: mints an enrolment code at the hub,
// shows the command for macOS / Linux or Windows, and reloads the account every 4 s
// (for up to 11 minutes) until a machine appears that was not there when the page
// first saw the account's machines.

#include <optional>

#include <QSet>
#include <QString>

#include "app/components/scoped_view.h"
#include "app/services/auth/account_records.h"
#include "runtime/async/alive.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

namespace QCoro {
template <typename T>
class Task;
}

class QStackedWidget;

namespace wendrake {

class AppButton;
class SegmentedControl;
class ThemedLabel;

inline constexpr Millis kInstallWatchInterval{4000};
inline constexpr Millis kInstallWatchLimit{660'000};

// The expiry as the user's locale writes a time of day (hour and minute).
QString installExpiryText(qint64 expiresAtUnixSeconds);

class InstallCommandScreen : public ScopedView<> {
 public:
  explicit InstallCommandScreen(QWidget* parent = nullptr);
  ~InstallCommandScreen() override;

  std::optional<QString> connectedMachineId() const { return connected_; }
  bool isWatching() const { return watch_.isActive(); }
  bool timedOut() const { return timedOut_; }

 protected:
  void render(Consumer& c) override;

 private:
  void mint();
  QCoro::Task<void> _mint(AliveToken alive);
  void startWatching();
  void tick();
  void observeMachines(const AccountInfo* account);
  void copy();
  void refresh();
  QString shownCommand() const;

  std::optional<EnrollmentCodeResult> result_;
  std::optional<QString> error_;
  bool loading_ = true;
  bool windows_ = false;
  QSet<QString> baseline_;
  bool baselineTaken_ = false;
  std::optional<QString> connected_;
  bool timedOut_ = false;
  Timer watch_;
  Millis watchStarted_{0};
  bool started_ = false;

  QStackedWidget* body_ = nullptr;
  ThemedLabel* errorText_ = nullptr;
  ThemedLabel* command_ = nullptr;
  ThemedLabel* expiry_ = nullptr;
  ThemedLabel* waiting_ = nullptr;
  ThemedLabel* machineId_ = nullptr;
  SegmentedControl* platforms_ = nullptr;
  AliveFlag alive_;
};

}  // namespace wendrake
