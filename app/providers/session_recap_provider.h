#pragma once
// The recap of one saved conversation, per conversation id: loaded from the hub when
// the member is made, rebuilt by the hub on request. Members live as long as the
// application once made. Nothing here raises: outcomes are published as state.

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/session_recap.h"
#include "runtime/async/alive.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class ProviderContainer;
struct WorkResumeApi;

class SessionRecapNotifier final : public Notifier<SessionRecapState> {
 public:
  // An empty id stays idle and never calls the hub; any other loads on a later turn.
  SessionRecapNotifier(ProviderContainer& container, QString conversationId);

  // Asks the hub to rebuild the recap; does nothing for an empty id or while a build runs.
  void buildRecap();

  const QString& conversationId() const { return conversationId_; }

 private:
  WorkResumeApi _api() const;
  QCoro::Task<void> _load();
  QCoro::Task<void> _build();

  ProviderContainer& container_;
  QString conversationId_;
  int generation_ = 0;  // moved on by each build, so an older load is dropped
  AliveFlag alive_;
};

extern NotifierProviderFamily<SessionRecapNotifier, QString> sessionRecapProvider;

}  // namespace wendrake
