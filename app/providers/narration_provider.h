#pragma once
// Narration: the one state holder from first use to the end of the run, the chosen
// voice pack, and the folder of its audio cache.

#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class NarrationNotifier;
class NarrationPackIdNotifier;

extern NotifierProvider<NarrationNotifier> narrationProvider;          // keepAlive
extern NotifierProvider<NarrationPackIdNotifier> narrationPackIdProvider;  // keepAlive
// The folder that holds "narration_audio"; none: the per-application cache folder.
extern Provider<std::optional<QString>> narrationCacheFolderProvider;

}  // namespace wendrake
