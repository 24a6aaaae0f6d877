#pragma once
// The voice alerts of the run (keepAlive: the root component watches it from start).

#include <functional>
#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class QuindleNotifier;
class ClipPlayerPort;

extern NotifierProvider<QuindleNotifier> quindleProvider;
// Makes the clip player; tests give a recording one.
extern Provider<std::shared_ptr<std::function<std::unique_ptr<ClipPlayerPort>()>>> quindleClipPlayerFactoryProvider;

}  // namespace wendrake
