// Screen-state frames from the test daemon: base matching, normalisation, the
// attach confirmation, "RenderAck" throttling and the debounced file persist.

#include <map>
#include <random>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/app/services/daemon/daemon_link_fixture.h"

namespace wendrake::testing {
namespace {

using peers::TestDaemon;
using peers::TestPaneScreen;

QString rowsText(int n, const QString& prefix = QStringLiteral("r")) {
  QStringList rows;
  for (int i = 0; i < n; ++i) rows << prefix + QString::number(i);
  return rows.join(u'\n');
}

class DaemonTerminalFramesTest : public DaemonLinkFixture {
 protected:
  void SetUp() override {
    DaemonLinkFixture::SetUp();
    ASSERT_TRUE(cacheDir.isValid());
    impl().screenCache.setStore(std::make_unique<DaemonScreenCacheStore>(cacheDir.path()));
    subs.push_back(client->outputStream().listen([this](const TerminalContent& c) { screens.push_back(c); }));
    subs.push_back(client->attachConfirmationStream().listen(
        [this](const DaemonAttachConfirmation& c) { confirmations.push_back(c); }));
  }

  // Connected and attached to %1, the first Attach received.
  void attached() {
    ASSERT_TRUE(connected());
    client->attach(QStringLiteral("%1"), QStringLiteral("main"), 0);
    ASSERT_TRUE(received(QStringLiteral("Attach"), 1));
  }
  bool screensReach(std::size_t n) {
    return waitFor([&] { return screens.size() >= n; });
  }
  // Sends a frame and waits until the daemon has seen the client's answer to it, or,
  // for a frame that changes nothing visible, until loopback settles.
  void push(const Json& frame) {
    daemon.send(frame);
    settle();
  }
  QString lastText() const { return screens.empty() ? QString() : screens.back().content(); }
  std::optional<DaemonCachedTerminalState> cached(const QString& pane = QStringLiteral("%1")) {
    return impl().screenCache.cachedState(DaemonScreenCache::cacheKey(QStringLiteral("c1"), pane));
  }

  QTemporaryDir cacheDir;
  std::vector<TerminalContent> screens;
  std::vector<DaemonAttachConfirmation> confirmations;
};

TEST(DaemonTerminalFrameRules, Utf8LengthsMatchTheEncodedTextAcrossBlockEdges) {
  // The count skips ASCII runs in blocks; a multi-byte unit anywhere in a block, or
  // a surrogate pair split over two blocks, must still count like the encoder.
  const QString ascii(40, QLatin1Char('a'));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
  const QStringList cases = {
      QString(),
      ascii,
      ascii.left(31) + QString::fromUtf8("\xC3\xA9"),
      ascii.left(31) + emoji + ascii,
      ascii.left(5) + QString::fromUtf8("\xE2\x94\x80") + ascii + QString::fromUtf8("\xE6\xBC\xA2"),
      QString(70, QChar(0x2500)),
      emoji.repeated(20),
  };
  for (const QString& text : cases) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(daemonUtf8Length(text), text.toUtf8().size());
  }
}

TEST(DaemonTerminalFrameRules, BaseMatchingComparesSeqEpochAndHashInOrder) {
  DaemonCachedTerminalState state;
  TerminalContentFields fields;
  fields.contentHash = QStringLiteral("h1");
  state.content = TerminalContent(fields);
  state.seq = 10;
  state.streamEpoch = QStringLiteral("E1");
  DaemonCachedTerminalState unhashed = state;
  unhashed.content = TerminalContent();
  DaemonCachedTerminalState epochless = state;
  epochless.streamEpoch.clear();
  DaemonCachedTerminalState bare;  // sequence 0, no epoch, no hash

  struct Case {
    const char* name;
    const DaemonCachedTerminalState* cached;
    qint64 baseSeq;
    QString epoch;
    QString hash;
    bool match;
  };
  const std::vector<Case> cases = {
      {"no cached state", nullptr, 10, "E1", "", false},
      {"other base seq", &state, 9, "E1", "h1", false},
      {"other epoch", &state, 10, "E2", "h1", false},
      {"frame without epoch", &state, 10, "", "h1", true},
      {"cache without epoch", &epochless, 10, "E2", "h1", true},
      {"empty base hash", &state, 10, "E1", "", true},
      {"other hash", &state, 10, "E1", "h2", false},
      {"same hash", &state, 10, "E1", "h1", true},
      // A base hash that the cache cannot confirm is a gap.
      {"cache without hash", &unhashed, 10, "E1", "h2", false},
      {"no epochs at sequence 0, cache without hash", &bare, 0, "", "h0", false},
      {"cache without epoch or hash, frame names one", &bare, 0, "E2", "h0", false},
      {"cache without hash, no base hash named", &unhashed, 10, "E1", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaemonTerminalFrames::hasMatchingTerminalBase(c.cached, c.baseSeq, c.epoch, c.hash), c.match) << c.name;
  }
}

TEST(DaemonTerminalFrameRules, CheckpointsKeepTheViewportRowsInAutoModeOnly) {
  const QString thirty = rowsText(30);
  struct Case {
    const char* name;
    QString text;
    qint64 height;
    ScrollbackMode mode;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"auto keeps the last 24", thirty, 24, ScrollbackMode::automatic, thirty.section(u'\n', 6)},
      {"daemon keeps all", thirty, 24, ScrollbackMode::daemon, thirty},
      {"virtualized keeps all", thirty, 24, ScrollbackMode::virtualized, thirty},
      {"trailing breaks go", "a\nb\n\n\n", 24, ScrollbackMode::automatic, "a\nb"},
      {"trailing breaks stay in daemon mode", "a\nb\n\n\n", 24, ScrollbackMode::daemon, "a\nb\n\n\n"},
      {"height 0 leaves it", "a\nb\n", 0, ScrollbackMode::automatic, "a\nb\n"},
      {"only breaks give empty", "\n\n", 24, ScrollbackMode::automatic, ""},
      {"exactly the height", "a\nb", 2, ScrollbackMode::automatic, "a\nb"},
      {"one over", "a\nb\nc\n", 2, ScrollbackMode::automatic, "b\nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaemonTerminalFrames::normalizeVisibleContent(c.text, c.height, c.mode), c.expected) << c.name;
  }
}

TEST(DaemonTerminalFrameRules, RowDeltasShiftOnlyWhenNumberedBeyondTheViewport) {
  using Rows = QList<TerminalRowDelta>;
  const Rows beyond = {{30, "a"}, {31, "b"}, {32, "c"}, {33, "d"}};
  struct Case {
    const char* name;
    Rows deltas;
    int cachedRows;
    qint64 cursor;
    qint64 height;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"rows 30-33, cursor 23 of 24", beyond, 24, 23, 24, {20, 21, 22, 23}},
      {"cursor 10 keeps the top rows that fit", beyond, 24, 10, 24, {7, 8, 9, 10}},
      {"inside the viewport", {{3, "x"}, {5, "y"}}, 24, 23, 24, {3, 5}},
      {"a taller cached screen", beyond, 30, 23, 24, {30, 31, 32, 33}},
      {"cursor outside", beyond, 24, 24, 24, {30, 31, 32, 33}},
      {"negative cursor", beyond, 24, -1, 24, {30, 31, 32, 33}},
      {"height 0", beyond, 24, 23, 0, {30, 31, 32, 33}},
      {"highest below the cursor", {{24, "x"}}, 24, 23, 24, {23}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (const TerminalRowDelta& d : DaemonTerminalFrames::normalizeDeltaRowsForViewport(c.deltas, c.cachedRows,
                                                                                          c.cursor, c.height)) {
      got.push_back(d.y);
    }
    EXPECT_EQ(got, c.rows) << c.name;
  }
  EXPECT_EQ(DaemonTerminalFrames::applyRowDeltas("a\nb", {{5, "f"}, {-1, "x"}}), "a\nb\n\n\n\nf");
  EXPECT_EQ(DaemonTerminalFrames::applyRowDeltas("", {{0, "x"}, {0, "y"}}), "y");
  // A row far beyond any screen is skipped instead of padding millions of rows.
  EXPECT_EQ(DaemonTerminalFrames::applyRowDeltas("a", {{100000000, "x"}}), "a");
  // A pane that got shorter: the cached rows below its new height go.
  EXPECT_EQ(DaemonTerminalFrames::keepPaneRows("n0\nn1\nn2\no3\no4\no5", 6, 3, ScrollbackMode::automatic), "n0\nn1\nn2");
  EXPECT_EQ(DaemonTerminalFrames::keepPaneRows("n0\nn1\nn2\no3", 4, 3, ScrollbackMode::daemon), "n0\nn1\nn2\no3");
  EXPECT_EQ(DaemonTerminalFrames::keepPaneRows("a\nb", 2, 3, ScrollbackMode::automatic), "a\nb");
  EXPECT_EQ(DaemonTerminalFrames::keepPaneRows("a\nb\nc", 3, 0, ScrollbackMode::automatic), "a\nb\nc");
  EXPECT_EQ(DaemonTerminalFrames::epShort(std::nullopt), "-");
  EXPECT_EQ(DaemonTerminalFrames::epShort(QString("abc")), "abc");
  EXPECT_EQ(DaemonTerminalFrames::epShort(QString("epoch-123456")), "123456");
}

// The rules as first written, one row at a time: the one-pass forms must agree.
QString rowByRowVisibleContent(const QString& text, qint64 paneHeight) {
  if (paneHeight < 1) return text;
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u'\n') --end;
  if (end == 0) return QString();
  qsizetype start = end;
  qint64 breaks = 0;
  while (start > 0) {
    if (text.at(start - 1) == u'\n' && ++breaks == paneHeight) break;
    --start;
  }
  return text.mid(start, end - start);
}

QString rowByRowDeltas(const QString& text, const QList<TerminalRowDelta>& deltas) {
  QStringList rows = text.isEmpty() ? QStringList{} : text.split(u'\n');
  for (const TerminalRowDelta& delta : deltas) {
    if (delta.y < 0 || delta.y > 65535) continue;
    while (rows.size() <= delta.y) rows.append(QString());
    rows[delta.y] = delta.text;
  }
  return rows.join(u'\n');
}

TEST(DaemonTerminalFrameRules, OnePassRowRulesAgreeWithRowByRowOnes) {
  // Texts with break runs on every offset of an eight-unit block, leading, trailing
  // and doubled breaks, and rows of every length up to past a block.
  std::vector<QString> texts = {QString(), QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("\n\na\n"),
                                QStringLiteral("a\n\nb\n"), rowsText(30), rowsText(61) + QStringLiteral("\n\n")};
  for (int width = 0; width < 19; ++width) {
    QString text;
    for (int y = 0; y < 13; ++y) text += QString((width + y) % 19, QLatin1Char('x')) + u'\n';
    texts.push_back(text);
    texts.push_back(QString(width, QLatin1Char('\n')) + text.left(text.size() - width));
  }
  for (const QString& text : texts) {
    for (const qint64 height : {1, 2, 5, 12, 13, 14, 24, 60, 1000}) {
      EXPECT_EQ(DaemonTerminalFrames::normalizeVisibleContent(text, height, ScrollbackMode::automatic),
                rowByRowVisibleContent(text, height))
          << text.toStdString() << " at height " << height;
      EXPECT_EQ(DaemonTerminalFrames::normalizeVisibleContent(text, height, ScrollbackMode::automatic,
                                                              text.count(u'\n')),
                rowByRowVisibleContent(text, height))
          << text.toStdString() << " at height " << height << ", breaks known";
    }
    using Rows = QList<TerminalRowDelta>;
    const Rows patches[] = {
        {},
        {{0, "top"}},
        {{2, "two"}, {1, "one"}, {2, "later two"}},
        {{12, "twelve"}, {13, "thirteen"}, {40, "forty"}, {-3, "never"}},
        {{70000, "too far"}, {5, ""}, {5, "five"}, {64, "past"}, {62, "before"}},
        {{29, "last"}, {30, "next"}, {31, "after"}},
        // Rows nearer the end than the start are found from the end.
        {{11, "eleven"}, {12, "twelve"}},
        {{60, "sixty"}, {58, "fifty-eight"}, {61, "sixty-one"}, {1, "one"}, {59, "fifty-nine"}},
    };
    for (const Rows& patch : patches) {
      EXPECT_EQ(DaemonTerminalFrames::applyRowDeltas(text, patch), rowByRowDeltas(text, patch)) << text.toStdString();
    }
  }
}

TEST_F(DaemonTerminalFramesTest, PatchesApplyOnlyOntoTheirExactBase) {
  attached();
  push(TestDaemon::checkpoint({.text = "one\ntwo", .seq = 10, .epoch = "E1"}));
  ASSERT_TRUE(screensReach(1));
  EXPECT_EQ(lastText(), "one\ntwo");
  EXPECT_EQ(confirmations.size(), 1u);

  // Same base seq, another epoch: rejected, and one snapshot asked for.
  push(TestDaemon::rowsPatch({.text = {}, .seq = 11, .epoch = "E2"}, 10, {{0, "changed"}}));
  ASSERT_TRUE(received(QStringLiteral("Attach"), 2));
  EXPECT_TRUE(loggedStart("Terminal note gap pane=%1 kind=rows have_seq=10 need_base=10"));
  EXPECT_TRUE(loggedStart("Requesting snapshot pane=%1 reason=terminal_note_gap base=10 cached=10"));
  // A second gap right after is throttled.
  push(TestDaemon::rowsPatch({.text = {}, .seq = 12, .epoch = "E2"}, 11, {{0, "again"}}));
  EXPECT_EQ(sent(QStringLiteral("Attach")).size(), 2u);
  EXPECT_EQ(screens.size(), 1u);
  EXPECT_EQ(cached()->seq, 10);

  // The answer confirms the snapshot's attach once, solicited: the quiet poll stays.
  impl().quietPollIntervalMs = 4000;
  push(TestDaemon::checkpoint({.text = "a\nb", .seq = 12, .epoch = "E2", .hash = "h12"}));
  ASSERT_TRUE(screensReach(2));
  EXPECT_EQ(confirmations.size(), 2u);
  EXPECT_EQ(impl().quietPollIntervalMs, 4000);
  EXPECT_EQ(screens.back().terminalSeq(), 12);
  EXPECT_EQ(screens.back().terminalStreamEpoch(), QString("E2"));

  // A base hash that differs from the cached one is a gap too.
  push(TestDaemon::rowsPatch({.text = {}, .seq = 13, .epoch = "E2"}, 12, {{0, "x"}}, "other"));
  EXPECT_EQ(screens.size(), 2u);

  // The matching patch writes row 5 onto 2 rows: 6 rows, no new confirmation, and an
  // unsolicited change resets the quiet poll.
  push(TestDaemon::rowsPatch({.text = {}, .seq = 13, .epoch = "E2", .hash = "h13"}, 12, {{5, "five"}}, "h12"));
  ASSERT_TRUE(screensReach(3));
  EXPECT_EQ(lastText(), "a\nb\n\n\n\nfive");
  EXPECT_EQ(confirmations.size(), 2u);
  EXPECT_EQ(impl().quietPollIntervalMs, 1500);

  // Append adds its suffix; meta keeps the text and carries the new cursor and seq.
  push(TestDaemon::appendPatch({.text = {}, .seq = 14, .epoch = "E2"}, 13, "!"));
  ASSERT_TRUE(screensReach(4));
  EXPECT_EQ(lastText(), "a\nb\n\n\n\nfive!");
  Json meta = TestDaemon::appendPatch({.text = {}, .seq = 15, .epoch = "E2", .cursorX = 7, .cursorY = 3}, 14, "");
  meta["patch_kind"] = "meta";
  push(meta);
  ASSERT_TRUE(screensReach(5));
  EXPECT_EQ(lastText(), "a\nb\n\n\n\nfive!");
  EXPECT_EQ(screens.back().cursorX(), 7);
  EXPECT_EQ(screens.back().terminalSeq(), 15);
  EXPECT_FALSE(usage.back().contentFrame);
  EXPECT_TRUE(usage.back().metaFrame);
}

TEST_F(DaemonTerminalFramesTest, AnAttachAfterAnAppliedCheckpointResumesFromIt) {
  attached();
  EXPECT_EQ(sent(QStringLiteral("Attach"))[0].map["resume_seq"], 0) << "nothing cached yet";
  push(TestDaemon::checkpoint({.text = "one\ntwo", .seq = 12, .epoch = "E7", .hash = "h12", .journalEnd = 345}));
  ASSERT_TRUE(screensReach(1));

  // Attaching again, now with the pane's screen cached: the four resume fields
  // carry the applied frame, in the Attach's own field order.
  client->attach(QStringLiteral("%1"), QStringLiteral("main"), 0);
  ASSERT_TRUE(received(QStringLiteral("Attach"), 2));
  const Json again = sent(QStringLiteral("Attach"))[1].map;
  EXPECT_EQ(again["resume_seq"], 12);
  EXPECT_EQ(again["client_stream_epoch"], "E7");
  EXPECT_EQ(again["client_content_hash"], "h12");
  EXPECT_EQ(again["client_journal_end"], 345);
  EXPECT_NE(again.dump().find(R"("resume_seq":12,"client_stream_epoch":"E7","client_content_hash":"h12",)"
                              R"("client_journal_end":345,"viewport_id")"),
            std::string::npos)
      << again.dump();

  // Another pane has nothing cached and resumes from nothing.
  client->attach(QStringLiteral("%2"), QStringLiteral("main"), 0);
  ASSERT_TRUE(received(QStringLiteral("Attach"), 3));
  const Json other = sent(QStringLiteral("Attach"))[2].map;
  EXPECT_EQ(other["resume_seq"], 0);
  EXPECT_EQ(other["client_stream_epoch"], "");
  EXPECT_EQ(other["client_content_hash"], "");
  EXPECT_EQ(other["client_journal_end"], 0);
}

TEST_F(DaemonTerminalFramesTest, RowsNumberedBeyondTheViewportLandOnTheCursorRows) {
  attached();
  push(TestDaemon::checkpoint({.text = rowsText(24), .seq = 1}));
  ASSERT_TRUE(screensReach(1));
  push(TestDaemon::rowsPatch({.text = {}, .seq = 2, .cursorY = 23}, 1,
                             {{30, "\x1b[1mw\""}, {31, "x"}, {32, "y"}, {33, "z"}}));
  ASSERT_TRUE(screensReach(2));
  const QStringList rows = lastText().split(u'\n');
  ASSERT_EQ(rows.size(), 24);
  EXPECT_EQ(rows.mid(18), (QStringList{"r18", "r19", "\x1b[1mw\"", "x", "y", "z"}));
  // Usage counts the rows as their JSON list would be long, escapes included.
  const Json list = Json::array({Json{{"y", 30}, {"text", "\x1b[1mw\""}}, Json{{"y", 31}, {"text", "x"}},
                                 Json{{"y", 32}, {"text", "y"}}, Json{{"y", 33}, {"text", "z"}}});
  EXPECT_EQ(usage.back().contentBytes, qint64(list.dump().size()));
  EXPECT_EQ(usage.back().syncMode, "rows");
}

TEST_F(DaemonTerminalFramesTest, APatchOnAnUnconfirmableBaseAsksForASnapshot) {
  attached();
  // Sequence 0, no epoch on either side, and a screen without a hash: only the
  // base hash could tell, and the cache has none to compare.
  push(TestDaemon::checkpoint({.text = "old", .seq = 0, .epoch = ""}));
  ASSERT_TRUE(screensReach(1));
  push(TestDaemon::rowsPatch({.text = {}, .seq = 1, .epoch = "", .hash = "h1"}, 0, {{0, "new"}}, "h0"));
  ASSERT_TRUE(received(QStringLiteral("Attach"), 2));
  EXPECT_TRUE(loggedStart("Terminal note gap pane=%1 kind=rows have_seq=0 need_base=0 have_hash= need_hash=h0"));
  EXPECT_EQ(screens.size(), 1u);
  EXPECT_EQ(cached()->content.content(), "old");
}

TEST_F(DaemonTerminalFramesTest, ARowsPatchForAShorterPaneLeavesNoRowBelowIt) {
  attached();
  push(TestDaemon::checkpoint({.text = rowsText(6, "old"), .seq = 1, .hash = "h1", .height = 6}));
  ASSERT_TRUE(screensReach(1));
  push(TestDaemon::rowsPatch({.text = {}, .seq = 2, .hash = "h2", .height = 3, .cursorY = 2}, 1,
                             {{0, "new0"}, {1, "new1"}, {2, "new2"}}, "h1"));
  ASSERT_TRUE(screensReach(2));
  EXPECT_EQ(lastText(), "new0\nnew1\nnew2");
  EXPECT_EQ(screens.back().paneHeight(), 3);
}

// A seeded schedule of checkpoints, rows patches (the pane growing and shrinking
// among them), screens sent without a hash, and daemon restarts that reuse the
// client's sequence number for another screen. After every frame the cached screen
// is the daemon's screen for the hash it carries: a patch is never applied onto a
// base that was not confirmed, and no stale row survives a shorter pane.
TEST_F(DaemonTerminalFramesTest, TheCachedScreenIsAlwaysTheOneItsHashNames) {
  attached();
  const auto hashOf = [](const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
  };
  for (quint32 seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    const QString epoch = seed % 2 ? QString() : QStringLiteral("E1");
    std::map<QString, QString> textOfHash;
    QStringList base;  // the daemon's last screen: the base of its next patch
    QString baseHash;
    qint64 seq = 100 * seed;
    const auto screenOf = [&](int height) {
      QStringList rows;
      for (int y = 0; y < height; ++y) rows << QStringLiteral("r%1-%2").arg(y).arg(random() % 3);
      return rows;
    };
    for (int step = 0; step < 30; ++step) {
      const std::size_t framesBefore = usage.size();
      const int op = step == 0 ? 0 : int(random() % 6);
      const int height = 2 + int(random() % 5);
      if (op == 0 || op == 1) {
        // A checkpoint, one in two without a hash.
        base = screenOf(height);
        baseHash = op == 0 ? hashOf(base.join(u'\n')) : QString();
        if (!baseHash.isEmpty()) textOfHash[baseHash] = base.join(u'\n');
        daemon.send(TestDaemon::checkpoint(
            {.text = base.join(u'\n'), .seq = ++seq, .epoch = epoch, .hash = baseHash, .height = height}));
      } else if (op == 2) {
        // The daemon restarted: the client's sequence number now names another screen.
        base = screenOf(height);
        baseHash = hashOf(base.join(u'\n'));
        textOfHash[baseHash] = base.join(u'\n');
        seq = cached() ? cached()->seq : seq;
        continue;
      } else {
        // Rows patch: the rows that differ from the base, at a height that may change.
        const QStringList next = screenOf(height);
        std::vector<peers::TestRowDelta> rows;
        for (int y = 0; y < next.size(); ++y) {
          if (y >= base.size() || base[y] != next[y]) rows.push_back({y, next[y]});
        }
        const QString nextHash = hashOf(next.join(u'\n'));
        textOfHash[nextHash] = next.join(u'\n');
        daemon.send(TestDaemon::rowsPatch(
            {.text = {}, .seq = seq + 1, .epoch = epoch, .hash = nextHash, .height = height, .cursorY = height - 1},
            seq, rows, baseHash.isEmpty() ? hashOf(base.join(u'\n')) : baseHash));
        ++seq;
        base = next;
        baseHash = nextHash;
      }
      ASSERT_TRUE(waitFor([&] { return usage.size() > framesBefore; })) << "seed " << seed << " step " << step;
      const auto held = cached();
      ASSERT_TRUE(held.has_value());
      const QString claimed = held->content.contentHash();
      if (claimed.isEmpty()) continue;
      ASSERT_EQ(held->content.content(), textOfHash[claimed]) << "seed " << seed << " step " << step << " op " << op;
    }
  }
}

TEST_F(DaemonTerminalFramesTest, UsageCountsEveryEscapeOfTheRowsAcrossBlockEdges) {
  attached();
  push(TestDaemon::checkpoint({.text = rowsText(4), .seq = 1}));
  ASSERT_TRUE(screensReach(1));
  // Escapes are counted a block at a time: every kind at every offset of a block,
  // next to multi-byte units, and rows long enough to fold the block sums.
  QString everyAscii;
  for (char16_t u = 0; u < 0x80; ++u) everyAscii += QChar(u);
  const QString mixed = QString::fromUtf8("\x1b[1m\"\\\b\f\n\r\t\v\x01\x1f\x7f\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  std::vector<QString> texts = {everyAscii, QString(40000, QChar(0x1b)), QString(33000, QLatin1Char('"')) + u'\t'};
  for (int offset = 0; offset < 18; ++offset) {
    texts.push_back(QString(offset, QLatin1Char('a')) + mixed + QString(20 - offset, QLatin1Char('b')));
  }
  for (const QString& text : texts) {
    // Onto no known base: counted, then refused.
    push(TestDaemon::rowsPatch({.text = {}, .seq = 50}, 99, {{0, text}, {7, QStringLiteral("ok")}}));
    const Json list = Json::array({Json{{"y", 0}, {"text", text.toStdString()}}, Json{{"y", 7}, {"text", "ok"}}});
    EXPECT_EQ(usage.back().contentBytes, qint64(list.dump().size())) << text.left(40).toStdString();
  }
  // A checkpoint counts its text's UTF-8 bytes in the same pass that finds its rows:
  // multi-byte units and breaks on both sides of 64-unit blocks.
  const QString wide = QString::fromUtf8("\xE2\x94\x80\xF0\x9F\x98\x80");
  for (const int lead : {0, 1, 61, 63, 64, 127}) {
    QString screen = QString(lead, QLatin1Char('x'));
    for (int y = 0; y < 30; ++y) screen += (y % 3 == 0 ? wide : QStringLiteral("row")) + QString::number(y) + u'\n';
    push(TestDaemon::checkpoint({.text = screen, .seq = 60 + lead, .height = 24}));
    EXPECT_EQ(usage.back().contentBytes, qint64(screen.toUtf8().size())) << lead;
    EXPECT_EQ(usage.back().kind, "daemon_checkpoint");
    EXPECT_EQ(lastText(), rowByRowVisibleContent(screen, 24)) << lead;
  }
}

TEST_F(DaemonTerminalFramesTest, FramesOfOtherPanesAreDroppedAndUnstampedOnesBelongToTheAttachedPane) {
  attached();
  Json unstamped = TestDaemon::checkpoint({.text = "plain", .seq = 3});
  unstamped.erase("pane_id");
  push(unstamped);
  ASSERT_TRUE(screensReach(1));
  EXPECT_EQ(screens.back().paneId(), QString("%1"));

  push(TestDaemon::checkpoint({.paneId = "%9", .text = "other", .seq = 4}));
  EXPECT_EQ(screens.size(), 1u);
  EXPECT_TRUE(usage.back().dropped);
  EXPECT_EQ(usage.back().kind, "daemon_checkpoint");
  // %9 stamped the connection: an unstamped frame is now someone else's.
  push(unstamped);
  EXPECT_EQ(screens.size(), 1u);

  push(TestDaemon::journal("%1", "bytes", 5, "e1"));
  EXPECT_EQ(screens.size(), 1u);
  EXPECT_EQ(usage.back().kind, "daemon_journal");
  EXPECT_EQ(usage.back().contentBytes, 5);
  EXPECT_FALSE(usage.back().dropped);
}

TEST_F(DaemonTerminalFramesTest, RenderAcksFollowAppliedFramesAtMostEvery250Ms) {
  attached();
  push(TestDaemon::checkpoint({.text = "a", .seq = 1, .hash = "h1", .journalEnd = 77}));
  ASSERT_TRUE(received(QStringLiteral("RenderAck"), 1));
  clock.advance(Millis(100));
  push(TestDaemon::checkpoint({.text = "b", .seq = 2}));
  clock.advance(Millis(200));
  push(TestDaemon::checkpoint({.text = "c", .seq = 3}));
  ASSERT_TRUE(received(QStringLiteral("RenderAck"), 2));
  clock.advance(Millis(300));
  push(TestDaemon::checkpoint({.text = "d", .seq = 0}));  // never acknowledged
  push(TestDaemon::rowsPatch({.text = {}, .seq = 9}, 7, {{0, "gap"}}));  // rejected
  settle();
  const auto acks = daemon.renderAcks();
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].map.dump(), Json({{"type", "RenderAck"},
                                      {"pane", "%1"},
                                      {"viewport_id", impl().viewportId.toStdString()},
                                      {"stream_epoch", "e1"},
                                      {"seq", 1},
                                      {"content_hash", "h1"},
                                      {"journal_end", 77}})
                                     .dump());
  EXPECT_EQ(acks[1].map["seq"], 3);
}

TEST_F(DaemonTerminalFramesTest, ABurstIsPersistedOnceASecondAfterItsLastFrameInAPrivateFile) {
  attached();
  for (int i = 1; i <= 10; ++i) {
    push(TestDaemon::checkpoint({.text = "screen " + QString::number(i), .seq = i}));
    if (i < 10) clock.advance(Millis(200));
  }
  ASSERT_TRUE(screensReach(10));
  const QString key = DaemonScreenCache::cacheKey("c1", "%1");
  const QStringList none;
  clock.advance(Millis(999));
  EXPECT_EQ(impl().screenCache.store().fileNames(), none);
  clock.advance(Millis(1));
  ASSERT_EQ(impl().screenCache.store().fileNames().size(), 1);
  const std::optional<Json> saved = impl().screenCache.store().load(key);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ((*saved)["content"], "screen 10");
  EXPECT_EQ((*saved)["seq"], 10);
  EXPECT_EQ(saved->size(), 19u);
  const QString file = QDir(cacheDir.path()).filePath(impl().screenCache.store().fileNames().front());
  // Mode 0600: the user's bits only.
  EXPECT_EQ(QFile::permissions(file) & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);

  // A screen too large to persist stays in memory only; the stored entry stays.
  const QString huge(int(DaemonScreenCacheStore::kMaxContentBytes) + 1, u'x');
  push(TestDaemon::checkpoint({.text = huge, .seq = 11, .height = 1}));
  ASSERT_TRUE(waitFor([&] { return cached() && cached()->seq == 11; }));
  clock.advance(Millis(1500));
  EXPECT_EQ((*impl().screenCache.store().load(key))["seq"], 10);

  // Disposal drops a pending write.
  push(TestDaemon::checkpoint({.text = "late", .seq = 12}));
  ASSERT_TRUE(waitFor([&] { return cached()->seq == 12; }));
  client->dispose();
  clock.advance(Millis(2000));
  EXPECT_EQ((*impl().screenCache.store().load(key))["seq"], 10);
}

// What the daemon is asked for after typed keys: a key whose echo comes with the
// pane's own frames costs no fresh screen (each one a capture at the daemon); a key
// that no frame follows gets one 60 ms after it, or after its write when the daemon
// writes it later.
class DaemonEchoRequestsTest : public DaemonTerminalFramesTest {
 protected:
  // key: typed and written at once; slowKey: written 100 ms later; lostKey: never
  // acknowledged; acked: the slow key's acknowledgement has come in.
  enum class Op { key, slowKey, lostKey, acked, echo, ask, wait };
  struct Step {
    Op op;
    int ms = 0;
  };

  void SetUp() override {
    DaemonTerminalFramesTest::SetUp();
    daemon.setInputAcks(peers::DaemonInputAckScript{});
    attached();
    echo();
  }
  // Types a key the daemon acknowledges as `script` says, once it has the input.
  void type(std::optional<peers::DaemonInputAckScript> script) {
    const std::size_t inputs = sent(QStringLiteral("Input")).size();
    daemon.setInputAcks(script);
    client->sendInput(QStringLiteral("x"), QString(), std::nullopt, false);
    ASSERT_TRUE(received(QStringLiteral("Input"), inputs + 1));
    daemon.setInputAcks(peers::DaemonInputAckScript{});
  }
  // The pane's screen moves on (the echo, or any other output), and the daemon's
  // frame has been applied.
  void echo() {
    const std::size_t before = usage.size();
    daemon.send(TestDaemon::checkpoint({.text = QStringLiteral("$ ") + QString(int(++seq_), u'x'), .seq = seq_}));
    ASSERT_TRUE(waitFor([&] { return usage.size() > before; }));
    // The quiet poll (a fresh screen for a silent pane) stays out of these counts.
    impl().lastStateAppliedMs = 0;
  }
  // Fake time passes; the daemon's answers to the pings it brings are read.
  void wait(int ms) {
    clock.advance(Millis(ms));
    ASSERT_TRUE(waitFor([&] { return impl().lastPongSeq >= impl().lastPingSeq; }));
  }
  void run(const Step& step) {
    switch (step.op) {
      case Op::key: {
        const std::size_t before = acks.size();
        type(peers::DaemonInputAckScript{});
        ASSERT_TRUE(waitFor([&] { return acks.size() > before; }));
        break;
      }
      case Op::slowKey:
        type(peers::DaemonInputAckScript{.delay = Millis(100)});
        slowSeq_ = impl().input.lastSeq();
        break;
      case Op::lostKey: type(std::nullopt); break;
      case Op::acked: ASSERT_TRUE(waitFor([&] { return !impl().input.pending().count(slowSeq_); })); break;
      case Op::echo: echo(); break;
      // What the commit path asks once the daemon has written the text.
      case Op::ask: client->requestSnapshot(QStringLiteral("input-delivered")); break;
      case Op::wait: wait(step.ms); break;
    }
  }
  // Fresh screens asked for so far; each request starts a new attach serial.
  qint64 requests() const { return client->attachRequestSerial(); }

  qint64 seq_ = 0;
  qint64 slowSeq_ = 0;
};

TEST_F(DaemonEchoRequestsTest, OnlyAKeyWithoutAnEchoCostsAFreshScreen) {
  using enum Op;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    qint64 fresh;
  };
  const std::vector<Case> cases = {
      {"an ask before any key", {{ask}}, 1},
      {"echoed at once", {{key}, {echo}, {wait, 60}}, 0},
      {"no echo", {{key}, {wait, 59}, {wait, 1}}, 1},
      {"the commit's ask while the check waits, then the echo", {{key}, {ask}, {echo}, {wait, 60}}, 0},
      {"the commit's ask after the echo", {{key}, {echo}, {ask}, {wait, 60}}, 0},
      {"the commit's ask and no echo", {{key}, {ask}, {wait, 60}}, 1},
      {"a burst, each key echoed", {{key}, {echo}, {wait, 20}, {key}, {echo}, {wait, 20}, {key}, {echo}, {wait, 60}},
       0},
      {"a burst echoed at its end", {{key}, {wait, 20}, {key}, {wait, 20}, {key}, {echo}, {wait, 60}}, 0},
      {"only the first key of two echoed", {{key}, {echo}, {wait, 20}, {key}, {wait, 60}}, 1},
      {"an echo later than the check", {{key}, {wait, 70}, {echo}, {ask}}, 1},
      {"written after the check, echoed meanwhile", {{slowKey}, {wait, 60}, {echo}, {wait, 40}, {acked}, {wait, 60}},
       0},
      {"written after the check, no echo", {{slowKey}, {wait, 100}, {acked}, {wait, 59}, {wait, 1}}, 1},
      {"never written: asked when the ack wait ends", {{lostKey}, {wait, 1000}, {wait, 999}, {wait, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 before = requests();
    const std::size_t attachesBefore = sent(QStringLiteral("Attach")).size();
    for (const Step& step : c.steps) run(step);
    EXPECT_EQ(requests() - before, c.fresh);
    // The daemon saw as many: one "Attach" per fresh screen, nothing else.
    if (c.fresh > 0) {
      ASSERT_TRUE(received(QStringLiteral("Attach"), attachesBefore + std::size_t(c.fresh)));
    }
    settle();
    EXPECT_EQ(sent(QStringLiteral("Attach")).size(), attachesBefore + std::size_t(c.fresh));
    // The answer confirms the request; nothing is left waiting for the next case.
    run({Op::echo});
    run({Op::wait, 100});
  }
}

// Random typing (each key written at once), echoes, the commit's asks and pauses
// against a model of the rule: a key's check 60 ms after it asks unless a frame came
// after the key or a newer key's check is still to come; an ask asks unless a check is
// waiting or a frame came after the newest key; a request is coalesced while an
// unconfirmed one is under 1.2 s old. After each step the requests sent equal the
// model's, and a key whose echo never comes is never left without a fresh screen.
TEST_F(DaemonEchoRequestsTest, RandomTypingMatchesTheEchoRule) {
  // The client keeps its marks from one seed to the next, and so does the model.
  bool frameSinceNewestKey = false;
  bool anyKey = false;
  for (quint32 seed = 1; seed <= 16; ++seed) {
    std::mt19937 random(seed);
    qint64 now = 0;
    std::vector<qint64> checks;  // due times of the waiting checks, in order
    std::optional<qint64> unconfirmedSince;
    qint64 expected = requests();
    const auto ask = [&] {
      if (unconfirmedSince && now - *unconfirmedSince < 1200) return;
      ++expected;
      unconfirmedSince = now;
    };
    const auto fire = [&](qint64 until) {
      while (!checks.empty() && checks.front() <= until) {
        now = checks.front();
        checks.erase(checks.begin());
        if (checks.empty() && !frameSinceNewestKey) ask();
      }
      now = until;
    };
    for (int step = 0; step < 60; ++step) {
      const int pick = int(random() % 10);
      Step s{Op::wait, 0};
      if (pick < 4) {
        s.op = Op::key;
        checks.push_back(now + 60);
        frameSinceNewestKey = false;
        anyKey = true;
      } else if (pick < 6) {
        s.op = Op::echo;
        frameSinceNewestKey = true;
        unconfirmedSince.reset();
      } else if (pick < 7) {
        s.op = Op::ask;
        if (checks.empty() && !(anyKey && frameSinceNewestKey)) ask();
      } else {
        s.ms = int(random() % 90);
        fire(now + s.ms);
      }
      run(s);
      ASSERT_EQ(requests(), expected) << "seed " << seed << " step " << step;
    }
    // Quiet at the end: every check has fired; a key left without a frame got a request.
    fire(now + 100);
    run({Op::wait, 100});
    ASSERT_EQ(requests(), expected) << "seed " << seed << " at the end";
    if (anyKey && !frameSinceNewestKey) {
      EXPECT_TRUE(unconfirmedSince.has_value()) << "seed " << seed << ": the last key's echo was never asked for";
    }
    echo();
    frameSinceNewestKey = true;
    wait(100);
  }
}

}  // namespace
}  // namespace wendrake::testing
