#pragma once
// The path from a tap on a plugin action to its result: a destination opens in the
// app; anything else runs on the hub after a confirmation where one is due, with its
// phases reported to the button, its result shown as a short message and the
// project's report evaluated again when the hub says it changed.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/components/project_plugins/plugin_contribution_view.h"
#include "runtime/clock/clock.h"

class QWidget;

namespace wendrake {

class ProviderContainer;
struct PluginAction;
struct PluginActionOutcome;
struct PluginProjectKey;
struct PluginReportRef;

// Opens a registered surface of the hosting screen ("files" with a view); completes
// once it is open.
using PluginOpenSurface = std::function<QCoro::Task<void>(QString surface, QString view)>;
// Runs a footer action chosen in a plugin sheet; `barContext` is the sheet's bar.
using PluginFooterHandler = std::function<QCoro::Task<void>(QWidget* barContext, PluginAction action)>;

inline constexpr int kPluginResultOutputLimit = 240;
inline constexpr int kPluginResultMaxLines = 6;
inline constexpr Millis kPluginResultSuccessDuration{3000};
inline constexpr Millis kPluginResultFailureDuration{8000};

struct PluginResultMessage {
  QString text;
  Millis duration{0};
  bool operator==(const PluginResultMessage&) const = default;
};

// "<label> succeeded" or "<label> <outcome>", then the trimmed output cut at 240
// characters; at most 6 lines, the last ending in an ellipsis when cut.
PluginResultMessage pluginActionResultMessage(const QString& label, const PluginActionOutcome& outcome);

// Whether the user is asked before the action runs: when the plugin asks, and always
// for an effect that changes something.
bool pluginActionNeedsConfirmation(const PluginAction& action);
// The confirmation's body.
QString pluginActionConfirmationText(const PluginAction& action, const QString& projectRoot, const QString& machine);

// The phase an outcome ends in.
PluginActionPhase pluginActionFinalPhase(const PluginActionOutcome& outcome);

// The widget an action answers on, asked again after every wait: a host that rebuilds
// its buttons answers with the one it shows now, and with none once the view is gone.
using PluginActionContext = std::function<QWidget*()>;
// The context of a widget that stays in place: itself while it lives.
PluginActionContext pluginActionContextOf(QWidget* widget);

// Completes when the action was dispatched or run and its result shown. Nothing is
// reported, shown or invalidated once `context` is gone.
QCoro::Task<void> invokePluginAction(QWidget* context, ProviderContainer& container, PluginAction action,
                                     PluginProjectKey key, PluginReportRef report,
                                     std::function<void(PluginActionPhase)> onPhase = {},
                                     PluginOpenSurface openSurface = {});
QCoro::Task<void> invokePluginAction(PluginActionContext context, ProviderContainer& container, PluginAction action,
                                     PluginProjectKey key, PluginReportRef report,
                                     std::function<void(PluginActionPhase)> onPhase = {},
                                     PluginOpenSurface openSurface = {});

}  // namespace wendrake
