#include "app/providers/shared_upload_intent_provider.h"

namespace wendrake {

void SharedUploadIntentNotifier::request() {
  ++sequence_;
  // Every request is a new pulse, although two pulses hold the same (empty) record.
  updateState([](std::optional<PostedSharedUpload>& state) {
    state = PostedSharedUpload{};
    return true;
  });
}

NotifierProvider<SharedUploadIntentNotifier> sharedUploadIntentProvider(
    "sharedUploadIntentProvider", [](Ref&) { return std::make_unique<SharedUploadIntentNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
