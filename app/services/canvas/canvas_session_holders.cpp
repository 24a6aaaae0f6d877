/*
 * Holds the canvas aperture and the folded projects as published state and writes folds and stage
 * sessions to the preferences. A change goes to the published state first and to the log or the
 * store afterwards, so a failed write leaves the running state valid. Without a preference store
 * the folds still work, and session saves do nothing.
 */
#include "app/services/canvas/canvas_session_holders.h"

#include "app/canvas/core/canvas_item.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/services/telemetry/telemetry_service.h"
#include "runtime/core/log.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

CanvasIntentLog telemetryIntentLog() {
  return [](const QString& event, const Json& context) {
    Json ctx = context;
    const Json stamp = PointerActivity::instance().stamp();
    // The stamp goes in last, so it replaces a context entry of the same key.
    for (auto it = stamp.begin(); it != stamp.end(); ++it) ctx[it.key()] = it.value();
    Telemetry::instance().info(QStringLiteral("canvas.intent"), event, ctx);
  };
}

CanvasApertureNotifier::CanvasApertureNotifier(CanvasIntentLog log) : Notifier<double>(0), log_(std::move(log)) {}

void CanvasApertureNotifier::close() { move(0, QStringLiteral("close")); }

void CanvasApertureNotifier::move(double to, const QString& via) {
  // Read before setState, which replaces the value the report needs as its starting point.
  const double from = state();
  if (!setState(to)) return;
  if (!log_) return;
  Json ctx = Json::object();
  // Sent as text with two decimals, so 0.5 is reported as "0.50".
  ctx["from"] = QString::number(from, 'f', 2).toStdString();
  ctx["to"] = QString::number(to, 'f', 2).toStdString();
  ctx["via"] = via.toStdString();
  log_(QStringLiteral("aperture"), ctx);
}

CanvasFoldedNotifier::CanvasFoldedNotifier(PreferenceStore* prefs)
    : Notifier<QSet<QString>>(QSet<QString>{unsortedProject()}), prefs_(prefs) {
  // Without a stored list the default is published while ordered_ stays empty; setFolded brings
  // the two together at the first change.
  if (!prefs_) return;
  if (std::optional<QStringList> stored = prefs_->getStringList(QString::fromLatin1(kCanvasFoldedKey))) {
    // The list runs oldest first, so trimming at the front keeps the newest folds: of 250 stored
    // names the first 50 go.
    ordered_ = *stored;
    while (ordered_.size() > kMaxFoldedProjects) ordered_.removeFirst();
    chosen_ = true;
    setState(QSet<QString>(ordered_.begin(), ordered_.end()));
  }
}

void CanvasFoldedNotifier::setFolded(const QString& project, bool folded) {
  // Compared with the published set, not ordered_, so unfolding the default counts as a change
  // although the list is empty.
  if (state().contains(project) == folded) return;
  const bool wasEmpty = ordered_.isEmpty();
  QStringList next = ordered_;
  next.removeAll(project);
  if (folded) next.append(project);
  // The implicit default survives the first change of another project; once the
  // user has chosen (or a list was stored, even an empty one) it never comes back.
  if (wasEmpty && !chosen_) {
    const QString unsorted = unsortedProject();
    // Folding "A" first gives the unsorted project, then "A". Unfolding the unsorted project first
    // gives an empty list, as it is the project being changed.
    if (unsorted != project && !next.contains(unsorted)) next.prepend(unsorted);
  }
  while (next.size() > kMaxFoldedProjects) next.removeFirst();
  chosen_ = true;
  ordered_ = next;
  setState(QSet<QString>(ordered_.begin(), ordered_.end()));
  if (!prefs_) return;
  // The write is tried at every change; the flag only limits the warning to one.
  if (!prefs_->setStringList(QString::fromLatin1(kCanvasFoldedKey), ordered_) && !writeFailureLogged_) {
    writeFailureLogged_ = true;
    consoleLog(u"canvas", QStringLiteral("folded projects could not be saved"), LogLevel::warn);
  }
}

void PrefsPersist::save(canvas::CanvasDeviceClass deviceClass, const CanvasSession& session) {
  if (!prefs_) return;
  const QString key = QString::fromLatin1(kCanvasSessionKeyPrefix) + canvas::deviceClassName(deviceClass);
  const QString text = QString::fromStdString(json::dump(session.toJson()));
  if (!prefs_->setString(key, text) && !failureLogged_) {
    failureLogged_ = true;
    consoleLog(u"canvas", QStringLiteral("canvas session could not be saved"), LogLevel::warn);
  }
}

}  // namespace wendrake
