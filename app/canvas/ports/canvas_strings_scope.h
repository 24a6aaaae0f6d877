#pragma once
// The canvas texts placed above the canvas subtree; outside any scope the English
// default answers.

#include <memory>

#include "app/canvas/ports/strings_port.h"
#include "runtime/ui/inherited_scope.h"

namespace wendrake {

class CanvasStringsScope : public InheritedScope<CanvasStringsScope> {
 public:
  explicit CanvasStringsScope(QWidget* host, std::shared_ptr<const CanvasStrings> strings = nullptr);

  // Tells the dependants only when the new texts differ from the old ones.
  void setStrings(std::shared_ptr<const CanvasStrings> strings);
  const CanvasStrings& strings() const;

  // The strings of the nearest scope (the context becomes its dependant), else English.
  static const CanvasStrings& of(const QWidget* context);

 private:
  std::shared_ptr<const CanvasStrings> strings_;
};

}  // namespace wendrake
