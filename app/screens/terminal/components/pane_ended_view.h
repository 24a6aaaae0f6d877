#pragma once
// What covers the terminal view once its pane has ended (the shell exited, the pane
// was closed, or its tmux server stopped): the last screen dimmed behind a card that
// says so and offers the ways on, another pane or home. It knows nothing of
// services: the screen sets the pane's name and takes the two requests. Built in
// terminal_stage.cpp beside the stage that holds it.

#include <functional>

#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace wendrake {

struct ThemeData;

class PaneEndedView final : public QWidget {
 public:
  explicit PaneEndedView(QWidget* parent = nullptr);

  void setPaneLabel(const QString& paneLabel);
  void applyTheme(const ThemeData& theme);
  QLabel* titleLabel() const { return title_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* openAnotherButton() const { return another_; }
  QPushButton* goHomeButton() const { return home_; }
  QWidget* card() const { return card_; }

  std::function<void(QWidget* anchor)> onOpenAnother;
  std::function<void()> onGoHome;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutCard();

  QWidget* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* another_ = nullptr;
  QPushButton* home_ = nullptr;
  QBoxLayout* buttons_ = nullptr;
  QColor scrim_;
};

}  // namespace wendrake
