#include <gtest/gtest.h>

#include <memory>

#include <QImage>
#include <QPushButton>
#include <QStyleFactory>
#include <QWidget>
// The pixmap cache's fill (in whole MB, rounded up), which Qt shows to tests.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include "runtime/ui/palette_sharing_style.h"

namespace wendrake {
namespace {

QPalette withButton(const QColor& button) {
  QPalette p;
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::Window, QColor(30, 30, 36));
  return p;
}

// A button built afresh under a page of its own, as each opening of a screen builds
// it, drawn once through `style`.
QImage drawnButton(QStyle* style, const QPalette& page, bool enabled = true, QSize size = QSize(600, 120)) {
  QWidget parent;
  parent.setPalette(page);
  auto* button = new QPushButton(QStringLiteral("Drop file"), &parent);
  button->setStyle(style);
  button->setEnabled(enabled);
  button->resize(size);
  return button->grab().toImage();
}

TEST(PaletteSharingStyle, ButtonsBuiltAgainWithTheSameColoursReuseTheirPicture) {
  // 1200 x 300 at 32 bits is 1.4 MB a picture.
  const QSize big(1200, 300);
  constexpr int kBuilds = 4;
  int filled[2] = {0, 0};
  for (const bool sharing : {false, true}) {
    QPixmapCache::clear();
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    std::unique_ptr<QStyle> style =
        sharing ? std::make_unique<PaletteSharingStyle>(fusion.release()) : std::move(fusion);
    for (int i = 0; i < kBuilds; ++i) (void)drawnButton(style.get(), withButton(QColor(200, 40, 40)), true, big);
    filled[sharing] = QPixmapCache::totalUsed();
  }
  QPixmapCache::clear();
  // Without sharing, each build keeps a picture of its own: what the style is for.
  EXPECT_GE(filled[false], kBuilds) << "the plain style no longer keeps a picture per build";
  EXPECT_LE(filled[true], 2) << "buttons of the same colours kept pictures of their own";
}

TEST(PaletteSharingStyle, EachButtonIsDrawnInItsOwnColoursAndState) {
  struct Case {
    const char* name;
    QColor button;
    bool enabled;
  };
  const Case cases[] = {
      {"red", QColor(200, 40, 40), true},
      {"blue, same size", QColor(40, 40, 200), true},
      {"red again", QColor(200, 40, 40), true},
      {"blue, disabled", QColor(40, 40, 200), false},
  };
  std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  PaletteSharingStyle sharing(QStyleFactory::create(QStringLiteral("Fusion")));
  QPixmapCache::clear();
  for (const Case& c : cases) {
    const QImage shared = drawnButton(&sharing, withButton(c.button), c.enabled);
    const QImage own = drawnButton(plain.get(), withButton(c.button), c.enabled);
    EXPECT_EQ(shared, own) << c.name << ": drawn otherwise than with its own palette";
  }
  QPixmapCache::clear();
}

TEST(PaletteSharingStyle, KeepsABoundedNumberOfPalettesAndFindsTheRecentOne) {
  PaletteSharingStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
  const int made = PaletteSharingStyle::kMaxSharedPalettes + 8;
  qint64 lastKey = 0;
  for (int i = 0; i < made; ++i) lastKey = style.shared(withButton(QColor(i, 0, 0))).cacheKey();
  EXPECT_EQ(style.sharedCount(), PaletteSharingStyle::kMaxSharedPalettes);
  // The last one asked for again, through a palette of its own: the kept one comes back.
  QPalette again = withButton(QColor(made - 1, 0, 0));
  EXPECT_NE(again.cacheKey(), lastKey);
  EXPECT_EQ(style.shared(again).cacheKey(), lastKey);
  EXPECT_EQ(style.sharedCount(), PaletteSharingStyle::kMaxSharedPalettes);
}

}  // namespace
}  // namespace wendrake
