// Icons drawn again for a screen that opens again: the toolkit's pixmap cache files
// what it draws of an icon under the identity of the icon's pixmap, so a screen made
// again must show its icons from the same pixmaps, or every opening leaves copies
// there until the cache is full.
#include <gtest/gtest.h>

#include <functional>

#include <QAction>
#include <QIcon>
#include <QLineEdit>

#include "app/components/glyph.h"
#include "app/components/pane_search_field.h"
#include "app/components/project_plugins/plugin_icon.h"
#include "runtime/ui/icons.h"

namespace wendrake {
namespace {

TEST(SharedIconPixmap, AScreenMadeAgainShowsItsIconsFromTheSamePixmaps) {
  const QColor muted = QColor::fromRgb(0x8A8F98);
  struct Case {
    const char* name;
    // The identity of the pixmap the icon shows, as a screen just made draws it.
    std::function<qint64(const QColor&)> open;
  };
  const auto shown = [](const QIcon& icon, int side) { return icon.pixmap(QSize(side, side)).cacheKey(); };
  const Case cases[] = {
      {"glyph", [&](const QColor& c) { return shown(QIcon(glyphPixmap(Glyph::sync, c, 18)), 18); }},
      {"plugin icon", [&](const QColor& c) { return shown(QIcon(pluginIconPixmap(PluginIcon::close, c, 20)), 20); }},
      {"icon set", [&](const QColor& c) { return shown(Icons::icon(IconName::gear, c, 18), 18); }},
      {"search field",
       [&](const QColor& c) {
         PaneSearchField field(QStringLiteral("Search panes"), [](const QString&) {});
         field.setIconColour(c);
         // The magnifier: the line's first action with an icon.
         for (const QLineEdit* line : field.findChildren<QLineEdit*>()) {
           for (const QAction* action : line->actions())
             if (!action->icon().isNull()) return shown(action->icon(), kPaneSearchIconSize);
         }
         return qint64(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 first = c.open(muted);
    ASSERT_NE(first, 0);
    EXPECT_EQ(c.open(muted), first) << "the icon was drawn into a new pixmap";
    EXPECT_NE(c.open(Qt::red), first) << "another colour is another icon";
  }
}

TEST(SharedIconPixmap, TheSharedPixmapIsTheIconAskedFor) {
  const QPixmap red = glyphPixmap(Glyph::lock, Qt::red, 24, 2.0);
  EXPECT_EQ(red.size(), QSize(48, 48));
  EXPECT_EQ(red.devicePixelRatio(), 2.0);
  EXPECT_EQ(glyphPixmap(Glyph::lock, Qt::red, 24, 2.0).cacheKey(), red.cacheKey());
  const QPixmap small = glyphPixmap(Glyph::lock, Qt::red, 12, 2.0);
  EXPECT_EQ(small.size(), QSize(24, 24)) << "another size is drawn at its own size";
  const QPixmap blue = glyphPixmap(Glyph::lock, Qt::blue, 24, 2.0);
  const QImage b = blue.toImage();
  const QImage r = red.toImage();
  bool blueSeen = false;
  for (int y = 0; y < b.height() && !blueSeen; ++y)
    for (int x = 0; x < b.width(); ++x)
      if (b.pixelColor(x, y).alpha() > 200) {
        EXPECT_GT(b.pixelColor(x, y).blue(), 200);
        EXPECT_LT(b.pixelColor(x, y).red(), 50);
        EXPECT_GT(r.pixelColor(x, y).red(), 200) << "the red lock is drawn where the blue one is";
        blueSeen = true;
        break;
      }
  EXPECT_TRUE(blueSeen) << "the lock drew nothing";
  EXPECT_TRUE(glyphPixmap(Glyph::none, Qt::red, 24).isNull());
}

}  // namespace
}  // namespace wendrake
