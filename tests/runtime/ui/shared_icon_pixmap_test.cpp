// The shared icon table under random schedules of requests: any colour, size and
// pixel ratio, icons that draw nothing, and enough distinct icons to fill the table
// again and again. A pixmap is made only when the table does not hold it, the one
// held is the one handed out, and the table never holds more than its bound.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>

#include <QColor>
#include <QPixmap>

#include "runtime/ui/shared_icon_pixmap.h"

namespace wendrake {
namespace {

TEST(SharedIconPixmapsModel, MakesOnlyWhatItDoesNotHoldAndHandsOutWhatItHolds) {
  constexpr qsizetype kMost = 8;
  const QColor colours[] = {QColor(Qt::red), QColor(0x8A, 0x8F, 0x98), QColor(0, 0, 255, 128)};
  const int sizes[] = {12, 18};
  const qreal ratios[] = {1.0, 1.5, 2.0};
  using Key = std::tuple<int, int, int, int, int>;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed);
    SharedIconPixmaps table(kMost);
    std::map<Key, qint64> model;
    for (int step = 0; step < 400; ++step) {
      const int set = int(rng() % 2);
      const int icon = int(rng() % 4);
      const int colour = int(rng() % 3);
      const int size = int(rng() % 2);
      const int ratio = int(rng() % 3);
      const Key key{set, icon, colour, size, ratio};
      const auto trace = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      // Icon 3 stands for a broken file: it draws an empty pixmap, held like any other.
      int made = 0;
      const QPixmap got = table.get(static_cast<IconSet>(set), icon, colours[colour], sizes[size], ratios[ratio], [&] {
        ++made;
        if (icon == 3) return QPixmap();
        QPixmap p(sizes[size], sizes[size]);
        p.fill(colours[colour]);
        return p;
      });
      const auto held = model.find(key);
      if (held != model.end()) {
        ASSERT_EQ(made, 0) << trace << ": a held icon was drawn again";
        ASSERT_EQ(got.cacheKey(), held->second) << trace << ": another pixmap than the held one";
      } else {
        ASSERT_EQ(made, 1) << trace << ": an icon not held was not drawn";
        if (qsizetype(model.size()) >= kMost) model.clear();
        model[key] = got.cacheKey();
      }
      ASSERT_EQ(table.size(), qsizetype(model.size())) << trace;
      ASSERT_LE(table.size(), kMost) << trace;
    }
  }
}

}  // namespace
}  // namespace wendrake
