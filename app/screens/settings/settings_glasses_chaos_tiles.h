#pragma once
// The leaves that act on services rather than on a stored setting: connecting the
// glasses companion and showing why it does not connect, and the fault-injection
// tile, which lists the profiles of a service that is never available here.

#include <functional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/screens/settings/settings_rows.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class Consumer;
class ProviderContainer;

// What the glasses leaves need of the glasses companion. The defaults are the
// desktop behaviour: connecting does nothing and the diagnostics say why.
struct SettingsGlassesSeam {
  std::function<QCoro::Task<void>(ProviderContainer& container)> connect;
  // The one-line summary of the companion's diagnostics.
  std::function<QCoro::Task<QString>(ProviderContainer& container)> diagnosticsSummary;
};
extern Provider<SettingsGlassesSeam> settingsGlassesSeamProvider;  // keepAlive

inline constexpr const char* kGlassesDesktopSummary = "Rokid glasses are Android-only.";

// Whether the glasses switch is on; watches the settings.
bool _rokidEnabled(Consumer& consumer);
QCoro::Task<void> _connectRokid(QWidget* page, ProviderContainer& container);
QCoro::Task<void> _showRokidDiagnostics(QWidget* page, ProviderContainer& container);

// Object names, for tests.
inline constexpr const char* kRokidDialogOkName = "rokidDialogOk";
inline constexpr const char* kRokidDialogTextName = "rokidDialogText";

// The fault-injection profile row: "Active: <profile>", a tap lists the profiles.
class ChaosTile : public SettingsBaseRow {
 public:
  explicit ChaosTile(const QString& title, QWidget* parent = nullptr);
  QCoro::Task<void> _tap();

 private:
  void showActive();
};

}  // namespace wendrake
