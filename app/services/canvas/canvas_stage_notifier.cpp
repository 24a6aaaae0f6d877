/*
 * Turns each stage operation into a new state and passes it through one common path. That path
 * publishes the state, reports the intent, closes the aperture if asked, and saves a session, in
 * that order. The stage rules themselves come from the policy, except for travel, which only
 * changes the current space.
 */
#include "app/services/canvas/canvas_stage_notifier.h"

namespace wendrake {
namespace {
// Stands in the report for an absent pane id, so the id fields always hold text.
const QString kStageNone = QStringLiteral("__none__");
}

CanvasStageNotifier::CanvasStageNotifier(CanvasApertureNotifier* aperture, std::shared_ptr<PersistPort> persist,
                                         CanvasIntentLog log)
    : aperture_(aperture), persist_(std::move(persist)), log_(std::move(log)) {}

void CanvasStageNotifier::eject(const QString& project, const QString& id, int capacity,
                                const std::optional<QString>& reason) {
  apply(CanvasStagePolicy::eject(state(), project, id, capacity), QStringLiteral("eject"), project, id, reason, true);
}

void CanvasStageNotifier::focus(const QString& project, const QString& id) {
  apply(CanvasStagePolicy::focus(state(), project, id), QStringLiteral("focus"), project, id, std::nullopt, true);
}

void CanvasStageNotifier::close(const QString& project, const QString& id) {
  apply(CanvasStagePolicy::close(state(), project, id), QStringLiteral("close"), project, id, std::nullopt, false);
}

void CanvasStageNotifier::closeColony(const QString& project) {
  // No single pane is meant here, so the report carries a marker in place of an id.
  apply(CanvasStagePolicy::closeColony(state(), project), QStringLiteral("closeColony"), project,
        QStringLiteral("__all__"), std::nullopt, false);
}

void CanvasStageNotifier::travel(const QString& project) {
  // Works on a copy, so the staged panes and the current id carry over unchanged.
  CanvasStageState next = state();
  next.space = project;
  apply(std::move(next), QStringLiteral("travel"), project, kStageNone, std::nullopt, false);
}

void CanvasStageNotifier::apply(CanvasStageState next, const QString& op, const QString& project, const QString& id,
                                const std::optional<QString>& reason, bool closesAperture) {
  // Copied before setState, since afterwards the previous id is gone.
  const std::optional<QString> before = state().currentId;
  // The result is not looked at: an operation that changes nothing is still reported and saved.
  setState(std::move(next));
  if (log_) {
    Json ctx = Json::object();
    ctx["op"] = op.toStdString();
    ctx["id"] = id.toStdString();
    ctx["colony"] = project.toStdString();
    ctx["current_before"] = before.value_or(kStageNone).toStdString();
    ctx["current_after"] = state().currentId.value_or(kStageNone).toStdString();
    ctx["staged"] = state().stageOf(project).join(u',').toStdString();
    if (reason) ctx["reason"] = reason->toStdString();
    log_(QStringLiteral("stage"), ctx);
  }
  // Comes after the report, so the "stage" intent precedes the "aperture" intent that closing may
  // cause.
  if (closesAperture && aperture_) aperture_->close();
  // The device class picks the key a session is stored under, so without one there is nowhere to
  // save.
  if (persist_ && deviceClass_) persist_->save(*deviceClass_, CanvasSession::of(state()));
}

}  // namespace wendrake
