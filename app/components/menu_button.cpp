#include "app/components/menu_button.h"

#include <QMenu>

#include "runtime/ui/popup_placement.h"

namespace wendrake {

MenuButton::MenuButton(const QString& tooltip, std::vector<MenuEntry> entries, QWidget* parent)
    : QToolButton(parent), entries_(std::move(entries)) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(20, 20));
  connect(this, &QToolButton::clicked, this, [this] { open(); });
}

void MenuButton::applyTheme(const ThemeData& theme) {
  theme_ = theme;
  setIcon(QIcon(glyphPixmap(Glyph::moreVert, theme.iconColor.isValid() ? theme.iconColor : theme.mutedText, 20, 2.0)));
}

void MenuButton::open() {
  delete menu_;
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("menuButtonMenu"));
  if (theme_) menu_->setPalette(theme_->palette());
  for (const MenuEntry& entry : entries_) {
    const QColor color = theme_ ? (entry.role ? roleColor(*theme_, *entry.role) : theme_->textColor)
                                : palette().color(QPalette::WindowText);
    QAction* action = menu_->addAction(QIcon(glyphPixmap(entry.glyph, color, 18, 2.0)), entry.label);
    action->setData(entry.value);
    const QString value = entry.value;
    connect(action, &QAction::triggered, this, [this, value] {
      if (onChosen) onChosen(value);
    });
  }
  popupMenuInsideWindow(menu_, this, mapToGlobal(QPoint(0, height())), height());
}

}  // namespace wendrake
