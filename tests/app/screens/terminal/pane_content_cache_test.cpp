#include "app/screens/terminal/pane_content_cache.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

TerminalContent cacheFrameOfLines(int lines, const QString& pane = QStringLiteral("%1")) {
  QStringList rows;
  for (int i = 0; i < lines; ++i) rows << QStringLiteral("line %1").arg(i);
  TerminalContentFields f;
  f.connectionId = QStringLiteral("c1");
  f.paneId = pane;
  f.content = rows.join(QLatin1Char('\n'));
  f.cursorX = 3;
  return TerminalContent(std::move(f));
}

TEST(PaneContentCache, CutsATextToItsLast500LinesAndKeepsTheOtherFields) {
  struct Row {
    int lines;
    int kept;
    const char* first;
  };
  for (const Row& row : {Row{1, 1, "line 0"}, Row{500, 500, "line 0"}, Row{501, 500, "line 1"}, Row{1200, 500, "line 700"}}) {
    const TerminalContent frame = cacheFrameOfLines(row.lines);
    const TerminalContent cut = PaneContentCache::truncate(frame);
    const QStringList lines = cut.content().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), row.kept) << row.lines;
    EXPECT_EQ(lines.front(), QString::fromLatin1(row.first)) << row.lines;
    EXPECT_EQ(lines.back(), QStringLiteral("line %1").arg(row.lines - 1)) << row.lines;
    EXPECT_EQ(cut.cursorX(), 3);
    EXPECT_EQ(cut.paneId(), frame.paneId());
    if (row.lines <= 500) {
      EXPECT_TRUE(cut == frame) << "a frame within the limit is not copied";
    }
  }
}

TEST(PaneContentCache, TheFortyFirstPaneEvictsTheOneStoredLongestAgoCountingAReadAsAStore) {
  PaneContentCache cache;
  for (int i = 0; i < PaneContentCache::kMaxEntries; ++i) {
    cache.put(PaneContentCache::keyFor(QStringLiteral("c1"), QStringLiteral("%%1").arg(i)), cacheFrameOfLines(2));
  }
  ASSERT_EQ(cache.size(), 40u);
  // Reading %0 and storing it back makes it the newest: %1 is now the oldest.
  const QString first = PaneContentCache::keyFor(QStringLiteral("c1"), QStringLiteral("%0"));
  std::optional<TerminalContent> read = cache.take(first);
  ASSERT_TRUE(read);
  cache.put(first, *read);
  cache.put(PaneContentCache::keyFor(QStringLiteral("c1"), QStringLiteral("%40")), cacheFrameOfLines(2));
  EXPECT_EQ(cache.size(), 40u);
  EXPECT_TRUE(cache.contains(first));
  EXPECT_FALSE(cache.contains(QStringLiteral("c1:%1")));
  EXPECT_EQ(cache.keysOldestFirst().front(), QStringLiteral("c1:%2"));
  EXPECT_EQ(cache.keysOldestFirst().back(), QStringLiteral("c1:%40"));
  // A second store of one key keeps one entry.
  cache.put(first, cacheFrameOfLines(3));
  EXPECT_EQ(cache.size(), 40u);
  EXPECT_EQ(cache.take(first)->content().count(QLatin1Char('\n')), 2);
}

}  // namespace
}  // namespace wendrake
