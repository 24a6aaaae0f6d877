#pragma once
// The last pane demands the canvas declared for its staged panes, for the
// device-control command "canvasStage". Not gated by the diagnostic switch.

#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

class CanvasStageProbe {
 public:
  static CanvasStageProbe& instance();

  // demands: a list of objects ({"id", "pane", "conn", "cols", "rows"} or
  // {"id", "skipped": "no slot yet"}); liveKeys: the live pane connections.
  void record(const Json& demands, const QStringList& liveKeys, const QString& note);
  // {"note", "demandCount", "demands", "liveKeys"}.
  Json snapshot() const;
  // Back to "never declared": tests share the one probe of the process.
  void resetForTesting() { *this = CanvasStageProbe(); }

 private:
  Json demands_ = Json::array();
  QStringList liveKeys_;
  QString note_ = QStringLiteral("never declared");
};

}  // namespace wendrake
