/*
 * Lays out a row of checkable buttons that paint themselves, and keeps their checked look tied to
 * the index the owner set. A click first puts the look back to that index and then reports the
 * clicked one; the choice shows once the owner answers with setSelected(). Theme changes reach the
 * buttons through the control, which hands them the segmented style and the outline colour.
 */
#include "app/components/segmented_control.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include "app/components/paint_helpers.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

constexpr int kSegmentHeight = 38;
constexpr int kSegmentGlyph = 16;

class SegmentButton : public QAbstractButton, public Themed {
 public:
  SegmentButton(const Segment& segment, QWidget* parent) : QAbstractButton(parent), glyph_(segment.glyph) {
    setText(segment.label);
    setAccessibleName(segment.label);
    setObjectName(segment.objectName);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void setLook(const SegmentedButtonStyle& look, const QColor& outline) {
    look_ = look;
    outline_ = outline;
    update();
  }
  void applyTheme(const ThemeData& theme) override { setLook(theme.segmentedButton, theme.colors.outline); }
  QSize sizeHint() const override {
    // Room for the glyph is counted even when there is none; a 50 px label asks for 50 + 16 + 32 =
    // 98 px.
    return {fontMetrics().horizontalAdvance(text()) + kSegmentGlyph + 32, kSegmentHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const bool on = isChecked();
    const QColor bg = on ? look_.selectedBackground : look_.unselectedBackground;
    const QColor fg = on ? look_.selectedForeground : look_.unselectedForeground;
    paintHairlineBox(p, rect(), outline_.isValid() ? outline_ : palette().color(QPalette::Mid),
                     bg.isValid() ? QBrush(bg) : QBrush(Qt::NoBrush), look_.radius);
    const QColor pen = fg.isValid() ? fg : palette().color(QPalette::ButtonText);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Glyph and label are centred as one block. With a 40 px label and a glyph it is 40 + 22 = 62
    // px, so in a 100 px button the glyph starts at 19 and the text at 41.
    const int content = textWidth + (glyph_ == Glyph::none ? 0 : kSegmentGlyph + 6);
    int x = (width() - content) / 2;
    if (glyph_ != Glyph::none) {
      paintGlyph(p, glyph_, pen, QRectF(x, (height() - kSegmentGlyph) / 2.0, kSegmentGlyph, kSegmentGlyph));
      x += kSegmentGlyph + 6;
    }
    p.setPen(pen);
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  Glyph glyph_;
  SegmentedButtonStyle look_;
  QColor outline_;
};

}  // namespace

SegmentedControl::SegmentedControl(std::vector<Segment> segments, int selected, QWidget* parent)
    : QWidget(parent), selected_(selected) {
  auto* row = edgeRow(this, 0);
  for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
    auto* button = new SegmentButton(segments[i], this);
    button->setChecked(i == selected);
    connect(button, &QAbstractButton::clicked, this, [this, i] {
      // The checked look follows the selection the owner sets, not the click.
      for (int j = 0; j < static_cast<int>(buttons_.size()); ++j) buttons_[j]->setChecked(j == selected_);
      if (isEnabled() && onSelected) onSelected(i);
    });
    row->addWidget(button);
    buttons_.push_back(button);
  }
}

// Does not call onSelected, so an owner can call it from there; an index outside the row leaves no
// button checked.
void SegmentedControl::setSelected(int index) {
  selected_ = index;
  for (int j = 0; j < static_cast<int>(buttons_.size()); ++j) buttons_[j]->setChecked(j == index);
}

void SegmentedControl::setLabels(const std::vector<QString>& labels) {
  // Stops at the shorter list: surplus labels are dropped and buttons without one keep their text.
  for (std::size_t i = 0; i < labels.size() && i < buttons_.size(); ++i) {
    buttons_[i]->setText(labels[i]);
    buttons_[i]->setAccessibleName(labels[i]);
  }
}

void SegmentedControl::applyTheme(const ThemeData& theme) {
  // The constructor puts nothing but SegmentButtons into the list, which is what makes the cast
  // valid.
  for (QAbstractButton* b : buttons_) static_cast<SegmentButton*>(b)->applyTheme(theme);
}

}  // namespace wendrake
