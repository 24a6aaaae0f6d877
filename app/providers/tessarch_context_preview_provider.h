#pragma once
// The last assistant context preview the hub gave: null at start, else an object
// with exactly "structured" (the hub's context object) and "plaintext" (its text
// rendering, empty when the hub sent none). Set by the hub's push and by
// HubNotifier::fetchTessarchContextPreview; replaced as a whole.

#include <QString>

#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class TessarchContextPreviewNotifier final : public Notifier<Json> {
 public:
  TessarchContextPreviewNotifier() : Notifier(Json()) {}

  void setPreview(const Json& structured, const QString& plaintext);

  // A "tessarch_context_preview" message or a context answer: "context" an object or
  // null, "plaintext" a text or null. A null context leaves the preview as it is.
  // Throws on a value of another type.
  void applyContextMessage(const Json& message);
};

extern NotifierProvider<TessarchContextPreviewNotifier> tessarchContextPreviewProvider;  // keepAlive

}  // namespace wendrake
