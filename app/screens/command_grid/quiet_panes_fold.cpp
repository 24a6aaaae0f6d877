/*
 * Shows a clickable line that opens and closes a set of rows. The nested Line paints from the
 * fold's state and sends clicks to setOpen, which creates the rows on first opening and afterwards
 * only shows or hides them.
 */
#include "app/screens/command_grid/quiet_panes_fold.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

namespace {
constexpr int kLineHeight = 30;
constexpr int kIconSize = 14;
}  // namespace

// Keeps no state of its own: as a nested class it reads the fold's private fields at each paint,
// so the fold must call update() after changing them.
class QuietPanesFold::Line : public QWidget {
 public:
  explicit Line(QuietPanesFold* fold) : QWidget(fold), fold_(fold) {
    setObjectName(QStringLiteral("quiet-panes-line"));
    setFixedHeight(kLineHeight);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey = fold_->grey_;
    // Centres the icons: (30 - 14) / 2 puts them 8 px from the top.
    const qreal top = (height() - kIconSize) / 2.0;
    paintGlyph(p, fold_->open_ ? Glyph::expandMore : Glyph::chevronRight, grey, QRectF(8, top, kIconSize, kIconSize));
    paintGlyph(p, Glyph::bellOff, grey, QRectF(28, top, kIconSize, kIconSize));
    p.setPen(grey);
    p.drawText(QRectF(50, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft, fold_->label());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing outside the line cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) fold_->setOpen(!fold_->open_);
  }

 private:
  QuietPanesFold* fold_;
};

QuietPanesFold::QuietPanesFold(int count, std::function<QList<QWidget*>()> buildRows, QWidget* parent)
    : QWidget(parent), count_(count), buildRows_(std::move(buildRows)) {
  setObjectName(QStringLiteral("quiet-panes-fold"));
  column_ = edgeColumn(this, 4);
  line_ = new Line(this);
  column_->addWidget(line_);
}

QString QuietPanesFold::label() const {
  return count_ == 1 ? QStringLiteral("1 quiet pane") : QString::number(count_) + QStringLiteral(" quiet panes");
}

void QuietPanesFold::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  // `rows_` doubles as the mark that the builder has run, so reopening shows the same widgets and
  // does not call it again.
  if (open_ && !rows_) {
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("quiet-panes-rows"));
    auto* rows = edgeColumn(rows_, 4);
    if (buildRows_) {
      // Adding a row to the layout makes `rows_` its parent, and so its owner.
      for (QWidget* row : buildRows_()) rows->addWidget(row);
    }
    column_->addWidget(rows_);
  }
  if (rows_) rows_->setVisible(open_);
  line_->update();
}

void QuietPanesFold::applyTheme(const ThemeData& theme) {
  grey_ = theme.mutedText;
  line_->update();
}

}  // namespace wendrake
