// The insertion-ordered map finds keys through its index: the index must follow every
// insert, replace and removal, and half a million keys must cost linear time.
#include "app/models/insertion_map.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace wendrake {
namespace {

// Random schedules of inserts, replacements and removals against a plain list kept
// in order: after each step every key is found where the list has it.
TEST(InsertionMapTest, RandomSchedulesKeepTheIndexOnTheEntries) {
  for (quint32 seed = 1; seed <= 40; ++seed) {
    QRandomGenerator random(seed);
    InsertionMap<QString, int> map;
    QList<std::pair<QString, int>> model;
    for (int step = 0; step < 200; ++step) {
      const QString key = QString::number(random.bounded(24));
      const int value = step;
      InsertionMap<QString, int> before = map;  // a shared copy must not see the change
      const auto beforeEntries = before.entries();
      const auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
      if (random.bounded(3) == 0) {
        EXPECT_EQ(map.remove(key), at != model.end()) << "seed " << seed << " step " << step;
        if (at != model.end()) model.erase(at);
      } else {
        map.insert(key, value);
        if (at != model.end()) {
          at->second = value;
        } else {
          model.push_back({key, value});
        }
      }
      ASSERT_EQ(map.entries(), model) << "seed " << seed << " step " << step;
      for (qsizetype i = 0; i < model.size(); ++i) {
        ASSERT_EQ(map.indexOf(model[i].first), i) << "seed " << seed << " step " << step;
        ASSERT_EQ(*map.find(model[i].first), model[i].second) << "seed " << seed << " step " << step;
      }
      for (int k = 0; k < 24; ++k) {
        const QString other = QString::number(k);
        const bool held = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.first == other; });
        ASSERT_EQ(map.contains(other), held) << "seed " << seed << " step " << step << " key " << k;
      }
      ASSERT_EQ(before.entries(), beforeEntries) << "seed " << seed << " step " << step;
    }
  }
}

TEST(InsertionMapTest, HalfAMillionKeysAreInsertedAndFoundInLinearTime) {
  constexpr int kCount = 500'000;
  QList<QString> keys;
  keys.reserve(kCount);
  for (int i = 0; i < kCount; ++i) keys.push_back(QString::number(i));
  InsertionMap<QString, int> map;
  for (int i = 0; i < kCount; ++i) map.insert(keys[i], i);
  // Every key again: replaced in place, the order kept.
  for (int i = 0; i < kCount; ++i) map.insert(keys[i], -i);
  ASSERT_EQ(map.size(), kCount);
  EXPECT_EQ(map.entries().first().first, QStringLiteral("0"));
  EXPECT_EQ(map.entries().last().second, -(kCount - 1));
  EXPECT_EQ(map.indexOf(QStringLiteral("250000")), 250'000);
  EXPECT_EQ(*map.find(QStringLiteral("499999")), -499'999);
}

}  // namespace
}  // namespace wendrake
