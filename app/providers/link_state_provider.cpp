/*
 * Turns a link state into text and a hash, and defines the provider that creates its notifier. The
 * text of a state embeds the text of its condition. The hash takes in the four fields that the
 * defaulted equality compares, so equal states hash alike; a field added to the struct belongs in
 * both.
 */
#include "app/providers/link_state_provider.h"

#include <QHashFunctions>

namespace wendrake {

QString linkConditionText(LinkCondition condition) {
  // Preset so the pointer is set on every path, even for a value that matches no case.
  const char* name = "ready";
  switch (condition) {
    case LinkCondition::ready: break;
    case LinkCondition::changing: name = "changing"; break;
    case LinkCondition::inputLimited: name = "inputLimited"; break;
    case LinkCondition::slow: name = "slow"; break;
    case LinkCondition::reconnecting: name = "reconnecting"; break;
    case LinkCondition::unavailable: name = "unavailable"; break;
  }
  return QStringLiteral("LinkCondition.") + QLatin1String(name);
}

QString LinkState::toText() const {
  return QStringLiteral("LinkState(%1, queued: %2, viaCloudUnexpectedly: %3, %4ms)")
      .arg(linkConditionText(condition))
      .arg(queued)
      .arg(viaCloudUnexpectedly ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(latencyMs);
}

size_t qHash(const LinkState& state, size_t seed) noexcept {
  return qHashMulti(seed, int(state.condition), state.queued, state.viaCloudUnexpectedly, state.latencyMs);
}

NotifierProvider<LinkStateNotifier> linkStateProvider("linkState",
                                                      [](Ref&) { return std::make_unique<LinkStateNotifier>(); });

}  // namespace wendrake
