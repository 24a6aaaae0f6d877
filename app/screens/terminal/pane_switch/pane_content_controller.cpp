/*
 * Runs a small state machine for a text area: reset enters an await from whatever state it is in,
 * matching content ends the await, and a retarget can only narrow an await that has no target yet.
 * State changes go through _setState, which stores the value before it notifies, so a listener
 * that calls state() reads the new one. During an await a timer keeps running the recovery
 * callback. Events logged while awaiting carry the trace id of that await.
 */
#include "app/screens/terminal/pane_switch/pane_content_controller.h"

#include <QUuid>

#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/clock/timer.h"

namespace wendrake {
namespace {

// Placeholders for log fields: the first stands for an await without a target, the second for a
// pane id that was not given. Neither is stored as a pane id.
const char kAnyPaneId[] = "__any__";
const char kUnknownPaneId[] = "__unknown__";

Json paneIdOr(const std::optional<QString>& paneId, const char* absent) {
  return paneId ? Json(json::toStd(*paneId)) : Json(absent);
}

}  // namespace

bool preloadedPaintAllowed(const PaneContentState& state, const QString& paneId) {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state);
  return !awaiting || !awaiting->targetPaneId || *awaiting->targetPaneId == paneId;
}

PaneSwitchEventSink paneSwitchTelemetrySink() {
  return [](TelemetryLevel level, const QString& event, const Json& ctx, const std::optional<QString>& traceId) {
    Telemetry::instance().log(level, QString::fromLatin1(kPaneSwitchTelemetrySource), event, ctx, traceId);
  };
}

// An empty sink is replaced here, so the logging code calls sink_ without a check. recover may
// stay empty and is tested before its call.
PaneContentController::PaneContentController(std::function<void()> recover, PaneSwitchEventSink sink)
    : recover_(std::move(recover)),
      sink_(sink ? std::move(sink) : paneSwitchTelemetrySink()),
      stuckTimer_(std::make_unique<Timer>()) {}

PaneContentController::~PaneContentController() { dispose(); }

// May run twice, since the destructor calls it again after an explicit dispose. References taken
// from changes() earlier end here, because the stream object is replaced.
void PaneContentController::dispose() {
  disposed_ = true;
  stuckTimer_->stop();
  // A fresh stream drops every listener; their subscriptions end harmlessly.
  changes_ = std::make_unique<Stream<PaneContentState>>();
}

bool PaneContentController::isAwaiting() const { return std::holds_alternative<PaneAwaiting>(state_); }

bool PaneContentController::isShowingPreview() const {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  return awaiting && awaiting->previewShown;
}

std::optional<QString> PaneContentController::currentTraceId() const {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  return awaiting ? std::optional<QString>(awaiting->traceId) : std::nullopt;
}

std::optional<QString> PaneContentController::awaitingTargetPaneId() const {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  return awaiting ? awaiting->targetPaneId : std::nullopt;
}

void PaneContentController::_setState(PaneContentState next) {
  state_ = std::move(next);
  // After dispose the state is still stored; only the notification is dropped.
  if (!disposed_) changes_->add(state_);
}

// The trace id comes from the state at the moment of the call, so an event about an await has to
// be logged before that await is replaced.
void PaneContentController::_log(TelemetryLevel level, const char* event, const Json& ctx) {
  sink_(level, QString::fromLatin1(event), ctx, currentTraceId());
}

QString PaneContentController::reset(const QString& cause, bool previewShown,
                                     const std::optional<QString>& targetPaneId, const Json& extraCtx) {
  stuckTimer_->stop();
  const QString traceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  Json ctx = Json::object();
  ctx["target_pane_id"] = paneIdOr(targetPaneId, kAnyPaneId);
  ctx["preloaded"] = previewShown;
  ctx["cause"] = json::toStd(cause);
  // Written in order of precedence, lowest first: on an equal key the later write wins, so
  // extraCtx can override the pointer stamp and even the cause.
  const Json stamp = PointerActivity::instance().stamp();
  if (stamp.is_object()) {
    for (auto it = stamp.begin(); it != stamp.end(); ++it) ctx[it.key()] = it.value();
  }
  if (extraCtx.is_object()) {
    for (auto it = extraCtx.begin(); it != extraCtx.end(); ++it) ctx[it.key()] = it.value();
  }
  // Logged under the new await's trace id, before the state names it.
  sink_(TelemetryLevel::info, QStringLiteral("reset"), ctx, traceId);
  _setState(PaneAwaiting{.targetPaneId = targetPaneId,
                         .startedAtMs = Clock::current().wallMillis(),
                         .traceId = traceId,
                         .previewShown = previewShown});
  Json awaitingCtx = Json::object();
  awaitingCtx["target_pane_id"] = paneIdOr(targetPaneId, kAnyPaneId);
  awaitingCtx["has_preview"] = previewShown;
  // The state already holds the new await, which is where _log finds the trace id.
  _log(TelemetryLevel::debug, "awaiting_set", awaitingCtx);
  _startStuckTimer();
  return traceId;
}

void PaneContentController::_startStuckTimer() {
  if (disposed_) return;
  stuckTimer_->start(kPaneContentStuckInterval, [this] { _onStuck(); });
}

void PaneContentController::_onStuck() {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  if (!awaiting || disposed_) return;
  // The fields are read through awaiting before recover_ runs, because the recovery may replace
  // the state this pointer refers to.
  Json ctx = Json::object();
  ctx["pane_id"] = paneIdOr(awaiting->targetPaneId, kAnyPaneId);
  // Counted from reset, not from the last tick, so repeated ticks of one await show about 5000,
  // 10000 and 15000.
  ctx["ms_elapsed"] = Clock::current().wallMillis() - awaiting->startedAtMs;
  ctx["has_preview"] = awaiting->previewShown;
  _log(TelemetryLevel::warn, "stuck_empty", ctx);
  // The recovery may reset or show content; renew only while the await lasts.
  if (recover_) recover_();
  // If the recovery called reset, the timer is already running for the new await and keeps its
  // full interval.
  if (isAwaiting() && !stuckTimer_->isActive()) _startStuckTimer();
}

void PaneContentController::onContentArrived(bool emptyIsAuthoritative, const std::optional<QString>& activePaneId,
                                             bool attachmentConfirmsActivePane, qsizetype contentLength,
                                             const std::optional<QString>& contentPaneId) {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  if (!awaiting) return;
  const std::optional<QString>& target = awaiting->targetPaneId;
  // The frame's own pane id takes precedence; the active pane fills in only when the frame names
  // none.
  const std::optional<QString> observed = contentPaneId ? contentPaneId : activePaneId;
  // A frame fits if the await takes any pane, if it names the target, if the attachment confirms
  // the active pane and the frame names that same pane, or if it names none and the active pane is
  // the target. Awaiting "%2" with frame and active pane both "%3" fits only through the
  // confirmation, and the area then shows "%3".
  const bool matches = !target || (contentPaneId && *contentPaneId == *target) ||
                       (attachmentConfirmsActivePane && activePaneId && contentPaneId && *activePaneId == *contentPaneId) ||
                       (!contentPaneId && activePaneId && *activePaneId == *target);
  const bool empty = contentLength == 0;
  // A frame of another pane leaves the await and its timer running. Only an empty one is logged;
  // one with text is dropped silently.
  if (!matches) {
    if (empty) {
      Json ctx = Json::object();
      ctx["content_pane_id"] = paneIdOr(contentPaneId, kUnknownPaneId);
      ctx["active_pane_id"] = paneIdOr(activePaneId, kUnknownPaneId);
      _log(TelemetryLevel::debug, "empty_content_ignored", ctx);
    }
    return;
  }
  // Reached only by an await without a target, since the other ways to match need a known pane id.
  if (!observed) {
    Json ctx = Json::object();
    ctx["content_pane_id"] = kUnknownPaneId;
    ctx["active_pane_id"] = kUnknownPaneId;
    _log(TelemetryLevel::debug, empty ? "empty_content_ignored" : "content_without_pane", ctx);
    return;
  }
  // A blank frame ends the await only when the caller vouches for it. Otherwise the timer goes on
  // and the recovery can still fetch the content.
  if (empty && !emptyIsAuthoritative) {
    Json ctx = Json::object();
    ctx["content_pane_id"] = paneIdOr(contentPaneId, kUnknownPaneId);
    ctx["active_pane_id"] = paneIdOr(activePaneId, kUnknownPaneId);
    ctx["reason"] = "empty-not-authoritative";
    _log(TelemetryLevel::debug, "empty_content_ignored", ctx);
    return;
  }
  stuckTimer_->stop();
  Json ctx = Json::object();
  ctx["pane_id"] = json::toStd(*observed);
  ctx["ms_since_reset"] = Clock::current().wallMillis() - awaiting->startedAtMs;
  ctx["len"] = contentLength;
  ctx["empty"] = empty;
  // Logged before the state changes: afterwards the trace id would be gone and awaiting would no
  // longer point at a live value.
  _log(TelemetryLevel::info, "first_content", ctx);
  _setState(PaneShowing{*observed});
}

void PaneContentController::refineTarget(const QString& paneId) { _retarget(paneId, false, QString()); }

void PaneContentController::retargetToConfirmedPane(const QString& paneId, const QString& reason) {
  _retarget(paneId, true, reason);
}

void PaneContentController::_retarget(const QString& paneId, bool confirmed, const QString& reason) {
  const auto* awaiting = std::get_if<PaneAwaiting>(&state_);
  if (!awaiting || awaiting->targetPaneId == paneId) return;
  Json ctx = Json::object();
  // A concrete target is not overwritten, even by a confirmed pane: an await for "%2" asked to
  // move to "%3" logs both ids and stays on "%2". Only reset can change it.
  if (awaiting->targetPaneId) {
    ctx["from"] = json::toStd(*awaiting->targetPaneId);
    ctx["to"] = json::toStd(paneId);
    ctx["reason"] = confirmed ? json::toStd(reason) : std::string("concrete_target");
    _log(TelemetryLevel::debug, confirmed ? "retarget_ignored_concrete_target" : "refine_target_ignored", ctx);
    return;
  }
  ctx["from"] = kAnyPaneId;
  ctx["to"] = json::toStd(paneId);
  if (confirmed) ctx["reason"] = json::toStd(reason);
  // The copy keeps the start time, trace id and preview flag, and the timer is left alone, so this
  // remains the same await.
  PaneAwaiting next = *awaiting;
  next.targetPaneId = paneId;
  _setState(std::move(next));
  _log(confirmed ? TelemetryLevel::info : TelemetryLevel::debug,
       confirmed ? "retarget_confirmed_pane" : "refine_target", ctx);
}

}  // namespace wendrake
