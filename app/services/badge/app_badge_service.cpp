/*
 * Sends the unread count to the badge plugin, with one process-wide state behind the static
 * methods. A changed count is recorded, support is settled on first use by registry and plugin,
 * and then the count is written. Configuration has to come before the first count, because the
 * support answer is kept.
 */
#include "app/services/badge/app_badge_service.h"

#include <QPointer>

#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

struct BadgeState {
  // Becomes null by itself when the messenger is destroyed; the registry pointer beside it does
  // not, so the registry must outlive its use here.
  QPointer<Messenger> messenger;
  PluginRegistry* registry = nullptr;
  // Counts are clamped to 0 or more, so -1 equals none of them and a first count of 0 still goes
  // out.
  int lastCount = -1;
  std::optional<bool> supported;
};

BadgeState& badgeState() {
  static BadgeState state;
  return state;
}

void logBadgeFailure(const QString& error) {
  consoleLog(u"AppBadgeService", QStringLiteral("Badge update failed: ") + error, LogLevel::warn);
}

}  // namespace

void AppBadgeService::configure(Messenger* messenger, PluginRegistry* registry) {
  badgeState().messenger = messenger;
  badgeState().registry = registry;
}

int AppBadgeService::lastCount() { return badgeState().lastCount; }

void AppBadgeService::resetForTests() { badgeState() = {}; }

QCoro::Task<void> AppBadgeService::setUnreadCount(int count) {
  BadgeState& state = badgeState();
  if (count < 0) count = 0;
  if (count == state.lastCount) co_return;
  // Recorded before any suspension, so an overlapping call with the same count stops at the check
  // above.
  state.lastCount = count;
  MethodChannel channel(pluginChannel(PluginKind::appIconBadge), state.messenger.data());
  if (!state.supported) {
    if (!state.registry || !state.messenger || !state.registry->isAvailable(PluginKind::appIconBadge)) {
      state.supported = false;
    } else {
      const MethodResult answer = co_await channel.invokeMethod(QStringLiteral("isSupported"));
      if (!answer.isSuccess()) {
        state.supported = false;
        logBadgeFailure(answer.debugText());
        co_return;
      }
      state.supported = answer.value().boolean().value_or(false);
    }
  }
  if (!*state.supported) co_return;
  const MethodResult written =
      co_await channel.invokeMethod(QStringLiteral("updateBadgeCount"), ChannelValue(qint64(count)));
  if (!written.isSuccess()) logBadgeFailure(written.debugText());
}

}  // namespace wendrake
