/*
 * Checks the cache that keeps recent terminal frames by connection and pane. A frame first has to
 * pass remember(), which compares its source and its size with what the caller expects; truncate()
 * limits its text to the last 500 lines, and put() limits the cache to 40 panes. Eviction follows
 * the order of storing, so a reader that wants a pane kept has to store it again after taking it.
 */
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
  // A value other than the default, so that a cut which loses the other fields is noticed.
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
    // arg() replaces only the %1, so "%%1" becomes %0, %1 and so on up to %39.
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
  // %1 was evicted, so %2 is next in line.
  EXPECT_EQ(cache.keysOldestFirst().front(), QStringLiteral("c1:%2"));
  EXPECT_EQ(cache.keysOldestFirst().back(), QStringLiteral("c1:%40"));
  // A second store of one key keeps one entry.
  cache.put(first, cacheFrameOfLines(3));
  EXPECT_EQ(cache.size(), 40u);
  // Two line breaks are three lines: the second store replaced the frame of two.
  EXPECT_EQ(cache.take(first)->content().count(QLatin1Char('\n')), 2);
}

TEST(PaneContentCache, RemembersOnlyALiveFrameOfThisConnectionThatFitsTheExpectedGeometryExactly) {
  const auto frame = [](int cols, int rows) {
    TerminalContentFields f;
    f.connectionId = QStringLiteral("c1");
    f.paneId = QStringLiteral("%1");
    f.content = QStringLiteral("$ ls");
    f.paneWidth = cols;
    f.paneHeight = rows;
    return f;
  };
  struct Row {
    const char* what;
    TerminalContentFields fields;
    int expectedCols, expectedRows;
    bool kept;
  };
  // With 100 columns expected the width must match, but with 29 a frame of 120 is taken. The
  // height must match in either case.
  std::vector<Row> rows{{"fits", frame(100, 24), 100, 24, true},
                        {"one row more than expected", frame(100, 25), 100, 24, false},
                        {"wider than the desired 100 columns", frame(120, 24), 100, 24, false},
                        {"a narrow target takes any width of 4 or more", frame(120, 24), 29, 24, true},
                        {"too few columns to be a screen", frame(3, 24), 29, 24, false}};
  // This row and the next three start from the frame that fits and change one field, so that field
  // alone explains the refusal.
  Row fromCache{"from the cache", frame(100, 24), 100, 24, false};
  fromCache.fields.fromCache = true;
  Row otherConnection{"another connection", frame(100, 24), 100, 24, false};
  otherConnection.fields.connectionId = QStringLiteral("c2");
  Row noPane{"no pane", frame(100, 24), 100, 24, false};
  noPane.fields.paneId = QString();
  Row placeholder{"the placeholder of a pane held by a phone", frame(100, 24), 100, 24, false};
  placeholder.fields.content = QStringLiteral("Phone view active\nWendrake is keeping your place.");
  for (Row* extra : {&fromCache, &otherConnection, &noPane, &placeholder}) rows.push_back(*extra);
  for (const Row& row : rows) {
    // A new cache for each row, or a frame kept earlier would satisfy the check on the key.
    PaneContentCache cache;
    EXPECT_EQ(cache.remember(TerminalContent(TerminalContentFields(row.fields)), QStringLiteral("c1"), row.expectedCols,
                             row.expectedRows),
              row.kept)
        << row.what;
    EXPECT_EQ(cache.contains(QStringLiteral("c1:%1")), row.kept) << row.what;
  }
}

}  // namespace
}  // namespace wendrake
