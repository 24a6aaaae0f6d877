#pragma once
// The terminal stage: the text view, the layers over it (readiness overlay, retry
// banner, setup shield) and the take-over banner under it. Built and re-rendered by
// the screen state; reports its layouts back for the viewport fit.

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

class QAbstractButton;
class QLabel;

namespace wendrake {

class AnimationController;

class AnsiTextView;
class DesktopTakeoverBlockedView;
class PaneEndedView;
class TerminalRetryBanner;
class TerminalSetupShield;
class ScrollToBottomButton;
class SessionReadinessOverlay;
struct ThemeData;

// The stage frame while the user reads history (scroll mode).
inline constexpr QRgb kScrollModeBorderAmber = 0xFFF59E0B;

class TerminalStage final : public QWidget {
  Q_OBJECT  // found by type (findChild) under the layers that wrap it

 public:
  explicit TerminalStage(QWidget* parent, std::function<void(QSize)> onLayout);
  ~TerminalStage() override;
  AnsiTextView* view() const { return view_; }
  // The space the view may take, under the context rows and above the take-over row;
  // the view sits in it in its box. What the input sheet pushes up.
  QWidget* surface() const { return surface_; }
  // Runs when the surface changes size, before the view is placed in it.
  void setOnSurfaceResized(std::function<void()> onResized) { onSurfaceResized_ = std::move(onResized); }
  // Floats 12 px in from the sides and 48 px above the bottom while set-up failed.
  TerminalRetryBanner* retryBanner() const { return retryBanner_; }
  void setRetryBannerShown(bool shown);
  // Covers the whole stage while a set-up runs.
  TerminalSetupShield* setupShield() const { return setupShield_; }
  void setSetupShieldShown(bool shown);
  // The read-only row under the view while another device holds the pane.
  QWidget* takeoverBanner() const;
  DesktopTakeoverBlockedView* takeoverView() const { return takeoverBanner_; }
  QLabel* takeoverLabel() const;
  QAbstractButton* takeControlButton() const;
  // The frame around the view: invalid for none. A change eases over 200 ms from the
  // colour painted now; borderColor() is where it goes, paintedBorderColor() where it is.
  void setBorderColor(const QColor& color);
  QColor borderColor() const { return border_; }
  QColor paintedBorderColor() const;
  QColor primaryColor() const { return primary_; }
  void applyTheme(const ThemeData& theme);
  void scrollToBottom();
  // Floats 8 px inside the view's bottom-right corner; the scroll sync drives it.
  ScrollToBottomButton* scrollToBottomButton() const { return scrollToBottomButton_; }
  // Covers the view; owned by the stage.
  void setReadinessOverlay(SessionReadinessOverlay* overlay);
  SessionReadinessOverlay* readinessOverlay() const { return readiness_; }
  // Covers the view once its pane has ended; hidden otherwise.
  PaneEndedView* endedView() const { return ended_; }
  void setPaneEnded(bool ended);
  // The view's box inside the surface: none lets the view take all the height; a
  // height pins a box of that height to the top (`alignTop`) or to the bottom.
  void setViewBox(std::optional<int> height, bool alignTop);
  std::optional<int> viewBoxHeight() const { return boxHeight_; }
  bool viewBoxAlignedTop() const { return boxTop_; }
  // The height the view could take: the surface's.
  int availableViewHeight() const;
  // The surface in stage coordinates: what the overlays cover.
  QRect viewArea() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TerminalStageSurface;
  void placeView();
  QWidget* surfaceSlot() const;
  std::function<void(QSize)> onLayout_;
  std::function<void()> onSurfaceResized_;
  QWidget* surface_ = nullptr;
  AnsiTextView* view_ = nullptr;  // a child of the surface, placed by hand in its box
  std::optional<int> boxHeight_;
  bool boxTop_ = false;
  SessionReadinessOverlay* readiness_ = nullptr;
  void placeOverlays();
  TerminalRetryBanner* retryBanner_ = nullptr;
  TerminalSetupShield* setupShield_ = nullptr;
  DesktopTakeoverBlockedView* takeoverBanner_ = nullptr;
  ScrollToBottomButton* scrollToBottomButton_ = nullptr;
  PaneEndedView* ended_ = nullptr;
  QColor border_;
  QColor borderFrom_;
  QColor primary_;
  AnimationController* borderAnimation_ = nullptr;  // a child
};

}  // namespace wendrake
