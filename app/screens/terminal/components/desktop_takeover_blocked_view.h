#pragma once
// The read-only row under a terminal whose input another view took: an eye, the
// title ("Viewing only", or "Taking control…" while a take-back runs), who holds the
// input, and the take-back button. Takes plain values; reports the tap through
// onTakeControl. Colours come from the theme in force (applyTheme).

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "app/components/themed.h"

class QLabel;
class QPushButton;

namespace wendrake {

struct DesktopTakeoverBlockedInputs {
  bool reclaiming = false;
  std::optional<QString> ownerLabel;   // the lease owner's user name
  std::optional<QString> leaseReason;  // the lease's reason
  bool operator==(const DesktopTakeoverBlockedInputs&) const = default;
};

class DesktopTakeoverBlockedView final : public QWidget, public Themed {
 public:
  explicit DesktopTakeoverBlockedView(QWidget* parent = nullptr);

  void setInputs(DesktopTakeoverBlockedInputs inputs);
  const DesktopTakeoverBlockedInputs& inputs() const { return inputs_; }
  std::function<void()> onTakeControl;

  void applyTheme(const ThemeData& theme) override;

  QLabel* titleLabel() const { return title_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* takeControlButton() const { return button_; }

  // The second line for an owner and a reason.
  static QString messageFor(const std::optional<QString>& ownerLabel, const std::optional<QString>& leaseReason);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();

  DesktopTakeoverBlockedInputs inputs_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* button_ = nullptr;
  QColor background_;
  QColor accent_;
  QColor muted_;
  QColor onAccent_;
};

}  // namespace wendrake
