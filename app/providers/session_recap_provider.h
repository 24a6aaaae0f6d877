#pragma once
// The recap of one saved conversation, per conversation id. Members live as long as
// the application once made.

#include <QString>

#include "app/services/work_resume/session_recap_notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

extern NotifierProviderFamily<SessionRecapNotifier, QString> sessionRecapProvider;

}  // namespace wendrake
