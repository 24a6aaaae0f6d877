// The session record: the attach generation, which resyncs are pane switches, the
// copy rules and the text forms diagnostics write.
#include "app/services/session/session_state.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

// Only the generation varies between callers, so any other number a test reads back did not come
// from here.
AttachAttached attachedAt(qint64 generation) {
  return AttachAttached{TerminalIOMode::daemon, "c1", "main", 0, "%3", generation};
}

// Each row puts one attach state into a fresh record and reads back what the record derives from
// it. No row expects both flags: a resync is either a pane switch or a stream recovery, and the
// other states are neither.
TEST(SessionStateTest, AttachKindsGiveGenerationAndSwitchFlags) {
  struct Case {
    const char* name;
    AttachState attach;
    qint64 generation;
    bool switching;
    bool recovering;
    const char* kind;
  };
  // The resync's reason text picks the flag and is compared exactly: "user-switch" is a switch,
  // while "User-Switch" counts as a recovery, like "pane-stale". The last row has no previous
  // attach and must still give its own generation, 7.
  const std::vector<Case> cases = {
      {"initial", AttachDisconnected{}, 0, false, false, "AttachDisconnected"},
      {"attached", attachedAt(4), 4, false, false, "AttachAttached"},
      // The resync's own generation, not its previous attach's.
      {"user switch", AttachResyncing{attachedAt(4), "user-switch", 1000, 5}, 5, true, false, "AttachResyncing"},
      {"pane stale", AttachResyncing{attachedAt(4), "pane-stale", 1000, 6}, 6, false, true, "AttachResyncing"},
      {"switch in other case", AttachResyncing{std::nullopt, "User-Switch", 1000, 7}, 7, false, true, "AttachResyncing"},
  };
  for (const Case& c : cases) {
    // A failed EXPECT does not end the loop, so the trace tells which row it came from.
    SCOPED_TRACE(c.name);
    SessionState state;
    state.attach = c.attach;
    EXPECT_EQ(state.attachGeneration(), c.generation);
    EXPECT_EQ(state.isPaneSwitching(), c.switching);
    EXPECT_EQ(state.isRecoveringStream(), c.recovering);
    EXPECT_EQ(attachStateKindName(state.attach), c.kind);
  }
}

TEST(SessionStateTest, CopyWithKeepsWhatIsNotGivenAndClearErrorWins) {
  SessionState state;
  state.connectionId = "c1";
  state.setupStep = SetupStep::fetchingTree;
  state.setupError = "old";

  const SessionState same = state.copyWith({});
  EXPECT_EQ(same, state);

  // A field left out means keep, so emptying the error takes a flag of its own. The flag beats a
  // value given beside it: neither "old" nor "new" remains.
  const SessionState cleared = state.copyWith({.setupError = QStringLiteral("new"), .clearError = true});
  EXPECT_FALSE(cleared.setupError.has_value());
  EXPECT_EQ(cleared.setupStep, SetupStep::fetchingTree);

  const SessionState next = state.copyWith({.attach = AttachState(attachedAt(2)),
                                            .ioMode = TerminalIOMode::hub,
                                            .setupStep = SetupStep::attachingPane,
                                            .completedSteps = std::vector<SetupStep>{SetupStep::resolvingAuth},
                                            .setupError = QStringLiteral("new"),
                                            .queuedInputLength = 12});
  // The connection id was not passed, so it must come from the source record; without clearError,
  // "new" replaces "old".
  EXPECT_EQ(next.connectionId, "c1");
  EXPECT_EQ(next.attachGeneration(), 2);
  EXPECT_EQ(next.ioMode, TerminalIOMode::hub);
  EXPECT_EQ(next.setupStep, SetupStep::attachingPane);
  EXPECT_EQ(next.completedSteps, std::vector<SetupStep>{SetupStep::resolvingAuth});
  EXPECT_EQ(next.setupError, "new");
  EXPECT_EQ(next.queuedInputLength, 12);
}

TEST(SessionStateTest, TextForms) {
  EXPECT_EQ(setupStepText(SetupStep::sshConnecting), "SetupStep.sshConnecting");
  EXPECT_EQ(setupStepText(SetupStep::resolvingIOMode), "SetupStep.resolvingIOMode");
  // The steps' numeric order matters as well as their names: moving resolvingAuth behind
  // attachingPane in the enum fails here.
  EXPECT_LT(static_cast<int>(SetupStep::resolvingAuth), static_cast<int>(SetupStep::attachingPane));
  EXPECT_EQ(attachTargetSourceText(AttachTargetSource::machineActive), "AttachTargetSource.machineActive");
  EXPECT_EQ(terminalIOModeText(TerminalIOMode::hub), "TerminalIOMode.hub");
}

}  // namespace
}  // namespace wendrake
