#pragma once
// The one place that offers the ways to add a computer, as a bottom sheet: copy a
// one-time install command (recommended), get a pairing code from that computer, or
// set up a connection by hand. A card closes the sheet and then opens its page on
// the navigator of the widget that opened the sheet.

#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/completer.h"

namespace wendrake {

// Object names of the cards, in their order, for tests.
inline constexpr const char* kAddMachineViaCommandName = "addMachineViaCommand";
inline constexpr const char* kAddMachineViaCodeName = "addMachineViaCode";
inline constexpr const char* kAddMachineViaFormName = "addMachineViaForm";

class AddMachineSheet : public ScopedView<> {
 public:
  explicit AddMachineSheet(QWidget* parent = nullptr);

  // Shows the sheet over the window of `context`; completes once it has closed (and
  // a chosen page was pushed). Completes at once without an overlay host.
  static Future<void> show(QWidget* context);
  using QWidget::show;

 protected:
  void render(Consumer& c) override;
};

}  // namespace wendrake
