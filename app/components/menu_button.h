#pragma once
// A small icon button (vertical dots) that opens a menu of entries; choosing one
// reports its value. The menu is made anew on each opening from the entries.

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QToolButton>

#include "app/components/glyph.h"
#include "app/components/themed.h"

class QMenu;

namespace wendrake {

struct MenuEntry {
  QString value;
  QString label;
  Glyph glyph = Glyph::none;
  std::optional<ColorRole> role;  // of the symbol; none: the text colour
};

// Pops a menu of the entries at `globalPos`, owned by `owner` and coloured by the
// theme when given; choosing an entry reports its value. Returns the open menu.
QMenu* popUpMenuEntries(QWidget* owner, const std::vector<MenuEntry>& entries, const std::optional<ThemeData>& theme,
                        std::function<void(const QString& value)> onChosen, const QPoint& globalPos,
                        int anchorHeight = 0);

class MenuButton : public QToolButton, public Themed {
 public:
  MenuButton(const QString& tooltip, std::vector<MenuEntry> entries, QWidget* parent = nullptr);

  const std::vector<MenuEntry>& entries() const { return entries_; }
  // The menu open now, or null.
  QMenu* openMenu() const;
  std::function<void(const QString& value)> onChosen;

  void applyTheme(const ThemeData& theme) override;

 private:
  void open();

  std::vector<MenuEntry> entries_;
  std::optional<ThemeData> theme_;
  QPointer<QMenu> menu_;
};

}  // namespace wendrake
