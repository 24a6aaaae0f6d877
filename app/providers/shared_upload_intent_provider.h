#pragma once
// The pulse posted whenever a pane is opened to receive shared files. It carries no
// files: a pane opened this way gets them another way.

#include <optional>

#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

struct PostedSharedUpload {
  bool operator==(const PostedSharedUpload&) const = default;
};

class SharedUploadIntentNotifier final : public Notifier<std::optional<PostedSharedUpload>> {
 public:
  SharedUploadIntentNotifier() : Notifier(std::nullopt) {}
  // Counts the request and posts a new pulse.
  void request();
  int sequence() const { return sequence_; }

 private:
  int sequence_ = 0;
};

extern NotifierProvider<SharedUploadIntentNotifier> sharedUploadIntentProvider;  // keepAlive

}  // namespace wendrake
