#include "app/services/session/session_state.h"

namespace wendrake {

QString setupStepName(SetupStep step) {
  switch (step) {
    case SetupStep::resolvingAuth:
      return QStringLiteral("resolvingAuth");
    case SetupStep::sshConnecting:
      return QStringLiteral("sshConnecting");
    case SetupStep::resolvingIOMode:
      return QStringLiteral("resolvingIOMode");
    case SetupStep::fetchingTree:
      return QStringLiteral("fetchingTree");
    case SetupStep::selectingSession:
      return QStringLiteral("selectingSession");
    case SetupStep::attachingPane:
      return QStringLiteral("attachingPane");
  }
  return {};
}

QString setupStepText(SetupStep step) { return QStringLiteral("SetupStep.") + setupStepName(step); }

QString attachTargetSourceText(AttachTargetSource source) {
  switch (source) {
    case AttachTargetSource::requestedPane:
      return QStringLiteral("AttachTargetSource.requestedPane");
    case AttachTargetSource::requestedSession:
      return QStringLiteral("AttachTargetSource.requestedSession");
    case AttachTargetSource::machineActive:
      return QStringLiteral("AttachTargetSource.machineActive");
  }
  return {};
}

QString attachStateKindName(const AttachState& attach) {
  if (std::holds_alternative<AttachResyncing>(attach)) return QStringLiteral("AttachResyncing");
  if (std::holds_alternative<AttachAttached>(attach)) return QStringLiteral("AttachAttached");
  return QStringLiteral("AttachDisconnected");
}

qint64 attachStateGeneration(const AttachState& attach) {
  if (const auto* resync = std::get_if<AttachResyncing>(&attach)) return resync->generation;
  if (const auto* attached = std::get_if<AttachAttached>(&attach)) return attached->generation;
  return 0;
}

SessionState SessionState::copyWith(Changes changes) const {
  SessionState next = *this;
  if (changes.attach) next.attach = std::move(*changes.attach);
  if (changes.ioMode) next.ioMode = *changes.ioMode;
  if (changes.setupStep) next.setupStep = changes.setupStep;
  if (changes.completedSteps) next.completedSteps = std::move(*changes.completedSteps);
  if (changes.setupError) next.setupError = std::move(changes.setupError);
  if (changes.queuedInputLength) next.queuedInputLength = *changes.queuedInputLength;
  if (changes.clearError) next.setupError.reset();
  return next;
}

bool SessionState::isPaneSwitching() const {
  const auto* resync = std::get_if<AttachResyncing>(&attach);
  return resync && resync->reason == kUserSwitchReason;
}

bool SessionState::isRecoveringStream() const {
  return std::holds_alternative<AttachResyncing>(attach) && !isPaneSwitching();
}

}  // namespace wendrake
