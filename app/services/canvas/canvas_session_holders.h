#pragma once
// Canvas state that outlives one screen: the aperture (how far the canvas is opened
// over a staged pane; nothing here opens it), the folded projects (kept across
// restarts) and the stored snapshot of the stage.

#include <functional>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "app/canvas/core/canvas_stage.h"
#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

// How canvas intents are reported: (event, context) of the source "canvas.intent".
// The default writes info telemetry with the pointer stamp added.
using CanvasIntentLog = std::function<void(const QString& event, const Json& context)>;
CanvasIntentLog telemetryIntentLog();

class CanvasApertureNotifier final : public Notifier<double> {
 public:
  explicit CanvasApertureNotifier(CanvasIntentLog log = telemetryIntentLog());
  // Moves to 0; reported as an "aperture" intent unless it already is 0.
  void close();

 private:
  void move(double to, const QString& via);
  CanvasIntentLog log_;
};

inline constexpr const char* kCanvasFoldedKey = "canvas_folded_v1";
inline constexpr int kMaxFoldedProjects = 200;

// The published set of folded project names; behind it the same names oldest first.
class CanvasFoldedNotifier final : public Notifier<QSet<QString>> {
 public:
  // Reads the stored list now; without one {"Unsorted"} is folded by default. A
  // null store keeps everything in memory.
  explicit CanvasFoldedNotifier(PreferenceStore* prefs);
  void setFolded(const QString& project, bool folded);
  const QStringList& ordered() const { return ordered_; }

 private:
  PreferenceStore* prefs_;
  QStringList ordered_;
  // The default is seeded only into a list that was never stored nor changed.
  bool chosen_ = false;
  bool writeFailureLogged_ = false;
};

class PersistPort {
 public:
  virtual ~PersistPort() = default;
  // Never fails to the caller.
  virtual void save(canvas::CanvasDeviceClass deviceClass, const CanvasSession& session) = 0;
};

inline constexpr const char* kCanvasSessionKeyPrefix = "canvas_session_v1_";

// Writes the session's JSON text under "canvas_session_v1_" + the class name; a
// failed write is logged once and otherwise ignored.
class PrefsPersist final : public PersistPort {
 public:
  explicit PrefsPersist(PreferenceStore* prefs) : prefs_(prefs) {}
  void save(canvas::CanvasDeviceClass deviceClass, const CanvasSession& session) override;

 private:
  PreferenceStore* prefs_;
  bool failureLogged_ = false;
};

}  // namespace wendrake
