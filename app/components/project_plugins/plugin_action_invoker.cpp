/*
 * Carries out an action offered by a project plugin and reports how it went. An action with a
 * destination is handed to the dispatcher; any other is confirmed if needed, run through the
 * plugin client, and ends in a phase, a snack bar and, if asked for, a refresh of the
 * contributions. The calling widget may vanish during any wait, so it is reached through a context
 * function that is asked again after the waits. The container is held by reference and must
 * outlive the task.
 */
#include "app/components/project_plugins/plugin_action_invoker.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/dialog_box.h"
#include "app/components/project_plugins/plugin_destination_dispatch.h"
#include "app/providers/project_plugin_contributions_provider.h"
#include "app/providers/l10n_source.h"
#include "app/services/project_plugins/plugin_action_outcome.h"
#include "app/services/project_plugins/plugin_project_state.h"
#include "app/services/project_plugins/project_plugin_client.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

const QString kEllipsis = QStringLiteral("…");

// At most `maxLines` lines, the last one ending in an ellipsis when some were cut.
QString limitLines(const QString& text, int maxLines) {
  // With a limit of 3, five lines become the first three, the third ending in an ellipsis.
  // maxLines must be at least 1, because last() needs a line to work on.
  QStringList lines = text.split(u'\n');
  if (lines.size() <= maxLines) return text;
  lines = lines.mid(0, maxLines);
  QString& last = lines.last();
  // Text already shortened by length can end in an ellipsis, which is not doubled.
  if (!last.endsWith(kEllipsis)) last += kEllipsis;
  return lines.join(u'\n');
}

QCoro::Task<bool> confirmPluginAction(QWidget* context, ProviderContainer& container, const PluginAction& action,
                                      const QString& projectRoot, const QString& machine) {
  OverlayHost* host = OverlayHost::of(context);
  // Without an overlay host nobody can be asked, which counts as a refusal.
  if (!host) co_return false;
  auto* dialog = new QWidget;
  dialog->setObjectName(QStringLiteral("plugin-action-confirm"));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(action.label, dialog);
  title->setObjectName(QStringLiteral("plugin-action-confirm-title"));
  // The label comes from the plugin's action; plain text keeps any markup in it from being
  // rendered.
  title->setTextFormat(Qt::PlainText);
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
  titleFont.setBold(true);
  title->setFont(titleFont);
  column->addWidget(title);
  auto* body = new QLabel(pluginActionConfirmationText(action, projectRoot, machine), dialog);
  body->setObjectName(QStringLiteral("plugin-action-confirm-body"));
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  column->addWidget(body);
  auto* cancel = new QPushButton(dlString(container, QStringLiteral("uploadCancel"), QStringLiteral("Cancel")), dialog);
  cancel->setObjectName(QStringLiteral("plugin-action-confirm-cancel"));
  cancel->setFlat(true);
  auto* run = new QPushButton(dlString(container, QStringLiteral("pluginActionInvokerRun"), QStringLiteral("Run")), dialog);
  run->setObjectName(QStringLiteral("plugin-action-confirm-run"));
  run->setDefault(true);
  addAnswerRow(column, cancel, run, dialog);
  Future<QVariant> shown = host->showDialog(dialog);
  const QVariant answer = co_await shown;
  // An empty answer converts to false, so the action runs only on an answer that converts to true.
  co_return answer.toBool();
}

}  // namespace

PluginResultMessage pluginActionResultMessage(const QString& label, const PluginActionOutcome& outcome) {
  PluginResultMessage message;
  // A failure names its outcome: "Deploy" with outcome "timeout" reads "Deploy timeout".
  QString text = outcome.ok() ? label + QStringLiteral(" succeeded") : label + u' ' + outcome.outcome;
  QString output = outcome.output.trimmed();
  // Cut by length first and by lines afterwards. The status line counts towards the line limit, so
  // the output gets one line fewer than kPluginResultMaxLines.
  if (output.size() > kPluginResultOutputLimit) output = output.left(kPluginResultOutputLimit) + kEllipsis;
  if (!output.isEmpty()) text += u'\n' + output;
  message.text = limitLines(text, kPluginResultMaxLines);
  message.duration = outcome.ok() ? kPluginResultSuccessDuration : kPluginResultFailureDuration;
  return message;
}

bool pluginActionNeedsConfirmation(const PluginAction& action) {
  return action.requiresConfirmation || action.isMutating();
}

QString pluginActionConfirmationText(const PluginAction& action, const QString& projectRoot, const QString& machine) {
  return QStringLiteral("Run \"") + action.label + QStringLiteral("\" on ") + projectRoot +
         QStringLiteral("?\n\nThis runs on ") + machine + QStringLiteral(" and may modify the project.");
}

PluginActionPhase pluginActionFinalPhase(const PluginActionOutcome& outcome) {
  // Truncation matters only for a successful run; a failed one with cut output is still a timeout
  // or a failure.
  if (outcome.ok()) return outcome.truncated ? PluginActionPhase::truncated : PluginActionPhase::success;
  if (outcome.outcome == QLatin1String("timeout")) return PluginActionPhase::timeout;
  return PluginActionPhase::failure;
}

PluginActionContext pluginActionContextOf(QWidget* widget) {
  // QPointer becomes null when the widget is destroyed. Callers should ask again after each wait
  // instead of keeping the returned pointer.
  return [mounted = QPointer<QWidget>(widget)]() -> QWidget* { return mounted.data(); };
}

QCoro::Task<void> invokePluginAction(QWidget* context, ProviderContainer& container, PluginAction action,
                                     PluginProjectKey key, PluginReportRef report,
                                     std::function<void(PluginActionPhase)> onPhase, PluginOpenSurface openSurface) {
  // This overload is no coroutine: it wraps the raw pointer at once, before anything can suspend,
  // and returns the other overload's task.
  return invokePluginAction(pluginActionContextOf(context), container, std::move(action), std::move(key),
                            std::move(report), std::move(onPhase), std::move(openSurface));
}

QCoro::Task<void> invokePluginAction(PluginActionContext context, ProviderContainer& container, PluginAction action,
                                     PluginProjectKey key, PluginReportRef report,
                                     std::function<void(PluginActionPhase)> onPhase, PluginOpenSurface openSurface) {
  // Capturing by reference works across the waits because the lambda and onPhase both live in the
  // coroutine's frame. An empty callback is allowed.
  auto phase = [&](PluginActionPhase p) {
    if (onPhase) onPhase(p);
  };
  // Takes precedence over running: such an action is not confirmed and reports no phase here.
  if (action.destination || action.navigate) {
    PluginDestinationArgs args{key.machine, key.paneId, key.projectRoot, report,
                               pluginSelectionId(key.machine, key.paneId, key.projectRoot), std::move(openSurface)};
    auto dispatching = dispatchPluginDestination(context, container, action, std::move(args));
    (void)co_await std::move(dispatching);
    co_return;
  }
  // A mutating effect is always confirmed, whatever the plugin says.
  if (pluginActionNeedsConfirmation(action)) {
    auto asking = confirmPluginAction(context(), container, action, key.projectRoot, key.machine);
    const bool confirmed = co_await std::move(asking);
    // The widget may have gone while the dialog was open; the action then does not run, even if it
    // was confirmed.
    if (!confirmed || !context()) co_return;
  }
  // Reported before the client is looked up, so a missing client shows as running followed at once
  // by failure, with no snack bar.
  phase(PluginActionPhase::running);
  // A local copy in the coroutine's frame, so the client lasts until the run has been awaited.
  const std::optional<ProjectPluginClient> client = container.read(projectPluginClientProvider);
  if (!client) {
    phase(PluginActionPhase::failure);
    co_return;
  }
  PluginActionRequest request{action.actionId, key.machine, report.pluginId, report.pluginVersion, key.projectRoot,
                              report.report};
  auto running = client->runAction(std::move(request));
  const PluginActionOutcome outcome = co_await std::move(running);
  QWidget* shown = context();
  // With the widget gone there is nowhere to show the result, so no final phase or message
  // follows.
  if (!shown) co_return;
  phase(pluginActionFinalPhase(outcome));
  if (OverlayHost* host = OverlayHost::of(shown)) {
    const PluginResultMessage message = pluginActionResultMessage(action.label, outcome);
    (void)host->snackBars().show(SnackBar{.text = message.text, .duration = message.duration, .isError = !outcome.ok()});
  }
  if (outcome.reportInvalidated) {
    // The contributions are keyed by selection as well. It is read after the run, since the user
    // may have selected something else meanwhile, and the entry for the current selection is the
    // one refreshed.
    const std::optional<QString> selection = container.state(pluginSelectionProvider(key.selectionId()));
    container.read(projectPluginContributionsProvider(key.withSelection(selection))).invalidate();
  }
}

}  // namespace wendrake
