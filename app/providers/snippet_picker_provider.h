#pragma once
// Where the composer asks for a snippet. The snippets page that fills it belongs to
// the settings catalog; until it exists the seam offers no snippets and the
// composer hides its snippet control.

#include <functional>
#include <optional>

#include <QString>

#include "runtime/async/completer.h"
#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

struct SnippetPickerSeam {
  // Whether there is anything to pick; false hides the control.
  std::function<bool()> available;
  // Shows the picker over `context`; the chosen snippet's text, or none when dismissed.
  std::function<Future<std::optional<QString>>(QWidget* context)> showSnippetPicker;
};

extern Provider<SnippetPickerSeam> snippetPickerProvider;

}  // namespace wendrake
