#pragma once
// The terminal stage: the text view, the layers over it (readiness overlay, retry
// banner, setup shield) and the take-over banner under it. Built and re-rendered by
// the screen state; reports its layouts back for the viewport fit.

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;

namespace wendrake {

class AnsiTextView;

class TerminalStage final : public QWidget {
 public:
  explicit TerminalStage(QWidget* parent, std::function<void(QSize)> onLayout);
  AnsiTextView* view() const { return view_; }
  QLabel* retryBanner() const { return retryBanner_; }
  QWidget* takeoverBanner() const { return takeoverBanner_; }
  QLabel* takeoverLabel() const { return takeoverLabel_; }
  QPushButton* takeControlButton() const { return takeControl_; }
  void scrollToBottom();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void(QSize)> onLayout_;
  AnsiTextView* view_ = nullptr;
  QLabel* retryBanner_ = nullptr;
  QWidget* takeoverBanner_ = nullptr;
  QLabel* takeoverLabel_ = nullptr;
  QPushButton* takeControl_ = nullptr;
};

}  // namespace wendrake
