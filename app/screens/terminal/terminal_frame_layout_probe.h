#pragma once
// Two notes on the stage's layout for the layout studies: the stage's size against the
// grid it shows (once per distinct layout), and, while voice input records, how the
// terminal's box moves under the composer (at most one record per 80 ms).

#include <optional>

#include <QSize>
#include <QString>

namespace wendrake {

class TerminalScreenState;

class TerminalFrameLayoutProbe {
 public:
  explicit TerminalFrameLayoutProbe(TerminalScreenState& state) : s_(state) {}

  // After each layout of the stage, with the size the view may take.
  void _debugViewportLayout(QSize size);
  void _probeTerminalBoxJitter(int paneRows, double boxHeight);

 private:
  TerminalScreenState& s_;
  std::optional<QString> _lastViewportLayoutKey;
  double _prevBoxHeight = -1.0;
  qint64 _lastBoxJitterProbeMs = 0;
};

}  // namespace wendrake
