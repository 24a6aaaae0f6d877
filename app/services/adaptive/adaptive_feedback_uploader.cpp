/*
 * Creates the single uploader on first use; later calls return it.
 */
#include "app/services/adaptive/adaptive_feedback_uploader.h"

namespace wendrake {

AdaptiveFeedbackUploader& AdaptiveFeedbackUploader::instance() {
  static AdaptiveFeedbackUploader uploader;
  return uploader;
}

}  // namespace wendrake
