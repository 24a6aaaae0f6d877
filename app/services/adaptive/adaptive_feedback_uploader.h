#pragma once
// Where feedback on suggestions (votes, dictation corrections, slates) would be
// queued for upload. It holds nothing and sends nothing: no feedback leaves the
// device. Callers take the one instance where they would record feedback.

#include <QList>
#include <QVariantMap>

namespace wendrake {

class AdaptiveFeedbackUploader {
 public:
  static AdaptiveFeedbackUploader& instance();
  const QList<QVariantMap>& pending() const { return pending_; }

 private:
  AdaptiveFeedbackUploader() = default;
  QList<QVariantMap> pending_;
};

}  // namespace wendrake
