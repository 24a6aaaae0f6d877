#pragma once
// Feeds the terminal screen's image strip: the images found on the visible rows, the
// screen's connection, the thumbnail cache and the path opener, and the terminal's
// scroll position for the drag relay.

#include <memory>

#include <QPointer>

#include "runtime/async/stream.h"

class QBoxLayout;

namespace wendrake {

class ScrollModel;
class TerminalImageStrip;
class TerminalScreenState;

// The text view's scroll position; null before the stage has a view.
ScrollModel* terminalScrollModelOf(TerminalScreenState& state);

class TerminalImageStripBinding {
 public:
  // Adds the strip at the end of `rows` and follows the screen's images.
  TerminalImageStripBinding(TerminalScreenState& state, QBoxLayout& rows);
  ~TerminalImageStripBinding();

  TerminalImageStrip* strip() const { return strip_; }
  void refresh();

 private:
  TerminalScreenState& s_;
  QPointer<TerminalImageStrip> strip_;
  Subscription images_;
};

}  // namespace wendrake
