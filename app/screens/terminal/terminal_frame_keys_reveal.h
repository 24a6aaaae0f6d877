#pragma once
// A full-screen program (an editor, a pager, a monitor) wants Esc, arrows and Ctrl:
// entering the alternate screen in a pane that runs a non-conversational agent
// unlocks the keys row, reveals direct input and shows a one-time coach. The three
// flags live in the settings, so the coach comes once per installation.

#include <QString>

namespace wendrake {

class TerminalScreenState;
struct TerminalContent;

inline constexpr char kInputKeysCoachText[] =
    "Full-screen app detected — Esc, arrows and Ctrl are now in the ⌨ keys row below.";

class TerminalFrameKeysReveal {
 public:
  explicit TerminalFrameKeysReveal(TerminalScreenState& state) : s_(state) {}

  // For every frame that passed the gates: acts when the frame enters the alternate
  // screen (the view was not on it).
  void onFrame(const TerminalContent& frame, bool viewAlternateOn);

  // The hub tree's agent of the pane; empty when unknown.
  QString _resolvePaneAgent(const QString& paneId) const;
  bool _alternateScreenShouldRevealKeys(const QString& paneId) const;
  void _onEnteredAlternateScreen();
  void _showInputKeysCoach();

 private:
  TerminalScreenState& s_;
};

}  // namespace wendrake
