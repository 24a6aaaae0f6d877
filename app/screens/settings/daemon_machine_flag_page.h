#pragma once
// The body that the daemon auto-update and agent-hook pages share: the account's
// machines, one switch each, only the owner's switch enabled. A refused change is
// reverted by the holder and named in a snack bar. Pulling down at the top (a wheel
// turn past the top, or the title bar's refresh action) reloads the list; the
// indicator stays until the reloaded list is published.

#include <functional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/providers/daemon_machine_flags.h"
#include "app/screens/settings/settings_page_kit.h"
#include "runtime/async/alive.h"
#include "runtime/providers/async_value.h"

namespace wendrake {

class ProviderContainer;

struct DaemonMachineFlagTexts {
  const char* titleKey;
  const char* titleFallback;
  const char* introKey;
  const char* introFallback;
  const char* emptyKey;
  const char* emptyFallback;
  const char* ownerOn;
  const char* ownerOff;
  const char* notOwner;
  const char* loadFailure;
  const char* iconOn;
  const char* iconOff;
};

// Which holder a page shows.
struct DaemonMachineFlagSource {
  std::function<const AsyncValue<QList<DaemonMachineFlagEntry>>&(Consumer&)> watch;
  std::function<DaemonMachineFlagNotifier&(ProviderContainer&)> notifier;
};

// The source of a page that shows the list held by `provider`.
template <class Provider>
DaemonMachineFlagSource daemonMachineFlagSource(Provider& provider) {
  return {.watch = [&provider](auto& c) -> const AsyncValue<QList<DaemonMachineFlagEntry>>& { return c.watch(provider); },
          .notifier = [&provider](auto& c) -> DaemonMachineFlagNotifier& { return c.read(provider); }};
}

class DaemonMachineFlagPage : public RebuildingSettingsPage {
 public:
  DaemonMachineFlagPage(const QString& objectName, const DaemonMachineFlagTexts& texts, DaemonMachineFlagSource source,
                        QWidget* parent = nullptr);
  ~DaemonMachineFlagPage() override;

  // Reloads the list; completes once the reload is published. A second pull while
  // one runs joins it.
  void pullToRefresh();
  bool refreshing() const { return refreshing_; }

 protected:
  QString pageTitle(Consumer& c) override;
  QWidget* titleAction(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> _refresh();
  QCoro::Task<void> _toggle(QString machineId, bool value);
  QWidget* _centredFallback(QWidget* child);

  const DaemonMachineFlagTexts& texts_;
  DaemonMachineFlagSource source_;
  bool refreshing_ = false;
  AliveFlag alive_;
};

// Object names, for tests: rows are "daemonFlagRow-<machine id>".
inline constexpr const char* kDaemonFlagRefreshName = "daemonFlagRefresh";
inline constexpr const char* kDaemonFlagPullIndicatorName = "daemonFlagPullIndicator";
QString daemonFlagRowName(const QString& machineId);
// The row subtitle for an entry.
QString daemonFlagSubtitle(const DaemonMachineFlagTexts& texts, const DaemonMachineFlagEntry& entry);

}  // namespace wendrake
