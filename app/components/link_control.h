#pragma once
// The link status button of the active terminal: a dot in the condition's colour and
// its short label. It takes the published link state plus the pane's pending
// operation count and the via-cloud flag, and reports its two actions.

#include <functional>

#include <QAbstractButton>
#include <QString>

#include "app/providers/link_state_provider.h"

namespace wendrake {

// "Live", "Connecting", "Live, input limited", "Live, slow", "Reconnecting", "Unavailable".
QString linkControlLabel(LinkCondition condition);

struct LinkControlInputs {
  LinkState state;
  int pendingOperations = 0;
  bool viaCloudUnexpectedly = false;
  int size = 18;
  QString label;  // what the button is for; the tooltip starts with it
};

class LinkControl final : public QAbstractButton {
 public:
  explicit LinkControl(QWidget* parent = nullptr);

  void setInputs(LinkControlInputs inputs);
  const LinkControlInputs& inputs() const { return inputs_; }
  // The state shown: the published one with the pane's segments added.
  LinkState shownState() const;
  // The label, " · " and the condition's text.
  QString tooltipText() const;

  // A click runs the first action; a right click (or a long press) the second.
  std::function<void()> onPrimary;
  std::function<void()> onSecondary;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  LinkControlInputs inputs_;
};

// "Reconnecting · showing last output" with a small spinner, across the top of a stage.
class ReconnectingStrip final : public QWidget {
 public:
  explicit ReconnectingStrip(QWidget* parent = nullptr);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace wendrake
