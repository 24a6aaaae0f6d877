#pragma once
// What a terminal screen's text area shows: nothing yet, an await for the first
// content of a target pane, or one pane's content. While it waits, a 5 s stuck timer
// runs the screen's recovery again and again until content arrives. Every event goes
// to the local telemetry under "pane.switch" with the await's trace id.

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include <QString>

#include "runtime/async/stream.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class Timer;
enum class TelemetryLevel;

inline constexpr Millis kPaneContentStuckInterval{5'000};
inline constexpr char kPaneSwitchTelemetrySource[] = "pane.switch";

struct PaneEmpty {
  bool operator==(const PaneEmpty&) const = default;
};

struct PaneAwaiting {
  std::optional<QString> targetPaneId;  // none: any pane
  qint64 startedAtMs = 0;               // Unix milliseconds
  QString traceId;                      // a random version 4 UUID
  bool previewShown = false;            // a cached preview is painted meanwhile

  bool operator==(const PaneAwaiting&) const = default;
};

struct PaneShowing {
  QString paneId;
  bool operator==(const PaneShowing&) const = default;
};

using PaneContentState = std::variant<PaneEmpty, PaneAwaiting, PaneShowing>;

// False only while awaiting a concrete target that differs from `paneId`.
bool preloadedPaintAllowed(const PaneContentState& state, const QString& paneId);

// Where the controller's events go: level, event name, context, trace id.
using PaneSwitchEventSink =
    std::function<void(TelemetryLevel, const QString& event, const Json& ctx, const std::optional<QString>& traceId)>;
// The process telemetry under "pane.switch".
PaneSwitchEventSink paneSwitchTelemetrySink();

class PaneContentController {
 public:
  // `recover` runs on every stuck tick; `sink` defaults to the process telemetry.
  explicit PaneContentController(std::function<void()> recover, PaneSwitchEventSink sink = {});
  ~PaneContentController();
  PaneContentController(const PaneContentController&) = delete;
  PaneContentController& operator=(const PaneContentController&) = delete;

  const PaneContentState& state() const { return state_; }
  // Told of every new state.
  Stream<PaneContentState>& changes() { return *changes_; }

  // Starts an await and returns its new trace id.
  QString reset(const QString& cause, bool previewShown, const std::optional<QString>& targetPaneId,
                const Json& extraCtx = Json::object());
  // Called for every fresh frame; ignored unless awaiting.
  void onContentArrived(bool emptyIsAuthoritative, const std::optional<QString>& activePaneId,
                        bool attachmentConfirmsActivePane, qsizetype contentLength,
                        const std::optional<QString>& contentPaneId);
  // An await for any pane becomes an await for `paneId`.
  void refineTarget(const QString& paneId);
  void retargetToConfirmedPane(const QString& paneId, const QString& reason);

  bool isAwaiting() const;
  bool isShowingPreview() const;
  std::optional<QString> currentTraceId() const;
  std::optional<QString> awaitingTargetPaneId() const;
  bool allowsPreloadedPaint(const QString& paneId) const { return preloadedPaintAllowed(state_, paneId); }

  // Cancels the stuck timer and releases the listeners; the controller stays inert.
  void dispose();

 private:
  void _setState(PaneContentState next);
  void _log(TelemetryLevel level, const char* event, const Json& ctx);
  void _startStuckTimer();
  void _onStuck();
  // Shared by refineTarget and retargetToConfirmedPane.
  void _retarget(const QString& paneId, bool confirmed, const QString& reason);

  std::function<void()> recover_;
  PaneSwitchEventSink sink_;
  PaneContentState state_ = PaneEmpty{};
  std::unique_ptr<Stream<PaneContentState>> changes_ = std::make_unique<Stream<PaneContentState>>();
  std::unique_ptr<Timer> stuckTimer_;
  bool disposed_ = false;
};

}  // namespace wendrake
