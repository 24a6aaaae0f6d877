#pragma once
// The recap of one saved conversation: loaded from the hub when the holder is made,
// rebuilt by the hub on request. Nothing here raises: outcomes are published as state.

#include <functional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/session_recap.h"
#include "app/services/work_resume/work_resume_api.h"
#include "runtime/async/alive.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class SessionRecapNotifier final : public Notifier<SessionRecapState> {
 public:
  // The work service's client as of the moment of each call.
  using CurrentApi = std::function<WorkResumeApi()>;

  // An empty id stays idle and never calls the hub; any other loads on a later turn.
  SessionRecapNotifier(CurrentApi api, QString conversationId);

  // Asks the hub to rebuild the recap; does nothing for an empty id or while a build runs.
  void buildRecap();

  const QString& conversationId() const { return conversationId_; }

 private:
  QCoro::Task<void> _load();
  QCoro::Task<void> _build();

  CurrentApi api_;
  QString conversationId_;
  int generation_ = 0;  // moved on by each build, so an older load is dropped
  AliveFlag alive_;
};

}  // namespace wendrake
