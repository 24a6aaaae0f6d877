#pragma once
// The text controller of the terminal composer and the assistant's input field: the
// text, the selection and the input method's composing range. It differs from a
// plain controller in one rule: a new value that shrinks the text while it still
// carries a composing range drops that range, so a stale composition cannot
// re-insert deleted text.

#include <QString>

#include "runtime/providers/notifier.h"

namespace wendrake {

struct TextEditingValue {
  QString text;
  int selectionBase = -1;
  int selectionExtent = -1;
  int composingStart = -1;  // -1: no composing range
  int composingEnd = -1;

  bool hasComposing() const { return composingStart >= 0 && composingEnd >= 0 && composingStart != composingEnd; }
  bool operator==(const TextEditingValue&) const = default;
};

class ComposingSafeTextEditingController final : public NotifierBase {
 public:
  explicit ComposingSafeTextEditingController(QString text = {});

  const TextEditingValue& value() const { return value_; }
  const QString& text() const { return value_.text; }
  // Listeners hear of every value set, as with a plain controller.
  void setValue(TextEditingValue next);
  // The text with the caret at its end and no composing range.
  void setText(const QString& text);

 private:
  TextEditingValue value_;
};

}  // namespace wendrake
