#pragma once
// The wording of the session readiness overlay: which readiness state the terminal is
// in, and the route graph input of its card. Pure functions of their inputs.

#include <functional>
#include <optional>

#include <QColor>
#include <QString>

#include "app/components/glyph.h"
#include "app/models/connection_graph_data.h"
#include "app/services/auth/auth_state.h"
#include "app/services/session/session_state.h"

namespace wendrake {

struct DaemonTopologyState;

// What the terminal screen hands the overlay on every build.
struct SessionReadinessInputs {
  SessionState session;
  bool hasContent = false;    // the view's text is non-empty after trimming
  bool awaitingPane = false;  // the pane content state is awaiting
  bool hasPreview = false;    // the awaiting state shows a preview
  bool reconnecting = false;  // the screen's reconnect window is open
  AuthStatus authStatus = AuthStatus::authenticated;
  std::optional<QString> authError;
  std::optional<QString> paneId;
  QString connectionId;
  bool operator==(const SessionReadinessInputs&) const = default;
};

struct ReadinessCopy {
  QString title;
  QString detail;
  QString transport;               // "Daemon stream" or "Hub stream"
  std::optional<QString> attempt;  // "Attempt 2/3"
  Glyph icon = Glyph::none;
  QColor color;
  std::optional<double> progress;  // none: indeterminate
  bool showGraph = false;
  bool operator==(const ReadinessCopy&) const = default;

  // None when the overlay has nothing to say (the first matching row of the table wins).
  static std::optional<ReadinessCopy> from(const std::optional<QString>& authError, AuthStatus authStatus,
                                           bool awaitingPane, const SessionState& session, bool reconnecting,
                                           bool hasPreview);
  static QString setupStepLabel(std::optional<SetupStep> step, bool awaitingPane);
  // In 0.08..0.96.
  static double setupProgress(const SessionState& session);
  static std::optional<QString> attemptLabel(const SessionState& session);
  static QString authDetail(AuthStatus status, const std::optional<QString>& error);
};

// A localised text by key with its English fallback.
using ReadinessText = std::function<QString(const QString& key, const QString& fallback)>;

ConnectionGraphData readinessGraphData(const SessionState& session, const DaemonTopologyState& topology,
                                       bool hubProtocolHealthy, const ReadinessText& text);

}  // namespace wendrake
