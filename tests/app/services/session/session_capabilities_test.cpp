#include <gtest/gtest.h>

#include "app/services/session/session_capabilities.h"

namespace wendrake {
namespace {

AttachAttached attachedPane(TerminalIOMode mode) {
  return AttachAttached{mode, QStringLiteral("c1"), QStringLiteral("main"), 0, QStringLiteral("%1"), 3};
}

TEST(SessionCapabilitiesTest, Table) {
  using DS = DaemonConnectionState;
  using CS = CapabilityState;
  struct Case {
    const char* what;
    SessionState session;
    bool hub;
    bool polling;
    DS daemon;
    CS inputState;
    const char* inputLabel;
    CS streamState;
    const char* streamLabel;
    bool inputUnavailable;
  };
  SessionState settingUp;
  settingUp.isSettingUp = true;
  settingUp.attach = attachedPane(TerminalIOMode::daemon);
  SessionState switching;
  switching.attach = AttachResyncing{attachedPane(TerminalIOMode::daemon), kUserSwitchReason, 0, 4};
  SessionState recovering;
  recovering.attach = AttachResyncing{std::nullopt, QStringLiteral("pane-stale"), 0, 4};
  SessionState daemonAttached;
  daemonAttached.attach = attachedPane(TerminalIOMode::daemon);
  SessionState hubAttached;
  hubAttached.ioMode = TerminalIOMode::hub;
  hubAttached.attach = attachedPane(TerminalIOMode::hub);

  const Case cases[] = {
      {"setup", settingUp, true, true, DS::authenticated, CS::pending, "Attaching", CS::pending, "Attaching", true},
      {"not attached", SessionState{}, true, true, DS::authenticated, CS::pending, "Attaching", CS::pending,
       "Attaching", true},
      {"user switch", switching, true, true, DS::authenticated, CS::pending, "Switching\u2026", CS::pending,
       "Switching\u2026", true},
      {"other resync", recovering, true, true, DS::authenticated, CS::pending, "Attaching", CS::pending, "Attaching",
       true},
      {"daemon ready", daemonAttached, false, true, DS::authenticated, CS::ready, "Daemon", CS::ready, "Daemon",
       false},
      {"daemon lost hub up", daemonAttached, true, true, DS::connecting, CS::degraded, "Hub fallback", CS::pending,
       "Daemon reconnecting", false},
      {"daemon lost hub down", daemonAttached, false, true, DS::disconnected, CS::pending, "Daemon reconnecting",
       CS::pending, "Daemon reconnecting", true},
      {"polling stopped", daemonAttached, false, false, DS::authenticated, CS::ready, "Daemon", CS::pending,
       "Starting stream", false},
      {"hub healthy", hubAttached, true, true, DS::disconnected, CS::ready, "Hub", CS::ready, "Hub", false},
      {"hub down", hubAttached, false, true, DS::authenticated, CS::pending, "Hub reconnecting", CS::pending,
       "Hub reconnecting", true},
  };
  for (const Case& c : cases) {
    const SessionCapabilities got = computeSessionCapabilities({c.session, c.hub, c.polling, c.daemon});
    EXPECT_EQ(got.input.state, c.inputState) << c.what;
    EXPECT_EQ(got.input.label, QString::fromUtf8(c.inputLabel)) << c.what;
    EXPECT_EQ(got.stream.state, c.streamState) << c.what;
    EXPECT_EQ(got.stream.label, QString::fromUtf8(c.streamLabel)) << c.what;
    EXPECT_EQ(got.terminalInputUnavailable(), c.inputUnavailable) << c.what;
    const bool fallback = c.inputState == CS::degraded;
    EXPECT_EQ(got.input.detail, fallback ? std::optional<QString>(QStringLiteral("Daemon input unavailable"))
                                         : std::nullopt)
        << c.what;
  }
  EXPECT_EQ(QStringLiteral("Switching\u2026").size(), 10);
}

}  // namespace
}  // namespace wendrake
