#pragma once
// A request from outside the screen (device control) to upload local files into the
// pane on screen. One-shot: the screen that takes it clears it.

#include <optional>

#include <QString>
#include <QStringList>

#include "runtime/providers/notifier.h"

namespace wendrake {

struct PaneUploadIntent {
  QStringList localPaths;
  std::optional<QString> destination;
  // The pane the files are for; unset: the pane on screen. A terminal of another
  // pane leaves a named request for its own.
  std::optional<QString> connectionId;
  std::optional<QString> paneId;
  // Set by request(): every request is a new intent, so two equal ones in a row are
  // both delivered.
  quint64 serial = 0;
  bool operator==(const PaneUploadIntent&) const = default;
};

class PaneUploadIntentNotifier final : public Notifier<std::optional<PaneUploadIntent>> {
 public:
  PaneUploadIntentNotifier() : Notifier<std::optional<PaneUploadIntent>>(std::nullopt) {}
  void request(PaneUploadIntent intent) {
    intent.serial = ++serial_;
    setState(std::move(intent));
  }
  void clear() { setState(std::nullopt); }

 private:
  quint64 serial_ = 0;
};

}  // namespace wendrake
