#pragma once
// Covers the terminal stage while the pane has no text and says why it is not live
// yet (opening, retrying, switching, reconnecting, signing in). The terminal screen
// places it over the whole stage and calls setInputs on every build; the overlay
// watches the route topology, the hub link and the text lookup by itself. When it has
// nothing to say (or the terminal has text) it hides and takes no space.

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/screens/terminal/session_readiness_copy.h"

namespace wendrake {

class Consumer;
class OperationProgressCard;
class ProviderContainer;

// The canvas work item that holds a pane, when the canvas knows one.
struct ReadinessWorkItem {
  QString title;
  std::optional<QString> project;
  std::optional<QColor> projectColor;  // the project's identity colour
};
// (connection id, pane id) -> the work item; none until the canvas supplies it.
using ReadinessWorkItemLookup = std::function<std::optional<ReadinessWorkItem>(const QString&, const QString&)>;

class SessionReadinessOverlay : public ScopedView<> {
  Q_OBJECT

 public:
  explicit SessionReadinessOverlay(ProviderContainer& container, QWidget* parent = nullptr);
  ~SessionReadinessOverlay() override;

  void setInputs(SessionReadinessInputs inputs);
  const SessionReadinessInputs& inputs() const { return inputs_; }
  void setWorkItemLookup(ReadinessWorkItemLookup lookup);

  // The copy shown now; none while hidden.
  const std::optional<ReadinessCopy>& copy() const { return copy_; }
  // Whether the card is shown ("readiness") or the overlay is empty ("ready").
  bool showsCard() const { return copy_.has_value(); }
  OperationProgressCard* card() const { return card_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void render(Consumer& c) override;

  OperationProgressCard* card_ = nullptr;  // child
  SessionReadinessInputs inputs_;
  std::optional<ReadinessCopy> copy_;
  ReadinessWorkItemLookup workItems_;
};

}  // namespace wendrake
