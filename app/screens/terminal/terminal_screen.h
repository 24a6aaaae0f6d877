#pragma once
// The terminal of one tmux pane: a page of its own (opened by the pane-open router)
// or a part of another surface (wall tile, canvas pane, work detail). All behaviour
// lives in one TerminalScreenState; this widget only owns it and forwards the
// toolkit's events to it.

#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "app/services/terminal/terminal_content.h"

namespace wendrake {

class TerminalScreenState;

enum class PaneHeaderPlacement { inlineHeader, hoisted, none };

// The component's parameters; never change for one state (hosts key by pane).
struct TerminalScreenParams {
  QString connectionId;
  std::optional<QString> sessionName;
  std::optional<int> lastWindowIndex;
  std::optional<QString> lastPaneId;
  std::optional<QString> deepLinkWindowName;
  std::optional<int> deepLinkPaneIndex;
  std::optional<TerminalContent> initialContent;
  bool embedded = false;
  bool hostManagedGeometry = false;
  std::optional<bool> hostFocused;
  std::optional<PaneHeaderPlacement> headerPlacement;
  bool warmHandoff = false;
};

inline constexpr char kTerminalScreenPageName[] = "terminal";

class TerminalScreen : public QWidget {
 public:
  // Construction creates the state only; initialisation runs on the first show
  // inside a provider scope, and the first-frame start on the turn after.
  explicit TerminalScreen(TerminalScreenParams params, QWidget* parent = nullptr);
  ~TerminalScreen() override;

  const TerminalScreenParams& params() const;
  // The host rebuilt the component with new parameters under the same key.
  void updateParams(TerminalScreenParams next);
  // Taken out of the tree and put back before the end of the frame.
  void deactivate();
  void reactivate();

  TerminalScreenState& state() { return *state_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // A page pushed over this one hides it: the presentation is decided again.
  void hideEvent(QHideEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<TerminalScreenState> state_;
};

}  // namespace wendrake
