#pragma once
// The assistant's layer over every screen: from bottom to top a tap catcher under
// the open panel, the launcher, the press-to-talk pill while it is held, the side
// panel (moved out of the window while closed) and the relay toast. It owns the
// launcher's drag; everything else comes in as values and goes out as callbacks.

#include <functional>
#include <memory>
#include <optional>

#include <QRegion>
#include <QWidget>

#include "app/components/tessarch_launcher_placement.h"
#include "app/components/tessarch_panel/tessarch_side_panel.h"
#include "app/models/app_settings.h"
#include "app/providers/launcher_keepout_provider.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class AnimationController;
class TessarchLauncherButton;
class TessarchPressToTalkPill;

inline constexpr int kTessarchRelayToastChars = 60;
inline constexpr double kTessarchToastMaxWidth = 420;
inline constexpr double kTessarchToastSideMargin = 24;
inline constexpr double kTessarchToastLift = 80;
inline constexpr double kTessarchPanelClosedGap = 24;
// The panel's slide and the launcher's glide to a new placement (ease-out cubic).
inline constexpr Millis kTessarchLayerMotion{220};

// "→ pane: " and the trimmed text, cut to 60 characters and "…".
QString tessarchRelayToastText(const QString& text);
QRectF tessarchPanelRect(const QSizeF& window, bool open, double safeTop = 0, double keyboardInset = 0);
QRectF tessarchLauncherRect(const QSizeF& window, TessarchButtonPosition side, double bottom);
QRectF tessarchToastRect(const QSizeF& window, double preferredWidth, double height, double safeBottom = 0);

struct TessarchLayerView {
  bool authenticated = false;
  TessarchPanelView panel;
  bool pressToTalkActive = false;
  TessarchButtonPosition savedSide = TessarchButtonPosition::right;
  std::optional<double> savedBottom;
  LauncherKeepout keepout;
  std::optional<QString> toast;  // the relay receipt's text while on show
};

enum class TessarchHaptic { light, selection, medium };

struct TessarchLayerActions {
  TessarchPanelActions panel;
  std::function<void()> openPanel;
  std::function<void()> startPressToTalk;
  std::function<void()> stopPressToTalk;
  std::function<void(TessarchButtonPosition side, double bottom)> savePlacement;
  // Given only while vibration is switched on in the settings.
  std::function<void(TessarchHaptic)> haptic;
};

class TessarchOverlayLayer final : public QWidget {
  Q_OBJECT
 public:
  explicit TessarchOverlayLayer(TessarchLayerActions actions, QWidget* parent = nullptr);
  ~TessarchOverlayLayer() override;

  void setView(const TessarchLayerView& view);
  const TessarchLayerView& view() const { return view_; }
  void setLook(const TessarchLook& look);
  // Where this layer takes pointer input and draws; empty when nothing shows.
  QRegion interactiveRegion() const;
  std::function<void()> onRegionChanged;

  TessarchSidePanel* panel() const { return panel_; }
  TessarchLauncherButton* launcher() const { return launcher_; }
  TessarchPressToTalkPill* pill() const { return pill_; }
  QWidget* toast() const { return toast_; }
  QWidget* tapCatcher() const { return catcher_; }
  // The launcher's placement on show: the drag's while dragging, else the saved one.
  TessarchButtonPosition shownSide() const;
  double shownBottom() const;
  bool dragging() const { return dragging_; }

  // The drag as the launcher reports it (positions in this layer).
  void beginDrag(QPoint at);
  void moveDrag(QPoint at);
  void endDrag();
  void cancelDrag();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  // Places the launcher at `target`: at once while dragging or before it was placed,
  // else gliding there from where it is.
  void placeLauncher(const QRect& target);
  void placePanel();
  LauncherWindowMetrics metrics() const;
  void haptic(TessarchHaptic kind);

  TessarchLayerActions actions_;
  TessarchLayerView view_;
  TessarchLook look_;
  QWidget* catcher_ = nullptr;
  TessarchLauncherButton* launcher_ = nullptr;
  TessarchPressToTalkPill* pill_ = nullptr;
  TessarchSidePanel* panel_ = nullptr;
  QWidget* toast_ = nullptr;
  bool dragging_ = false;
  TessarchButtonPosition dragSide_ = TessarchButtonPosition::right;
  double dragBottom_ = 0;
  // 0 closed, 1 open; the panel stays shown while it slides out.
  std::unique_ptr<AnimationController> panelSlide_;
  std::unique_ptr<AnimationController> launcherGlide_;
  QRect launcherFrom_, launcherTo_;
  bool launcherPlaced_ = false;
};

}  // namespace wendrake
