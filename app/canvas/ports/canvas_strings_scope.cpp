/*
 * Serves the canvas texts of the nearest scope, with the built-in English standing in both when no
 * scope is found and when the scope holds a null pointer. Only in the first case does the widget
 * gain no dependency.
 */
#include "app/canvas/ports/canvas_strings_scope.h"

namespace wendrake {

CanvasStringsScope::CanvasStringsScope(QWidget* host, std::shared_ptr<const CanvasStrings> strings)
    : InheritedScope<CanvasStringsScope>(host), strings_(std::move(strings)) {}

void CanvasStringsScope::setStrings(std::shared_ptr<const CanvasStrings> strings) {
  const CanvasStrings& before = this->strings();
  const CanvasStrings& after = strings ? *strings : EnglishCanvasStrings::instance();
  // Compared before the assignment, since replacing strings_ may destroy the object that `before`
  // refers to.
  const bool same = before.sameTexts(after);
  strings_ = std::move(strings);
  if (!same) notifyDependants();
}

const CanvasStrings& CanvasStringsScope::strings() const {
  return strings_ ? *strings_ : static_cast<const CanvasStrings&>(EnglishCanvasStrings::instance());
}

const CanvasStrings& CanvasStringsScope::of(const QWidget* context) {
  CanvasStringsScope* scope = nearest(context);
  if (!scope) return EnglishCanvasStrings::instance();
  scope->depend(context);
  return scope->strings();
}

}  // namespace wendrake
