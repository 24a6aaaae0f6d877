#include "app/services/session/session_capabilities.h"

namespace wendrake {

QString capabilityStateText(CapabilityState state) {
  const char* name = "pending";
  switch (state) {
    case CapabilityState::pending: break;
    case CapabilityState::ready: name = "ready"; break;
    case CapabilityState::degraded: name = "degraded"; break;
    case CapabilityState::unavailable: name = "unavailable"; break;
  }
  return QStringLiteral("CapabilityState.") + QLatin1String(name);
}

bool SessionCapabilities::terminalInputUnavailable() const {
  return input.state != CapabilityState::ready && input.state != CapabilityState::degraded;
}

namespace {

SessionCapability pendingCapability(const char* label) {
  return {CapabilityState::pending, QString::fromUtf8(label), std::nullopt};
}
SessionCapability readyCapability(const char* label) {
  return {CapabilityState::ready, QString::fromUtf8(label), std::nullopt};
}

}  // namespace

SessionCapabilities computeSessionCapabilities(const SessionCapabilityInputs& in) {
  const SessionState& s = in.session;
  const bool settling = s.isSettingUp || !std::holds_alternative<AttachAttached>(s.attach);
  if (settling) {
    const SessionCapability c = pendingCapability(s.isPaneSwitching() ? "Switching\u2026" : "Attaching");
    return {c, c};
  }
  const bool daemonReady = in.daemonState == DaemonConnectionState::authenticated;
  const SessionCapability hub = in.hubHealthy ? readyCapability("Hub") : pendingCapability("Hub reconnecting");
  const SessionCapability daemon = daemonReady ? readyCapability("Daemon") : pendingCapability("Daemon reconnecting");

  SessionCapabilities out;
  if (s.ioMode == TerminalIOMode::hub) {
    out.input = hub;
  } else if (daemonReady || !in.hubHealthy) {
    out.input = daemon;
  } else {
    out.input = {CapabilityState::degraded, QStringLiteral("Hub fallback"), QStringLiteral("Daemon input unavailable")};
  }
  if (!in.pollingActive) {
    out.stream = pendingCapability("Starting stream");
  } else {
    out.stream = s.ioMode == TerminalIOMode::hub ? hub : daemon;
  }
  return out;
}

}  // namespace wendrake
