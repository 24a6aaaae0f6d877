/*
 * Checks a hub context message and stores its two parts as one JSON object, built completely
 * before a single setState publishes it.
 */
#include "app/providers/tessarch_context_preview_provider.h"

#include <stdexcept>

#include "runtime/providers/provider_container.h"

namespace wendrake {

void TessarchContextPreviewNotifier::setPreview(const Json& structured, const QString& plaintext) {
  Json next = Json::object();
  next["structured"] = structured;
  next["plaintext"] = json::toStd(plaintext);
  setState(std::move(next));
}

void TessarchContextPreviewNotifier::applyContextMessage(const Json& message) {
  const Json* context = json::member(message, "context");
  const Json* plaintext = json::member(message, "plaintext");
  // Both types are checked before the null exit below, so a plaintext of 5 throws even when the
  // context is null. A throw leaves the previous preview in place.
  if (context && !context->is_null() && !context->is_object()) throw std::runtime_error("context: expected object");
  if (plaintext && !plaintext->is_null() && !plaintext->is_string()) {
    throw std::runtime_error("plaintext: expected text");
  }
  if (!context || context->is_null()) return;
  // An absent or null plaintext becomes an empty text, so the stored member is a string in each
  // case.
  setPreview(*context, plaintext && plaintext->is_string() ? QString::fromStdString(plaintext->get<std::string>())
                                                          : QString());
}

NotifierProvider<TessarchContextPreviewNotifier> tessarchContextPreviewProvider(
    "tessarchContextPreview", [](Ref&) { return std::make_unique<TessarchContextPreviewNotifier>(); },
    Lifetime::keepAlive);

}  // namespace wendrake
