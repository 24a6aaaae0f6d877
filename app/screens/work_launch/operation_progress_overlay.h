#pragma once
// The full-screen page that follows a work launch: the phase's card with the route
// graph and the activity tail, the failure buttons, and the hand-off to the new pane
// once the launch has succeeded. It never cancels a launch.

#include <memory>
#include <optional>

#include <QVariant>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/completer.h"

class QHBoxLayout;
class QGraphicsOpacityEffect;

namespace wendrake {

class AppButton;
class Consumer;
class Navigator;
class OperationProgressCard;
class ProviderContainer;
class Ticker;
struct OperationProgressState;

inline constexpr char kOperationProgressPageName[] = "operation-progress";

class OperationProgressOverlay : public ScopedView<> {
  Q_OBJECT

 public:
  explicit OperationProgressOverlay(ProviderContainer& container, QWidget* parent = nullptr);
  ~OperationProgressOverlay() override;

  // Pushes the overlay as a page of `navigator` (fading in over 180 ms) with a back
  // guard that lets it go only in a final phase; completes when the page leaves.
  static Future<QVariant> route(Navigator& navigator, ProviderContainer& container);

  OperationProgressCard* card() const { return card_; }
  bool showsFailureButtons() const;
  // Whether the system back action may leave the page now.
  bool backAllowed() const;
  // How many times the overlay handed off to a new pane (tests).
  int handOffs() const { return handOffs_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render(Consumer& c) override;
  void placeButtons();
  void handOff(const OperationProgressState& state);
  void closePage();
  void editSetup();
  void tryAgain();

  ProviderContainer& container_;
  OperationProgressCard* card_ = nullptr;   // child
  QWidget* buttons_ = nullptr;              // child: Close, Edit setup, Try again
  AppButton* close_ = nullptr;
  AppButton* edit_ = nullptr;
  AppButton* retry_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;  // owned by this widget while it fades
  std::unique_ptr<Ticker> fadeTicker_;
  bool handedOff_ = false;
  int handOffs_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
