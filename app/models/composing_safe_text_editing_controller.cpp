#include "app/models/composing_safe_text_editing_controller.h"

namespace wendrake {

ComposingSafeTextEditingController::ComposingSafeTextEditingController(QString text) {
  const int end = static_cast<int>(text.size());
  value_ = TextEditingValue{std::move(text), end, end, -1, -1};
}

void ComposingSafeTextEditingController::setValue(TextEditingValue next) {
  if (next.hasComposing() && next.text.size() < value_.text.size()) {
    next.composingStart = -1;
    next.composingEnd = -1;
  }
  value_ = std::move(next);
  notifyListeners();
}

void ComposingSafeTextEditingController::setText(const QString& text) {
  const int end = static_cast<int>(text.size());
  setValue(TextEditingValue{text, end, end, -1, -1});
}

}  // namespace wendrake
