#include "app/providers/pane_input_commit_intent_provider.h"

namespace wendrake {

NotifierProvider<PaneInputCommitIntentNotifier> paneInputCommitIntentProvider(
    "paneInputCommitIntentProvider", [](Ref&) { return std::make_unique<PaneInputCommitIntentNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
