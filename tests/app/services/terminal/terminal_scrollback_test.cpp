#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include <QStringList>

#include "app/services/terminal/ansi_parser.h"
#include "app/services/terminal/parsed_row_cache.h"
#include "app/services/terminal/terminal_scrollback.h"
#include "app/services/terminal/text_lineage.h"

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

// Facts are found by the texts' identity, across at most one text in between; an
// equal copy of a text is not the text.
TEST(TextLineageTest, FoundByIdentityAndComposed) {
  clearTextLineage();
  const QString h0 = scrollbackLines(0, 9);
  const QString h1 = scrollbackLines(1, 10);  // h0 from its second line on, then one more
  const QString h2 = scrollbackLines(2, 11);
  const qsizetype drop0 = h0.indexOf(u'\n') + 1;
  const qsizetype drop1 = h1.indexOf(u'\n') + 1;
  noteTextLineage(h1, h0, 0, drop0, h0.size() - drop0);
  noteTextLineage(h2, h1, 0, drop1, h1.size() - drop1);

  const std::optional<TextLineage> direct = textLineageBetween(h2, h1);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->earlierFrom, drop1);
  const std::optional<TextLineage> twoSteps = textLineageBetween(h2, h0);
  ASSERT_TRUE(twoSteps);
  EXPECT_EQ(twoSteps->madeFrom, 0);
  EXPECT_EQ(h2.mid(0, twoSteps->length), h0.mid(twoSteps->earlierFrom, twoSteps->length));
  EXPECT_EQ(twoSteps->earlierFrom + twoSteps->length, h0.size());

  EXPECT_FALSE(textLineageBetween(QString(h2.constData(), h2.size()), h1)) << "an equal copy is another text";
  EXPECT_FALSE(textLineageBetween(h2, QString(h1.constData(), h1.size())));
  EXPECT_FALSE(textLineageBetween(h1, h2));
  // Runs out of either text, of no units, or a text with itself are not kept.
  const QString h3 = scrollbackLines(3, 12);
  noteTextLineage(h3, h2, 0, 0, h2.size() + 1);
  noteTextLineage(h3, h2, 0, 0, 0);
  noteTextLineage(h3, h3, 0, 0, 4);
  EXPECT_FALSE(textLineageBetween(h3, h2));
  // Only the newest facts are kept.
  noteTextLineage(h3, h2, 0, drop1, 3);
  noteTextLineage(scrollbackLines(4, 13), h3, 0, 0, 3);
  EXPECT_FALSE(textLineageBetween(h2, h1));
  EXPECT_FALSE(TextLineage::compose(TextLineage{h1, h0, 0, 50, 5}, TextLineage{h2, h1, 0, 60, 5}));
  clearTextLineage();
}

// The cap as it was written first: the text split into lines and joined again.
ScrollbackWindow splitAndJoinCap(ScrollbackGrowth growth, const QString& text, qint64 start, qint64 end, int maxLines) {
  const ScrollbackWindow unchanged{text, start, end, 0, 0};
  const int lineLimit = std::max(maxLines, 1);
  const QStringList lines = text.split(u'\n');
  if (text.isEmpty() || (text.size() <= kScrollbackMaxChars && lines.size() <= lineLimit)) return unchanged;
  const bool evictBottom = growth == ScrollbackGrowth::top;
  qsizetype first = 0;
  qsizetype last = lines.size();
  if (lines.size() > lineLimit) {
    if (evictBottom) {
      last = lineLimit;
    } else {
      first = lines.size() - lineLimit;
    }
  }
  qint64 size = 0;
  for (qsizetype i = first; i < last; ++i) size += lines[i].size() + 1;
  while (last - first > 1 && size > kScrollbackMaxChars) size -= lines[evictBottom ? --last : first++].size() + 1;
  if (first == 0 && last == lines.size()) return unchanged;
  return ScrollbackWindow{lines.mid(first, last - first).join(u'\n'), start + first, end - (lines.size() - last),
                          int(first), int(lines.size() - last)};
}

// Chunks merged the ways a pane's scrollback arrives (new lines below, older above,
// overlaps, gaps, another pane), at small caps: after each merge the fact it recorded
// holds, one is recorded whenever the old text survives in part, and the cap cuts as
// the split-and-join form did.
TEST(TerminalScrollbackTest, RandomMergesRecordTrueLineage) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> op(0, 5), len(1, 12), capOf(3, 40), blank(0, 7);
    ScrollbackCache cache;
    qint64 newest = 0;
    const auto lines = [&](qint64 from, qint64 to) {
      QStringList out;
      for (qint64 i = from; i <= to; ++i) out << (blank(rng) == 0 ? QString() : QStringLiteral("L%1 %2").arg(i).arg(seed));
      return out.join(u'\n');
    };
    for (int step = 0; step < 120; ++step) {
      clearTextLineage();
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const int kind = op(rng);
      const qint64 n = len(rng);
      qint64 from = newest + 1;
      if (cache.hasWindow()) {
        if (kind == 1) from = std::max<qint64>(0, cache.loadedStart - n);                  // older, above
        if (kind == 2) from = std::max<qint64>(0, cache.loadedEnd - n / 2);                // overlapping the end
        if (kind == 3) from = std::max<qint64>(0, cache.loadedStart - n / 2);              // overlapping the start
        if (kind == 4) from = cache.loadedEnd + 2 + n;                                      // a gap
      }
      const qint64 to = kind == 1 && cache.hasWindow() ? std::max(from, cache.loadedStart - 1) : from + n - 1;
      newest = std::max(newest, to);
      const int cap = capOf(rng);
      const QString before = cache.historyText;
      const DaemonScrollbackChunk chunk{kind == 5 ? QStringLiteral("%2") : QStringLiteral("%1"), newest + 1, from, to,
                                        lines(from, to)};
      const ScrollbackCache was = cache;
      const ScrollbackMergeResult result = mergeScrollbackChunk(cache, chunk, 80, QString(), cap);
      if (!result.changed || before.isEmpty() || cache.historyText.isEmpty()) continue;
      const std::optional<TextLineage> fact = textLineageBetween(cache.historyText, before);
      if (fact) {
        ASSERT_EQ(cache.historyText.mid(fact->madeFrom, fact->length), before.mid(fact->earlierFrom, fact->length))
            << where;
      }
      // Lines of the old window still in the new one keep their text, so a fact is due
      // when they hold any unit.
      const bool samePane = was.pane == cache.pane && was.columns == cache.columns;
      const bool joined = to + 1 >= was.loadedStart && from <= was.loadedEnd + 1;
      const bool covers = from <= was.loadedStart && to >= was.loadedEnd;
      const qint64 lo = std::max(cache.loadedStart, was.loadedStart);
      const qint64 hi = std::min(cache.loadedEnd, was.loadedEnd);
      const QString survivors =
          lo <= hi ? before.split(u'\n').mid(qsizetype(lo - was.loadedStart), qsizetype(hi - lo + 1)).join(u'\n')
                   : QString();
      if (samePane && joined && !covers && was.hasWindow() && !survivors.isEmpty()) {
        EXPECT_TRUE(fact.has_value()) << where;
      }
    }
  }
  // The cap, against the split-and-join form.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> rows(0, 60), width(0, 9), capOf(0, 30);
  for (int i = 0; i < 400; ++i) {
    QStringList parts;
    for (int r = rows(rng); r > 0; --r) parts << QString(width(rng), QChar(char16_t(u'a' + r % 26)));
    const QString text = parts.join(u'\n');
    for (ScrollbackGrowth growth : {ScrollbackGrowth::top, ScrollbackGrowth::bottom, ScrollbackGrowth::replaced}) {
      const int cap = capOf(rng);
      ScrollbackWindow got = capScrollbackWindow(growth, text, 5, 5 + parts.size() - 1, cap);
      if (got.evictedTop > 0 || got.evictedBottom > 0) {
        EXPECT_EQ(text.mid(got.textFrom, got.text.size()), got.text) << "case " << i;
      }
      got.textFrom = 0;
      EXPECT_EQ(got, splitAndJoinCap(growth, text, 5, 5 + parts.size() - 1, cap)) << "case " << i;
    }
  }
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

constexpr std::uint32_t kRowCacheFg = 0xFFD4D4D4;
constexpr std::uint32_t kRowCacheBg = 0xFF1E1E1E;

// Every field a row shows or is keyed by.
void expectSameRows(const QList<ParsedLine>& got, const QList<ParsedLine>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (qsizetype r = 0; r < want.size(); ++r) {
    const ParsedLine& a = got.at(r);
    const ParsedLine& b = want.at(r);
    ASSERT_EQ(a.index(), b.index()) << where << " row " << r;
    ASSERT_EQ(a.plainText(), b.plainText()) << where << " row " << r;
    ASSERT_TRUE(a.segments() == b.segments()) << where << " row " << r;
    ASSERT_EQ(a.endStyle(), b.endStyle()) << where << " row " << r;
    ASSERT_EQ(a.renderSignature(), b.renderSignature()) << where << " row " << r;
  }
}

// Rows of a pane's history: mostly self-contained log lines, some that leave a colour
// or bold on for the rows after them, some that reset, some blank.
QString modelRow(std::mt19937& rng, int serial) {
  std::uniform_int_distribution<int> pick(0, 9);
  const QString body = QStringLiteral("line %1 %2").arg(serial).arg(QString(pick(rng) * 3, QLatin1Char('x')));
  switch (pick(rng)) {
    case 0: return QString();
    case 1: return QStringLiteral("\x1b[31m") + body;        // red carried on
    case 2: return QStringLiteral("\x1b[1m") + body;         // bold carried on
    case 3: return body + QStringLiteral("\x1b[0m");          // ends what came before
    case 4: return QStringLiteral("\x1b[32mok\x1b[0m ") + body;
    case 5: return QStringLiteral("\x1b[2K") + body;          // a sequence kept as text
    case 6: return QString::fromUtf8("\xe2\x94\x80\xe2\x94\x82 ") + body;  // box drawing
    default: return body;
  }
}

// The history as the cache sees it, changed the ways a pane's history changes, each
// step checked against a full parse of the same text.
TEST(ParsedRowCacheTest, RandomHistoriesMatchAFullParse) {
  const AnsiParser parser(kRowCacheFg, kRowCacheBg);
  const AnsiParser otherColours(0xFF00FF00u, kRowCacheBg);
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> op(0, 11), small(1, 6), coin(0, 1);
    QStringList rows;
    int serial = 0;
    for (int i = 0; i < 30; ++i) rows.append(modelRow(rng, serial++));
    ParsedRowCache cache;
    const AnsiParser* colours = &parser;
    for (int step = 0; step < 80; ++step) {
      const int kind = op(rng);
      std::string what;
      int appended = 0;
      int dropped = 0;
      bool pureScroll = false;
      if (kind <= 3) {
        // Rows scrolled in at the bottom, and as many dropped at the top.
        appended = small(rng);
        for (int i = 0; i < appended; ++i) rows.append(modelRow(rng, serial++));
        if (coin(rng) && rows.size() > appended) {
          rows.erase(rows.begin(), rows.begin() + appended);
          dropped = appended;
        }
        pureScroll = true;
        what = "scroll";
      } else if (kind == 4) {
        const int drop = std::clamp<int>(small(rng), 0, std::max(0, int(rows.size()) - 1));
        rows.erase(rows.begin(), rows.begin() + drop);
        what = "drop";
      } else if (kind == 5 && !rows.isEmpty()) {
        // A row rewritten in place (a progress line, a redraw).
        std::uniform_int_distribution<int> at(0, int(rows.size()) - 1);
        rows[at(rng)] = modelRow(rng, serial++);
        what = "edit";
      } else if (kind == 6) {
        rows.clear();
        what = "clear";
      } else if (kind == 7) {
        // A resize: every row wrapped again at another width.
        const QString all = rows.join(QString());
        std::uniform_int_distribution<int> width(8, 40);
        const int w = width(rng);
        rows.clear();
        for (qsizetype at = 0; at < all.size(); at += w) rows.append(all.mid(at, w));
        what = "resize";
      } else if (kind == 8 && !rows.isEmpty()) {
        // The last row grows (output without its newline yet).
        rows.last() += QStringLiteral(" more");
        what = "extend";
      } else if (kind == 9) {
        colours = coin(rng) ? &parser : &otherColours;
        what = "colours";
      } else {
        what = "same rows, new object";
      }
      const QString text = QString(rows.join(QLatin1Char('\n')).constData(), rows.join(QLatin1Char('\n')).size());
      // Half the scrolls come with the fact the scrollback cache records: the new text
      // begins with the old one from its first kept row on.
      const QString& oldText = cache.text();
      if (pureScroll && !oldText.isEmpty() && coin(rng)) {
        // Past the old text's rows, nothing of it is kept.
        qsizetype keptFrom = 0;
        for (int d = 0; d < dropped && keptFrom >= 0; ++d) {
          const qsizetype feed = oldText.indexOf(u'\n', keptFrom);
          keptFrom = feed < 0 ? -1 : feed + 1;
        }
        if (keptFrom >= 0) {
          const qsizetype length = oldText.size() - keptFrom;
          ASSERT_EQ(text.mid(0, length), oldText.mid(keptFrom, length)) << "the model's own fact";
          noteTextLineage(text, oldText, 0, keptFrom, length);
        }
      }
      // A screen under the history, some of the time.
      QStringList screenRows;
      for (int i = coin(rng) ? small(rng) % 4 : 0; i > 0; --i) screenRows.append(modelRow(rng, serial++));
      const QString screen = screenRows.join(QLatin1Char('\n'));
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what;
      const QList<ParsedLine> historyWant = colours->parseLines(text);
      const QList<ParsedLine> want =
          screen.isEmpty() ? historyWant : colours->parseLines(text + QLatin1Char('\n') + screen);
      const bool allReset =
          std::all_of(want.begin(), want.end(), [](const ParsedLine& l) { return l.endStyle().isDefault(); });
      const bool keptAllReset = std::all_of(cache.rows().begin(), cache.rows().end(),
                                            [](const ParsedLine& l) { return l.endStyle().isDefault(); });
      // Half the time a copy of the rows is held (the update copies them first), half
      // the time none is (they change in place).
      const bool holdCopy = coin(rng);
      const QList<ParsedLine> before = holdCopy ? cache.rows() : QList<ParsedLine>();
      const qsizetype beforeHistory = cache.historyRowCount();
      const QString beforeText = cache.text();
      qsizetype announced = -1;
      const auto announce = [&](qsizetype history, qsizetype all) {
        ASSERT_EQ(history, historyWant.size()) << where;
        announced = all;
      };

      if (coin(rng) && coin(rng)) {
        // A small budget: either it suffices or nothing changes and the caller adopts a
        // parse made elsewhere.
        if (!cache.update(*colours, text, screen, 40, announce)) {
          if (holdCopy) expectSameRows(cache.rows(), before, where + " (given up)");
          ASSERT_EQ(cache.text(), beforeText) << where;
          ASSERT_EQ(announced, -1) << where << ": announced, then gave up";
          cache.adopt(*colours, text, want);
          announced = want.size();
        }
      } else {
        ASSERT_TRUE(cache.update(*colours, text, screen, -1, announce)) << where;
        if (pureScroll && allReset && keptAllReset && beforeHistory > 0) {
          // Only the rows scrolled in are parsed when no style runs across rows.
          EXPECT_LE(cache.lastWork().parsedRows, appended) << where;
        }
      }
      ASSERT_EQ(announced, want.size()) << where;
      ASSERT_TRUE(cache.holds(*colours, text)) << where;
      expectSameRows(cache.rows(), want, where);
      ASSERT_EQ(cache.historyRowCount(), historyWant.size()) << where;
      const ParsedRowCache::Work& work = cache.lastWork();
      ASSERT_EQ(work.keptRows + work.parsedRows, historyWant.size()) << where;
      ASSERT_EQ(qsizetype(cache.parsedPositions().size()), work.parsedRows) << where;
      // Every history row not parsed is the old row that stood `droppedRows` below it.
      if (holdCopy) {
        const std::vector<qsizetype>& parsed = cache.parsedPositions();
        for (qsizetype r = 0; r < historyWant.size(); ++r) {
          if (std::binary_search(parsed.begin(), parsed.end(), r)) continue;
          const qsizetype from = r + work.droppedRows;
          ASSERT_LT(from, beforeHistory) << where << " row " << r;
          ASSERT_EQ(cache.rows().at(r).plainText(), before.at(from).plainText()) << where << " row " << r;
        }
      }
      // The TUI test's facts follow the rows.
      int boxes = 0;
      bool escape = false;
      for (qsizetype r = 0; r < historyWant.size(); ++r) {
        const std::uint8_t mark = ParsedRowCache::tuiMark(historyWant.at(r).plainText());
        boxes += mark & 3;
        escape = escape || (mark & 4);
      }
      ASSERT_EQ(cache.historyLooksLikeTui(), escape || boxes >= 3) << where;
      ASSERT_EQ(cache.historyBoxCount(), std::min(boxes, 3)) << where;
    }
  }
}

// Rows a long history keeps: one row in and one out parses one row, the rest are the
// same storage as before; a style left on by a dropped row is re-parsed where it matters.
TEST(ParsedRowCacheTest, KeepsRowsAndReparsesWhereTheCarriedStyleChanged) {
  const AnsiParser parser(kRowCacheFg, kRowCacheBg);
  struct Case {
    const char* name;
    QStringList before;
    QStringList after;
    qsizetype parsed;
  };
  QStringList log;
  for (int i = 0; i < 200; ++i) log.append(QStringLiteral("\x1b[36minfo\x1b[0m row %1").arg(i));
  const Case cases[] = {
      {"one in, one out", log.mid(0, 100), log.mid(1, 100), 1},
      {"appended only", log.mid(0, 100), log.mid(0, 103), 3},
      {"same rows", log.mid(0, 100), log.mid(0, 100), 0},
      {"top row left red on", QStringList{"\x1b[31mred", "a", "b", "\x1b[0mc", "d"},
       QStringList{"a", "b", "\x1b[0mc", "d"}, 3},
      {"an edit in the middle", log.mid(0, 10), [&] {
         QStringList rows = log.mid(0, 10);
         rows[5] = QStringLiteral("changed");
         return rows;
       }(), 1},
      {"blank rows at the top", QStringList{"", "", "a", "b"}, QStringList{"", "a", "b", "c"}, 1},
      {"an edit that leaves bold on", QStringList{"a", "b", "c", "\x1b[0md"},
       QStringList{"a", "\x1b[1mb", "c", "\x1b[0md"}, 3},
  };
  for (const Case& c : cases) {
    ParsedRowCache cache;
    ASSERT_TRUE(cache.update(parser, c.before.join(QLatin1Char('\n'))));
    const QList<ParsedLine> old = cache.rows();
    const QString text = c.after.join(QLatin1Char('\n'));
    ASSERT_TRUE(cache.update(parser, text));
    expectSameRows(cache.rows(), parser.parseLines(text), c.name);
    EXPECT_EQ(cache.lastWork().parsedRows, c.parsed) << c.name;
    // A kept row is the old row's storage, not a parse of it.
    const std::vector<qsizetype>& parsed = cache.parsedPositions();
    for (qsizetype r = 0; r < cache.rows().size(); ++r) {
      if (std::binary_search(parsed.begin(), parsed.end(), r)) continue;
      const qsizetype from = r + cache.lastWork().droppedRows;
      EXPECT_TRUE(cache.rows().at(r).plainText().isSharedWith(old.at(from).plainText()) ||
                  cache.rows().at(r).plainText().isEmpty())
          << c.name << " row " << r;
    }
  }
}

}  // namespace
}  // namespace wendrake
