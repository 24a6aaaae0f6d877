#include "app/providers/snippet_picker_provider.h"

namespace wendrake {

Provider<SnippetPickerSeam> snippetPickerProvider(
    "snippetPickerProvider",
    [](Ref&) {
      SnippetPickerSeam seam;
      seam.available = [] { return false; };
      seam.showSnippetPicker = [](QWidget*) {
        Completer<std::optional<QString>> none;
        none.complete(std::nullopt);
        return none.future();
      };
      return seam;
    },
    Lifetime::keepAlive);

}  // namespace wendrake
