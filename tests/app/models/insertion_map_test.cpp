// The insertion-ordered map finds keys through its index: the index must follow every
// insert, replace and removal, and many keys must cost linear time.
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

// A key that counts how often the map compares and hashes keys.
struct CountedKey {
  int n = 0;
  static inline qint64 compared = 0;
  static inline qint64 hashed = 0;
  friend bool operator==(const CountedKey& a, const CountedKey& b) {
    ++compared;
    return a.n == b.n;
  }
  friend size_t qHash(const CountedKey& key, size_t seed) {
    ++hashed;
    return ::qHash(key.n, seed);
  }
};

// Inserting, replacing and finding a key costs a few comparisons however many keys the
// map holds: a hub's list of tens of thousands of panes must not cost their square.
// Counted, not timed, so that a loaded machine cannot make it pass or fail.
TEST(InsertionMapTest, EachKeyCostsAFewComparisonsHoweverManyTheMapHolds) {
  constexpr int kCount = 20'000;
  CountedKey::compared = 0;
  CountedKey::hashed = 0;
  InsertionMap<CountedKey, int> map;
  for (int i = 0; i < kCount; ++i) map.insert({i}, i);
  // Every key again, in reverse: replaced in place, the order kept.
  for (int i = kCount - 1; i >= 0; --i) map.insert({i}, -i);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(map.indexOf({i}), i);
    ASSERT_EQ(*map.find({i}), -i);
  }
  EXPECT_FALSE(map.contains({kCount}));
  const qint64 operations = 4LL * kCount + 1;
  EXPECT_LT(CountedKey::compared + CountedKey::hashed, 12 * operations)
      << CountedKey::compared << " comparisons and " << CountedKey::hashed << " hashes for " << operations
      << " operations";
  ASSERT_EQ(map.size(), kCount);
  EXPECT_EQ(map.entries().first().first.n, 0);
  EXPECT_EQ(map.entries().last().second, -(kCount - 1));
}

}  // namespace
}  // namespace wendrake
