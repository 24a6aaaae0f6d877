#include <gtest/gtest.h>

#include <QStringList>

#include "app/services/terminal/terminal_scrollback.h"

namespace wendrake {
namespace {

// Lines "L<first>" .. "L<last>" joined by line feeds.
QString scrollbackLines(qint64 first, qint64 last) {
  QStringList lines;
  for (qint64 i = first; i <= last; ++i) lines << QStringLiteral("L%1").arg(i);
  return lines.join(u'\n');
}

ScrollbackCache cacheOf(qint64 start, qint64 end, int cols = 80) {
  return ScrollbackCache{.pane = QStringLiteral("%1"),
                         .columns = cols,
                         .knownHistorySize = 1000,
                         .loadedStart = start,
                         .loadedEnd = end,
                         .historyText = scrollbackLines(start, end)};
}

DaemonScrollbackChunk chunkOf(qint64 start, qint64 end, qint64 historySize = 1000) {
  return {QStringLiteral("%1"), historySize, start, end, scrollbackLines(start, end)};
}

TEST(TerminalScrollbackTest, MergeTable) {
  struct Case {
    const char* name;
    ScrollbackCache before;
    DaemonScrollbackChunk chunk;
    bool changed;
    qint64 start, end;
    QString text;
  };
  const Case cases[] = {
      {"prepends adjacent", cacheOf(100, 199), chunkOf(60, 99), true, 60, 199, scrollbackLines(60, 199)},
      {"gap above replaces", cacheOf(100, 199), chunkOf(60, 98), true, 60, 98, scrollbackLines(60, 98)},
      {"appends adjacent", cacheOf(100, 199), chunkOf(200, 210), true, 100, 210, scrollbackLines(100, 210)},
      {"gap below replaces", cacheOf(100, 199), chunkOf(201, 210), true, 201, 210, scrollbackLines(201, 210)},
      {"covering replaces", cacheOf(100, 199), chunkOf(90, 205), true, 90, 205, scrollbackLines(90, 205)},
      {"empty cache takes chunk", ScrollbackCache{}, chunkOf(0, 9), true, 0, 9, scrollbackLines(0, 9)},
      {"other width replaces", cacheOf(100, 199, 120), chunkOf(0, 9), true, 0, 9, scrollbackLines(0, 9)},
      {"inside window changes nothing", cacheOf(100, 199), chunkOf(120, 150), false, 100, 199,
       scrollbackLines(100, 199)},
  };
  for (const Case& c : cases) {
    ScrollbackCache cache = c.before;
    const auto result = mergeScrollbackChunk(cache, c.chunk, 80, QString(), 10000);
    EXPECT_EQ(result.changed, c.changed) << c.name;
    EXPECT_EQ(cache.loadedStart, c.start) << c.name;
    EXPECT_EQ(cache.loadedEnd, c.end) << c.name;
    EXPECT_EQ(cache.historyText, c.text) << c.name;
    EXPECT_EQ(cache.columns, 80) << c.name;
  }
}

TEST(TerminalScrollbackTest, OverlapAtBottomAppendsOnlyNewLinesAndKeepsCachedText) {
  ScrollbackCache cache = cacheOf(100, 199);
  cache.historyText.replace(QStringLiteral("L195"), QStringLiteral("cached"));
  DaemonScrollbackChunk chunk = chunkOf(190, 229);  // overlaps 190..199 by 10 lines
  chunk.content.replace(QStringLiteral("L195"), QStringLiteral("fresh"));
  const auto result = mergeScrollbackChunk(cache, chunk, 80, QString(), 10000);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(cache.loadedStart, 100);
  EXPECT_EQ(cache.loadedEnd, 229);
  EXPECT_TRUE(cache.historyText.contains(u"cached"));
  EXPECT_FALSE(cache.historyText.contains(u"fresh"));
  EXPECT_TRUE(cache.historyText.endsWith(u"L199\nL200\nL201") == false);
  EXPECT_TRUE(cache.historyText.endsWith(u"L228\nL229"));
  EXPECT_EQ(cache.historyText.count(u'\n') + 1, 130);
}

TEST(TerminalScrollbackTest, IgnoredChunks) {
  const QString placeholder = QStringLiteral("Wendrake is viewing this pane on mobile.\nThe mobile viewport releases.");
  ScrollbackCache cache = cacheOf(100, 199);
  const ScrollbackCache before = cache;
  auto r = mergeScrollbackChunk(cache, {QStringLiteral("%1"), 1000, 0, 1, placeholder}, 80, QString(), 10000);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.note, ScrollbackMergeNote::placeholderIgnored);
  EXPECT_EQ(cache, before);

  // A shrunken history while the cache joins the screen is transient.
  r = mergeScrollbackChunk(cache, chunkOf(0, 9, 500), 80, QStringLiteral("L199\n$ "), 10000);
  EXPECT_EQ(r.note, ScrollbackMergeNote::shrunkenIgnored);
  EXPECT_EQ(cache, before);
  // ... and replaces the cache once it no longer does.
  r = mergeScrollbackChunk(cache, chunkOf(0, 9, 500), 80, QStringLiteral("elsewhere"), 10000);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(cache.knownHistorySize, 500);

  cache = before;
  r = mergeScrollbackChunk(cache, {QStringLiteral("%1"), 0, 0, 0, QStringLiteral("  ")}, 80, QString(), 10000);
  EXPECT_EQ(r.note, ScrollbackMergeNote::emptyIgnored);
  EXPECT_EQ(cache, before);
}

TEST(TerminalScrollbackTest, CapAfterMergeAndOlderFetches) {
  // Merging older lines into a full cache evicts at the bottom.
  ScrollbackCache cache = cacheOf(100, 139);
  auto r = mergeScrollbackChunk(cache, chunkOf(60, 99), 80, QString(), 40);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.cappedGrowth, ScrollbackGrowth::top);
  EXPECT_EQ(r.evictedBottom, 40);
  EXPECT_EQ(cache.loadedStart, 60);
  EXPECT_EQ(cache.loadedEnd, 99);

  using Kind = OlderScrollbackFetch::Kind;
  EXPECT_EQ(planOlderScrollbackFetch(cache, true, 10).kind, Kind::atCap);
  EXPECT_EQ(planOlderScrollbackFetch(cacheOf(0, 9), true, 10000).kind, Kind::nothingOlder);
  const auto older = planOlderScrollbackFetch(cacheOf(100, 199), true, 10000);
  EXPECT_EQ(older.kind, Kind::fetch);
  EXPECT_EQ(older.startLine, 0);
  EXPECT_EQ(older.endLine, 99);
  EXPECT_EQ(scrollbackChunkSize(10), 40);
  EXPECT_EQ(scrollbackEffectiveCap(10), 40);
  EXPECT_EQ(scrollbackChunkSize(100000), 240);
}

TEST(TerminalScrollbackTest, CapWindow) {
  const QString big = scrollbackLines(0, 49999);
  const ScrollbackWindow top = capScrollbackWindow(ScrollbackGrowth::top, big, 1000, 50999, 10000);
  EXPECT_EQ(top.evictedBottom, 40000);
  EXPECT_EQ(top.evictedTop, 0);
  EXPECT_EQ(top.text, scrollbackLines(0, 9999));
  EXPECT_EQ(top.loadedStart, 1000);
  EXPECT_EQ(top.loadedEnd, 10999);
  for (ScrollbackGrowth growth : {ScrollbackGrowth::bottom, ScrollbackGrowth::replaced}) {
    const ScrollbackWindow w = capScrollbackWindow(growth, big, 1000, 50999, 10000);
    EXPECT_EQ(w.evictedTop, 40000);
    EXPECT_EQ(w.evictedBottom, 0);
    EXPECT_EQ(w.text, scrollbackLines(40000, 49999));
    EXPECT_EQ(w.loadedStart, 41000);
    EXPECT_EQ(w.loadedEnd, 50999);
  }
  const QString huge(kScrollbackMaxChars + 10, u'x');
  EXPECT_EQ(capScrollbackWindow(ScrollbackGrowth::top, huge, 0, 0, 10).text.size(), huge.size());
  const ScrollbackWindow bySize =
      capScrollbackWindow(ScrollbackGrowth::bottom, QStringLiteral("a\n") + huge, 0, 1, 10);
  EXPECT_EQ(bySize.evictedTop, 1);
  EXPECT_EQ(bySize.text.size(), huge.size());
  EXPECT_EQ(capScrollbackWindow(ScrollbackGrowth::top, QString(), 0, -1, 10), (ScrollbackWindow{QString(), 0, -1, 0, 0}));
}

TEST(TerminalScrollbackTest, ConnectsPlaceholderAndLocalScroll) {
  EXPECT_TRUE(scrollbackHistoryConnectsToViewport(QString(), QStringLiteral("x")));
  EXPECT_TRUE(scrollbackHistoryConnectsToViewport(QStringLiteral("a\n  b  \n\n"), QStringLiteral("\nb\n$")));
  EXPECT_FALSE(scrollbackHistoryConnectsToViewport(QStringLiteral("a\nb"), QStringLiteral("c\nd")));
  // Only the last five non-blank history lines count.
  EXPECT_FALSE(scrollbackHistoryConnectsToViewport(scrollbackLines(0, 5), QStringLiteral("L0")));

  EXPECT_TRUE(isInternalLeasePlaceholderContent(QStringLiteral("PHONE VIEW ACTIVE\nWendrake is keeping your place.")));
  EXPECT_FALSE(isInternalLeasePlaceholderContent(QStringLiteral("phone owns this pane")));
  EXPECT_FALSE(sanitizeInternalLeasePlaceholderScrollback(QStringLiteral("Open in Wendrake - phone owns this pane")));
  EXPECT_EQ(sanitizeInternalLeasePlaceholderScrollback(QString()), QString());

  EXPECT_TRUE(TerminalScrollPolicy::usesLocalScrollback(true, false, ScrollbackMode::daemon));
  EXPECT_FALSE(TerminalScrollPolicy::usesLocalScrollback(true, false, ScrollbackMode::automatic));
  EXPECT_FALSE(TerminalScrollPolicy::usesLocalScrollback(true, true, ScrollbackMode::daemon));
  EXPECT_TRUE(TerminalScrollPolicy::usesLocalScrollback(false, false, ScrollbackMode::virtualized));
  EXPECT_TRUE(TerminalScrollPolicy::_containsIgnoreCase(QStringLiteral("(ESC to interrupt)")));
}

// The phrase tests search in place; these rows are where a search that walks the
// text by skips could miss or over-match.
TEST(TerminalScrollbackTest, PlaceholderPhrasesAnywhereAsciiCaseOnly) {
  const QString filler = scrollbackLines(0, 400);  // thousands of units before the phrases
  struct Row {
    const char* name;
    QString text;
    bool placeholder;
  };
  const Row rows[] = {
      {"mobile pair", QStringLiteral("Wendrake is viewing this pane on mobile.\nThe MOBILE VIEWPORT RELEASES."), true},
      {"mobile pair after long text", filler + QStringLiteral("\nwendrake is viewing this pane on mobile. "
                                                              "mobile viewport releases."),
       true},
      {"phrases at the very end", filler + QStringLiteral("PHONE VIEW ACTIVEwaiting for phone pane mirror"), true},
      {"open in wendrake and a hint", QStringLiteral("\x1b[1mOpen in Wendrake\x1b[0m\nPress Esc to take control here"),
       true},
      {"wendrake without a banner", QStringLiteral("Wendrake is keeping your place."), false},
      {"one of the mobile pair", QStringLiteral("Wendrake is viewing this pane on mobile."), false},
      {"a letter short at the end", filler + QStringLiteral("phone view active waiting for wendrake vie"), false},
      {"non-ASCII case folding does not count", QStringLiteral("PHONE VIEW ACTIVE phone owns this pan\u212A"), false},
      {"a unit outside ASCII inside a phrase", QStringLiteral("phone view active phone owns\u00a0this pane"), false},
      {"plain screen", filler, false},
      {"empty", QString(), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isInternalLeasePlaceholderContent(row.text), row.placeholder) << row.name;
  }
  // Every start offset, so a phrase falls on each lane of the vector steps and in the
  // tail after them; the line feeds are counted the same way.
  const QString banner = QStringLiteral("PHONE view Active\nphone owns this pane");
  const QString broken = QStringLiteral("PHONE view Activ\nphone owns this pane");
  for (int offset = 0; offset < 70; ++offset) {
    QString before;
    for (int i = 0; i < offset; ++i) before += (i % 9 == 8) ? QChar(u'\n') : QChar(u'w');
    const QString text = before + banner + QString(offset % 5, u'e');
    EXPECT_TRUE(isInternalLeasePlaceholderContent(text)) << offset;
    EXPECT_FALSE(isInternalLeasePlaceholderContent(before + broken)) << offset;
    EXPECT_EQ(scanScreenText(text).lineBreaks, text.count(u'\n')) << offset;
    EXPECT_EQ(countLineBreaks(text), text.count(u'\n')) << offset;
  }
  EXPECT_FALSE(TerminalScrollPolicy::_containsIgnoreCase(QStringLiteral("esc to interrup")));
  EXPECT_TRUE(TerminalScrollPolicy::_containsIgnoreCase(filler + QStringLiteral("Esc To Interrupt")));
}

TEST(TerminalScrollbackTest, KeepLastLinesCutsAtLineFeeds) {
  struct Row {
    QString text;
    int maxLines;
    QString kept;
  };
  const Row rows[] = {
      {QStringLiteral("a\nb\nc"), 3, QStringLiteral("a\nb\nc")},
      {QStringLiteral("a\nb\nc"), 2, QStringLiteral("b\nc")},
      {QStringLiteral("a\nb\nc\n"), 2, QStringLiteral("c\n")},  // the empty last line counts
      {QStringLiteral("\n\n"), 2, QStringLiteral("\n")},
      {QStringLiteral("\na"), 1, QStringLiteral("a")},
      {QStringLiteral("abc"), 1, QStringLiteral("abc")},
      {QString(), 5, QString()},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keepLastLines(row.text, row.maxLines), row.kept) << row.text.toStdString() << " / " << row.maxLines;
  }
  const QString many = scrollbackLines(1, 600);
  EXPECT_EQ(keepLastLines(many, 500), scrollbackLines(101, 600));
  // Within the limit: the same text, not a copy.
  EXPECT_EQ(keepLastLines(many, 600).constData(), many.constData());
}

}  // namespace
}  // namespace wendrake
