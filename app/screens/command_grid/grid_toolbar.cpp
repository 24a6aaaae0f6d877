/*
 * Builds a one-row bar whose back button and title are made once, while its action buttons are
 * thrown away and made again for each changed input. The constructor lays out an empty action row;
 * setInput compares the new record and icon colour with the stored ones, restyles the bar and
 * refills that row. The stored callbacks are handed to the buttons as they are made, and a click
 * on a button whose callback is empty does nothing.
 */
#include "app/screens/command_grid/grid_toolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/components/glyph.h"
#include "app/components/layout_emptying.h"
#include "app/components/themed.h"
#include "app/screens/command_grid/command_grid_screen.h"
#include "app/theme/app_theme.h"

namespace wendrake {

namespace {

constexpr int kToolIconSize = 20;

// A QToolButton with a glyph whose tooltip is its label.
QToolButton* toolButton(QWidget* parent, const QString& name, const QString& label, Glyph glyph, const QColor& colour,
                        const std::function<void()>& run) {
  // The parent owns the button, is the context of its connection and supplies the pixel ratio the
  // glyph is drawn at. The handler keeps its own copy of `run`, so the caller's reference need not
  // outlast this call.
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setIcon(QIcon(glyphPixmap(glyph, colour, kToolIconSize, parent->devicePixelRatioF())));
  button->setIconSize(QSize(kToolIconSize, kToolIconSize));
  QObject::connect(button, &QToolButton::clicked, parent, [run] {
    if (run) run();
  });
  return button;
}

}  // namespace

GridToolbar::GridToolbar(GridToolbarCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("command-grid-toolbar"));
  setFixedHeight(kCommandGridToolbarHeight);
  // Qt fills the bar with the palette's Window colour, which setInput sets.
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 8, 0);
  // Pushed over the home screen (the work tab's grid button), the page has no rail
  // to leave by: its own way back.
  back_ = new QToolButton(this);
  back_->setObjectName(QStringLiteral("command-grid-back"));
  back_->setText(QStringLiteral("\u2190"));
  back_->setAutoRaise(true);
  back_->setCursor(Qt::PointingHandCursor);
  // An explicit hide outlasts the toolbar being shown, so the button stays out of sight until it
  // is shown through backButton().
  back_->hide();
  connect(back_, &QToolButton::clicked, this, [this] {
    if (callbacks_.back) callbacks_.back();
  });
  row->addWidget(back_);
  auto* title = new QLabel(QStringLiteral("Wendrake"), this);
  title->setObjectName(QStringLiteral("command-grid-title"));
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title->setFont(f);
  row->addWidget(title);
  row->addSpacing(12);
  // The actions follow the title: the home screen keeps its top right corner.
  actions_ = new QHBoxLayout;
  actions_->setSpacing(2);
  row->addLayout(actions_);
  row->addStretch(1);
}

void GridToolbar::setInput(const GridToolbarInput& input, const ThemeData& theme) {
  // `built_` lets the first call through even when the input equals a default record, which would
  // otherwise pass for unchanged.
  if (built_ && input == input_ && theme.iconColor == icon_) return;
  built_ = true;
  input_ = input;
  icon_ = theme.iconColor;
  const GridToolbarInput::Texts& t = input.texts;
  back_->setToolTip(t.back);
  back_->setAccessibleName(t.back);
  applyThemeToTree(this, theme);
  // Read after the theme has been applied to the tree, so that only the Window role differs from
  // what is in force by then.
  QPalette pal = palette();
  QColor bar = theme.pageBackground;
  bar.setAlphaF(0.96);
  pal.setColor(QPalette::Window, bar);
  setPalette(pal);
  // The row is emptied first, as the code below only appends.
  emptyLayout(actions_, LeavingWidgets::hiddenThenDeleted);
  // With a default record only the table and account buttons appear. Signed in, in the tiles view,
  // with a set the grid does not own and machines that can be added, the row reads tiles, queue,
  // all work, table, add machine.
  if (input.supportsTiles) {
    actions_->addWidget(toolButton(this, QStringLiteral("grid-toggle-tiles"),
                                   input.tilesView ? t.exitTiles : t.tilesView, Glyph::mosaic, icon_,
                                   callbacks_.toggleTiles));
    if (input.tilesView) {
      actions_->addWidget(
          toolButton(this, QStringLiteral("grid-queue"), t.queue, Glyph::bell, icon_, callbacks_.showQueue));
      if (!input.gridOwnsSet) {
        actions_->addWidget(
            toolButton(this, QStringLiteral("grid-all-work"), t.allWork, Glyph::layers, icon_, callbacks_.showAllWork));
      }
    }
  }
  actions_->addWidget(toolButton(this, QStringLiteral("grid-toggle-table"), input.tableView ? t.gridView : t.tableView,
                                 input.tableView ? Glyph::mosaic : Glyph::notes, icon_, callbacks_.toggleTable));
  if (input.signedIn) {
    if (input.canAddMachine) {
      actions_->addWidget(toolButton(this, QStringLiteral("grid-add-machine"), t.addMachine, Glyph::add, icon_,
                                     callbacks_.addMachine));
    }
  } else {
    actions_->addWidget(
        toolButton(this, QStringLiteral("grid-account"), t.account, Glyph::person, icon_, callbacks_.openAccount));
  }
}

}  // namespace wendrake
