#pragma once
// What screens and other holders know of the one terminal session: the claimed
// connection, setup progress, the I/O mode and the attach state. The session service
// replaces the record as a whole on every change.

#include <optional>
#include <variant>
#include <vector>

#include <QString>

#include "app/models/terminal_io_mode.h"

namespace wendrake {

// In progress order; screens use the position.
enum class SetupStep { resolvingAuth, sshConnecting, resolvingIOMode, fetchingTree, selectingSession, attachingPane };
// "resolvingAuth", ...
QString setupStepName(SetupStep step);
// "SetupStep.resolvingAuth".
QString setupStepText(SetupStep step);

// Where a resolved attach target came from.
enum class AttachTargetSource { requestedPane, requestedSession, machineActive };
// "AttachTargetSource.requestedPane".
QString attachTargetSourceText(AttachTargetSource source);

// Nothing attached, or the last resync timed out.
struct AttachDisconnected {
  bool operator==(const AttachDisconnected&) const = default;
};

struct AttachAttached {
  TerminalIOMode ioMode = TerminalIOMode::daemon;
  QString connectionId;
  QString session;
  int windowIndex = 0;
  QString paneId;
  qint64 generation = 0;
  bool operator==(const AttachAttached&) const = default;
};

// An attach or resync in flight; frames of the new attach carry `generation`.
struct AttachResyncing {
  std::optional<AttachAttached> previous;
  QString reason;  // "user-switch" marks a pane switch the user asked for
  qint64 sinceMs = 0;  // wall milliseconds
  qint64 generation = 0;
  bool operator==(const AttachResyncing&) const = default;
};

using AttachState = std::variant<AttachDisconnected, AttachResyncing, AttachAttached>;

// "AttachDisconnected", "AttachResyncing", "AttachAttached": what diagnostics write.
QString attachStateKindName(const AttachState& attach);
// The generation of an attached or resyncing attach; 0 when disconnected.
qint64 attachStateGeneration(const AttachState& attach);

inline const QString kUserSwitchReason = QStringLiteral("user-switch");

struct SessionState {
  std::optional<QString> connectionId;
  bool isSettingUp = false;
  bool isSetupComplete = false;
  std::optional<QString> setupError;
  std::optional<SetupStep> setupStep;
  std::vector<SetupStep> completedSteps;
  TerminalIOMode ioMode = TerminalIOMode::daemon;
  AttachState attach = AttachDisconnected{};
  int setupAttempt = 0;
  qint64 queuedInputLength = 0;

  bool operator==(const SessionState&) const = default;

  // Unset parameters keep their value, so `setupStep` and `setupError` cannot go back
  // to none here; `clearError` does that for the error, whatever `setupError` says.
  struct Changes {
    std::optional<AttachState> attach;
    std::optional<TerminalIOMode> ioMode;
    std::optional<SetupStep> setupStep;
    std::optional<std::vector<SetupStep>> completedSteps;
    std::optional<QString> setupError;
    std::optional<qint64> queuedInputLength;
    bool clearError = false;
  };
  SessionState copyWith(Changes changes) const;

  qint64 attachGeneration() const { return attachStateGeneration(attach); }
  bool isPaneSwitching() const;
  bool isRecoveringStream() const;
};

}  // namespace wendrake
