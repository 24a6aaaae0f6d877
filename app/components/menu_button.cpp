/*
 * Pops a menu of entries from the button's lower left corner and passes the chosen entry's value
 * to a callback. A click runs open(), which drops the previous menu and calls popUpMenuEntries();
 * that function needs only an owner widget, so it also works without a MenuButton. The theme is
 * kept for the next opening, so a menu already open keeps its colours.
 */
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

QMenu* MenuButton::openMenu() const { return menu_; }

void MenuButton::open() {
  // The last menu is a child of the button and could otherwise live as long as it does. On the
  // first click the pointer is null and delete does nothing.
  delete menu_;
  menu_ = popUpMenuEntries(
      this, entries_, theme_,
      [self = QPointer<MenuButton>(this)](const QString& value) {
        if (self && self->onChosen) self->onChosen(value);
      },
      mapToGlobal(QPoint(0, height())), height());
}

QMenu* popUpMenuEntries(QWidget* owner, const std::vector<MenuEntry>& entries, const std::optional<ThemeData>& theme,
                        std::function<void(const QString& value)> onChosen, const QPoint& globalPos,
                        int anchorHeight) {
  auto* menu = new QMenu(owner);
  menu->setObjectName(QStringLiteral("menuButtonMenu"));
  if (theme) menu->setPalette(theme->palette());
  for (const MenuEntry& entry : entries) {
    const QColor color = theme ? (entry.role ? roleColor(*theme, *entry.role) : theme->textColor)
                               : owner->palette().color(QPalette::WindowText);
    QAction* action = menu->addAction(QIcon(glyphPixmap(entry.glyph, color, 18, 2.0)), entry.label);
    action->setData(entry.value);
    // Copied because the action fires after this call has returned, when the caller's entries may
    // be gone.
    const QString value = entry.value;
    QObject::connect(action, &QAction::triggered, menu, [onChosen, value] {
      if (onChosen) onChosen(value);
    });
  }
  popupMenuInsideWindow(menu, owner, globalPos, anchorHeight);
  return menu;
}

}  // namespace wendrake
