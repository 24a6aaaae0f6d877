/*
 * Turns session state, capabilities, download states, lease status and timestamps into the
 * wording, icons and accents of the terminal rail and its prompts sheet. Nothing is kept between
 * calls; the agent's display name alone comes from a table outside the arguments. An empty
 * optional means that there is no chip to show. The connectivity chip falls back on the set-up
 * wording, and the lease chip builds its label and tooltip from the countdown suffix.
 */
#include "app/screens/terminal/terminal_rail_model.h"
#include "app/models/agent_registry.h"

#include <algorithm>
#include <cmath>

#include "app/screens/terminal/session_readiness_copy.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/session/session_state.h"

namespace wendrake {

QString terminalSetupStatusLabel(const SessionState& session) {
  // An attempt count left over from an earlier set-up does not count: the retry wording needs a
  // set-up that is running now.
  if (session.setupAttempt > 0 && session.isSettingUp) return QStringLiteral("Retrying terminal stream");
  return ReadinessCopy::setupStepLabel(session.setupStep, false);
}

std::optional<ContextChipSpec> connectivityChipSpec(const SessionState& session, const SessionCapabilities& caps,
                                                    bool awaitingContent, bool awaitingPreviewShown) {
  // Resyncing is tested first, so it hides set-up progress and capability trouble alike.
  if (std::holds_alternative<AttachResyncing>(session.attach)) {
    if (session.isPaneSwitching())
      return ContextChipSpec{ContextChipIcon::swap, {}, kRailSwitchAccent, QStringLiteral("Switching…")};
    return ContextChipSpec{ContextChipIcon::sync, {}, kRailWarnAccent, QStringLiteral("Reconnecting…")};
  }
  if (!session.isSettingUp && !awaitingContent) {
    // The stream comes before the input: a keyboard warning is given only once output flows.
    // Degraded input still passes as usable and shows no chip.
    if (caps.stream.state == CapabilityState::ready) {
      if (caps.input.state == CapabilityState::ready || caps.input.state == CapabilityState::degraded)
        return std::nullopt;
      return ContextChipSpec{ContextChipIcon::keyboardHide, {}, kRailWarnAccent, caps.input.label};
    }
    return ContextChipSpec{ContextChipIcon::noSignal, {}, kRailWarnAccent, caps.stream.label};
  }
  // Reached while set-up runs or content is awaited.
  const QString tip = awaitingPreviewShown ? QStringLiteral("Syncing terminal") : terminalSetupStatusLabel(session);
  return ContextChipSpec{ContextChipIcon::hourglass, {}, kRailWarnAccent, tip};
}

std::optional<QString> transfersLabel(const std::vector<DownloadTaskState>& tasks) {
  int count = 0;
  for (DownloadTaskState t : tasks)
    if (t == DownloadTaskState::downloading || t == DownloadTaskState::queued) ++count;
  if (count == 0) return std::nullopt;
  return QString::number(count) + QStringLiteral(" transfer") + (count == 1 ? QString() : QStringLiteral("s"));
}

QString zoomLabel(double zoomScale) {
  // Rounds to the nearest percent: 0.666 gives 67%.
  return QString::number(static_cast<long long>(std::llround(zoomScale * 100.0))) + QLatin1Char('%');
}

QString narrationTooltip(NarrationPhase phase) {
  switch (phase) {
    case NarrationPhase::idle:
      return QStringLiteral("Explain & read this work item aloud");
    case NarrationPhase::requesting:
      return QStringLiteral("Contacting narration server…");
    case NarrationPhase::synthesizing:
      return QStringLiteral("Generating speech…");
    case NarrationPhase::speaking:
      return QStringLiteral("Stop narration");
    case NarrationPhase::error:
      return QStringLiteral("Narration failed — tap to retry");
  }
  return {};
}

QString paneAssetKey(const QString& connectionId, const std::optional<QString>& paneId) {
  // The NUL keeps "ab" + "c" apart from "a" + "bc". No pane and an empty pane id give the same
  // key.
  return connectionId + QChar(u'\0') + paneId.value_or(QString());
}

QString daemonLeaseCountdownSuffix(qint64 remainingMs) {
  // 999 gives nothing, 1000 gives " 1s" and 1001 gives " 2s"; negative values give nothing too.
  if (remainingMs < 1000) return {};
  return QStringLiteral(" ") + QString::number((remainingMs + 999) / 1000) + QStringLiteral("s");
}

// Lists the same five statuses as daemonLeaseChipSpec; change both together.
bool daemonLeaseChipShown(const QString& status) {
  return status == QLatin1String("leasing") || status == QLatin1String("releasing") ||
         status == QLatin1String("release_uncertain") || status == QLatin1String("lost") ||
         status == QLatin1String("recovering");
}

std::optional<DaemonLeaseChipSpec> daemonLeaseChipSpec(const QString& status, qint64 remainingMs,
                                                       const QString& recoveringText) {
  // The leading blank joins the suffix to a tooltip; the label trims it. Under a second the label
  // is empty and the icon stands alone.
  const QString suffix = daemonLeaseCountdownSuffix(remainingMs);
  if (status == QLatin1String("leasing"))
    return DaemonLeaseChipSpec{Glyph::phoneLock, {}, 0, QStringLiteral("Mobile work item lock active")};
  if (status == QLatin1String("releasing"))
    return DaemonLeaseChipSpec{Glyph::lockOpen, {}, kLeaseChipAmber, QStringLiteral("Releasing mobile work item lock")};
  if (status == QLatin1String("release_uncertain"))
    return DaemonLeaseChipSpec{Glyph::wifiOff, suffix.trimmed(), kLeaseChipRed,
                               QStringLiteral("Work item lock connection uncertain") + suffix};
  if (status == QLatin1String("lost"))
    return DaemonLeaseChipSpec{Glyph::wifiOff, suffix.trimmed(), kLeaseChipRed,
                               QStringLiteral("Work item lock connection lost") + suffix};
  if (status == QLatin1String("recovering")) return DaemonLeaseChipSpec{Glyph::sync, {}, kLeaseChipAmber, recoveringText};
  return std::nullopt;
}

QString formatTimeAgo(qint64 thenMs, qint64 nowMs) {
  // A time ahead of the clock counts as 0s. 90000 ms is 90 seconds and reads 1m.
  const qint64 seconds = std::max<qint64>(0, nowMs - thenMs) / 1000;
  if (seconds < 60) return QString::number(seconds) + QLatin1Char('s');
  if (seconds < 3600) return QString::number(seconds / 60) + QLatin1Char('m');
  if (seconds < 86400) return QString::number(seconds / 3600) + QLatin1Char('h');
  return QString::number(seconds / 86400) + QLatin1Char('d');
}

QString agentPromptSourceLabel(const QString& source) {
  // Missing tables, an unknown source and an empty name all end in the fallback.
  if (const auto tables = AgentRegistry::tables()) {
    const auto it = tables->displayNames.constFind(source);
    if (it != tables->displayNames.constEnd() && !it->isEmpty()) return *it;
  }
  return QStringLiteral("Agent");
}

}  // namespace wendrake
