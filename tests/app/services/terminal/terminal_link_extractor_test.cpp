/*
 * Runs terminal rows through link extraction, reads link lists that went through the daemon's
 * framing, and times a cache of path lookups on a fake clock. The extraction tests feed rows
 * straight to static calls and compare targets, row positions and segment counts. The wire test
 * pushes JSON through a frame and back before parsing it. The cache is reached through a shared
 * instance, so its test keeps its two halves apart by connection key and counts how often the
 * lookup coroutine starts.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_link_extractor.h"
#include "runtime/clock/fake_clock.h"
#include "tests/peers/test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Extractor = TerminalLinkExtractor;

QStringList rowsOf(std::initializer_list<const char*> rows) {
  QStringList out;
  for (const char* r : rows) out << QString::fromUtf8(r);
  return out;
}

TEST(TerminalLinkExtractorTest, FindsAndJoinsLinks) {
  struct Case {
    QStringList rows;
    QString target;  // the first candidate's; empty: none expected
    int segments;
  };
  // Joining depends on what the next row holds. "th/rest" alone on its row continues the URL into
  // ".../long/path/rest", but "th/rest and more words" does not, so that URL stays at
  // ".../long/pa". A path ending in "/" picks up "main.rs" from behind a frame character, while
  // "/usr/local" followed by "bin" stays as it is.
  const Case cases[] = {
      {rowsOf({"see https://example.com/a, then"}), "https://example.com/a", 1},
      {rowsOf({"x http://. y"}), "", 0},
      {rowsOf({"open https://example.com/very/long/pa", "th/rest"}), "https://example.com/very/long/path/rest", 2},
      {rowsOf({"open https://example.com/very/long/pa", "th/rest and more words"}), "https://example.com/very/long/pa", 1},
      {rowsOf({"edit /home/user/project/src/", "│ main.rs"}), "/home/user/project/src/main.rs", 2},
      {rowsOf({"cd /usr/local", "bin"}), "/usr/local", 1},
      {rowsOf({"file://localhost/tmp/a%20b.txt"}), "/tmp/a b.txt", 1},
      {rowsOf({"file://other/tmp/a.txt"}), "", 0},
      {rowsOf({"/dev/ttys001"}), "", 0},
      {rowsOf({"/dev/null //comment /dev/tty1 file:///dev/null"}), "", 0},
  };
  for (const auto& c : cases) {
    const auto found = Extractor::extractFromLines(c.rows);
    const std::string label = c.rows.join(u'|').toStdString();
    if (c.target.isEmpty()) {
      EXPECT_TRUE(found.isEmpty()) << label << " -> " << (found.isEmpty() ? "" : found[0].target.toStdString());
      continue;
    }
    // An assertion, not an expectation, because the lines below index found[0]. A failure here
    // ends the test, so later cases do not run.
    ASSERT_FALSE(found.isEmpty()) << label;
    EXPECT_EQ(found[0].target, c.target) << label;
    EXPECT_EQ(found[0].segments.size(), c.segments) << label;
  }
  const auto framed = Extractor::extractFromLines(rowsOf({"edit /home/user/project/src/", "│ main.rs"}));
  // Columns start at zero and the end is exclusive: the frame character and the space take columns
  // 0 and 1, and the seven characters of "main.rs" run from 2 to 9 on row 1.
  EXPECT_EQ(framed[0].segments[1], (TerminalLinkSegment{1, 2, 9}));
}

TEST(TerminalLinkExtractorTest, DedupesAndMatchesPerRow) {
  // The same URL on rows 1 and 2 yields one candidate, placed on the upper row.
  const auto twice = Extractor::extractFromLines(rowsOf({"a", "https://example.com/x is up", "https://example.com/x is up"}));
  ASSERT_EQ(twice.size(), 1) << twice.back().target.toStdString() << " " << twice.back().lineIndex();
  EXPECT_EQ(twice[0].lineIndex(), 1);

  // Both candidates begin at row 0, column 2. The URL must win although it comes second in the
  // list and ends sooner, at 6 against 8.
  const QList<TerminalLinkCandidate> sameStart = {{QStringLiteral("/p/x"), false, false, {{0, 2, 8}}},
                                                  {QStringLiteral("https://x.y"), true, false, {{0, 2, 6}}}};
  const auto matches = Extractor::matchesByLineFromCandidates(sameStart);
  ASSERT_EQ(matches.value(0).size(), 1);
  EXPECT_TRUE(matches.value(0)[0].isUrl);

  EXPECT_EQ(Extractor::pathLineNumber(QStringLiteral("src/app.rs:42:7")), 42);
  EXPECT_EQ(Extractor::pathLineNumber(QStringLiteral("src/app.rs:0")), std::nullopt);
  EXPECT_EQ(Extractor::pathLineNumber(QStringLiteral("src/app.rs")), std::nullopt);
  const auto shifted = Extractor::shiftCandidateLines(sameStart, 3);
  EXPECT_EQ(shifted[0].segments[0].lineIndex, 3);
  // Asking for row 4 of a one-row list gives an empty result instead of an index error.
  EXPECT_TRUE(Extractor::matchesForLine(rowsOf({"x"}), 4).isEmpty());
}

// A wire value as the daemon sends it: framed as MessagePack and read back, so the
// number kinds are what a real frame gives.
Json throughDaemonFrame(const char* linksJson) {
  Json map = Json::object();
  map["type"] = "TerminalCheckpoint";
  map["terminal_links"] = testing::parseJson(linksJson);
  return peers::TestDaemon::unframe(peers::TestDaemon::frame(map)).value()["terminal_links"];
}

TEST(TerminalLinkExtractorTest, ReadsWireLists) {
  // Two of the six items survive. The missing file, the javascript: URL, the item whose only
  // segment has a negative row and the bare string are skipped without failing the list. For the
  // directory, the trimmed resolved_path replaces the target, the start 2.9 becomes 2, and the
  // empty segment from 4 to 4 is dropped.
  const auto read = Extractor::candidatesFromWire(throughDaemonFrame(R"J([
      {"kind": "file", "exists": false, "target": "gone.txt", "segments": [{"line_index": 0, "start": 0, "end": 3}]},
      {"kind": "dir", "target": "src", "resolved_path": " /home/u/src ",
       "segments": [{"line_index": 1, "start": 2.9, "end": 5}, {"line_index": 1, "start": 4, "end": 4}]},
      {"kind": "url", "target": "javascript:alert(1)", "segments": [{"line_index": 0, "start": 0, "end": 5}]},
      {"kind": "url", "target": "HTTPS://ok.example", "segments": [{"line_index": 2, "start": 0, "end": 5}]},
      {"kind": "file", "target": "a.txt", "segments": [{"line_index": -1, "start": 0, "end": 5}]},
      "not an item"
  ])J"));
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read.value().has_value());
  const auto& list = *read.value();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0], (TerminalLinkCandidate{QStringLiteral("/home/u/src"), false, true, {{1, 2, 5}}}));
  EXPECT_EQ(list[1].target, QStringLiteral("HTTPS://ok.example"));
  EXPECT_TRUE(list[1].isUrl);

  // An object in place of a list is a success that holds no list, which callers can tell apart
  // from an error.
  EXPECT_FALSE(Extractor::candidatesFromWire(Json::object()).value().has_value());
  // A field of the wrong type, such as a numeric kind or a line_index sent as a string, fails the
  // whole list, unlike the items skipped above.
  EXPECT_FALSE(Extractor::candidatesFromWire(throughDaemonFrame(R"([{"kind": 3, "target": "x"}])")).ok());
  EXPECT_FALSE(Extractor::candidatesFromWire(
                   throughDaemonFrame(R"([{"target": "x", "segments": [{"line_index": "0", "start": 0, "end": 1}]}])"))
                   .ok());
}

TEST(PathExistenceCacheTest, SharesLookupsAndAgesEntries) {
  FakeClock clock;
  auto& cache = PathExistenceCache::instance();
  int lookups = 0;
  // Holds the lookup open so that the second resolve arrives while the first is still unanswered
  // and has to share it.
  Completer<std::optional<QString>> pending;
  auto slowLookup = [&]() -> QCoro::Task<std::optional<QString>> {
    ++lookups;
    co_return co_await pending.future();
  };
  auto first = cache.resolve(QStringLiteral("share"), QStringLiteral("/a"), slowLookup);
  auto second = cache.resolve(QStringLiteral("share"), QStringLiteral("/a"), slowLookup);
  pending.complete(QStringLiteral("/real/a"));
  clock.flush();
  EXPECT_EQ(lookups, 1);
  ASSERT_TRUE(first.isCompleted() && second.isCompleted());
  EXPECT_EQ(cache.peek(QStringLiteral("share"), QStringLiteral("/a")), QStringLiteral("/real/a"));

  auto answer = [&](std::optional<QString> v) {
    return [&lookups, v]() -> QCoro::Task<std::optional<QString>> {
      ++lookups;
      co_return v;
    };
  };
  lookups = 0;
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/missing"), answer(std::nullopt));
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/there"), answer(QStringLiteral("/there")));
  clock.flush();
  EXPECT_EQ(lookups, 2);
  // Both answers were stored at 0 ms. At 4,999 ms the missing path is still served from the cache;
  // at 5,000 ms it is looked up again while "/there" is not, hence 3. At 60,000 ms "/there" has
  // aged out too, which makes 4.
  clock.advance(Millis(4'999));
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/missing"), answer(std::nullopt));
  clock.flush();
  EXPECT_EQ(lookups, 2);
  clock.advance(Millis(1));
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/missing"), answer(std::nullopt));
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/there"), answer(QStringLiteral("/there")));
  clock.flush();
  EXPECT_EQ(lookups, 3);
  clock.advance(Millis(55'000));
  (void)cache.resolve(QStringLiteral("age"), QStringLiteral("/there"), answer(QStringLiteral("/there")));
  clock.flush();
  EXPECT_EQ(lookups, 4);
}

}  // namespace
}  // namespace wendrake
