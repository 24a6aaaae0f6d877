#pragma once
// The request to start new work on a machine, built by the new work sheet, and the
// progress record of a launch that the progress overlay follows.

#include "app/models/pending_handoff_intent.h"
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace wendrake {

// Where a hand-off brief came from.
struct WorkContextSource {
  QString machine;  // node key of the source pane's machine, else its connection id
  QString paneId;
  qint64 composedAtMs = 0;
  QString briefHash;  // lower-case hexadecimal
  bool operator==(const WorkContextSource&) const = default;
};

struct WorkLaunchIntent {
  QString connectionId;
  QString connectionName;
  QString nodeKey;
  QString cwd;
  QString runner;  // "none" for a plain shell
  QString shell;   // "default": the machine's default shell
  QString initialPrompt;
  QString taskName;
  bool yolo = false;
  std::optional<QString> backend;
  bool reuseSession = false;
  std::optional<QString> reuseSessionName;
  std::optional<QStringList> attachments;
  std::optional<QString> handoffBrief;
  std::optional<WorkContextSource> contextSource;
  bool operator==(const WorkLaunchIntent&) const = default;

  bool isShellOnly() const { return runner == QStringLiteral("none"); }
  bool usesAgentRoutine() const { return !isShellOnly() || shell != QStringLiteral("default"); }
  QString runnerWire() const { return isShellOnly() ? QStringLiteral("shell") : runner; }
};

enum class OperationPhase { resolvingTarget, runningRoutine, retryWait, syncingTree, resolvingPane, reconciling, succeeded, failed };


// A marker: the opened pane should receive the shared files.
struct SharedUploadIntent {
  bool operator==(const SharedUploadIntent&) const = default;
};

struct OperationProgressState {
  static constexpr qint64 kMaxAttempts = 3;

  OperationPhase phase = OperationPhase::resolvingTarget;
  qint64 attempt = 1;
  qint64 maxAttempts = kMaxAttempts;
  std::optional<QString> error;
  WorkLaunchIntent intent;
  std::optional<QString> sessionName;
  std::optional<qint64> windowIndex;
  std::optional<QString> paneId;
  std::optional<SharedUploadIntent> sharedUpload;
  std::optional<PendingHandoffIntent> pendingHandoff;
  bool operator==(const OperationProgressState&) const = default;

  bool isFinal() const { return phase == OperationPhase::succeeded || phase == OperationPhase::failed; }
};

}  // namespace wendrake
