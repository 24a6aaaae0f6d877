// The client's cache of applied screens: memory bound and eviction (with the file),
// the debounced write and its size cap, reading stored entries back, the replay rule
// and what an attach shows and sends from the cache.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_client_impl.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Runs a real client's screen cache on fake time, with its files in a folder of the test's own.
// apply() puts a screen into memory at once and only schedules its file, so a test has to advance
// the clock by the 1000 ms debounce before it looks for that screen on disk. Memory is checked
// through cachedState() and cachedKeys(), the disk through store().
class DaemonScreenCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::freshFolder("screen-cache") + "/terminal-cache";
    client = std::make_unique<DaemonClient>();
    client->setConnectionId(QStringLiteral("c1"));
    // Set before any screen is applied, so that the files a test writes land in `folder`, where a
    // second client can open them too.
    cache().setStore(std::make_unique<DaemonScreenCacheStore>(folder));
  }

  DaemonClientImpl& impl() { return DaemonClientImpl::of(*client); }
  DaemonScreenCache& cache() { return impl().screenCache; }

  // The journal end and the hash are derived from `seq`, so a reader can tell which screen came
  // back: seq 9 gives journal end 90 and hash "h9".
  static TerminalContent screen(const QString& pane, qint64 seq, QString text = QStringLiteral("$ ls"),
                                int width = 80, int height = 24) {
    TerminalContentFields f;
    f.connectionId = QStringLiteral("c1");
    f.content = std::move(text);
    f.paneWidth = width;
    f.paneHeight = height;
    f.cursorX = 4;
    f.cursorY = 2;
    f.alternateOn = true;
    f.paneId = pane;
    f.terminalStreamEpoch = QStringLiteral("e7");
    f.terminalSeq = seq;
    f.journalEnd = seq * 10;
    f.contentHash = QStringLiteral("h%1").arg(seq);
    return TerminalContent(std::move(f));
  }

  // What the terminal-state handlers do with an applied screen.
  void apply(const TerminalContent& content) {
    // Stamped with the fake clock's time, which lets a test age the entry by advancing the clock.
    const auto state = DaemonCachedTerminalState::of(content, clock.wallMillis());
    cache().cacheTerminalState(DaemonScreenCache::cacheKey("c1", *content.paneId()), state);
    cache().schedulePersist("c1", *content.paneId(), state);
  }

  // Declared before the client, so it is built first and destroyed after it.
  FakeClock clock;
  QString folder;
  std::unique_ptr<DaemonClient> client;
};

TEST_F(DaemonScreenCacheTest, SeventeenPanesEvictTheFirstFromMemoryAndDisk) {
  for (int i = 1; i <= 16; ++i) {
    // arg() replaces the "%1" inside "%%1" and leaves the first percent sign, so i = 3 gives the
    // pane id "%3".
    apply(screen(QStringLiteral("%%1").arg(i), i));
    // A full debounce after each pane, so its file is written before the next pane is applied.
    clock.advance(Millis(1000));
  }
  EXPECT_EQ(cache().store().fileNames().size(), 16);
  const QFileInfo file(folder + "/" + DaemonScreenCacheStore::fileNameForCacheKey("c1::%1") + ".json");
  ASSERT_TRUE(file.exists());
  // The mask drops Qt's separate owner bits (0xF000) and keeps those of user, group and others.
  // Equality therefore also proves that group and others have no access.
  EXPECT_EQ(file.permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);

  // The 17th pane pushes out the first, its file too; the 2nd, touched again, survives the 18th.
  apply(screen("%17", 17));
  // The clock has not moved since the 17th screen was applied: eviction takes the memory entry and
  // the file at once, without waiting for a debounce.
  EXPECT_FALSE(cache().cachedState("c1::%1").has_value());
  EXPECT_FALSE(cache().store().load("c1::%1").has_value());
  // Applying %2 again makes it the newest entry, which leaves %3 as the oldest when %18 arrives.
  apply(screen("%2", 20));
  apply(screen("%18", 18));
  EXPECT_TRUE(cache().cachedState("c1::%2").has_value());
  EXPECT_FALSE(cache().cachedState("c1::%3").has_value());
  EXPECT_EQ(cache().cachedKeys().size(), 16);
  EXPECT_EQ(cache().cachedKeys().back(), "c1::%18");
  // A write still pending for an evicted pane would bring its file back.
  EXPECT_FALSE(cache().hasPendingPersist("c1::%3"));
  clock.advance(Millis(1000));
  // The evictions of %1 and %3 left 14 of the 16 files. The pending writes now add %17 and %18 and
  // replace the file of %2.
  EXPECT_EQ(cache().store().fileNames().size(), 16);
  EXPECT_EQ((*cache().store().load("c1::%2"))["seq"], 20);
}

// Each new screen of a pane restarts its 1000 ms wait. The writes here are due at 1000 ms,
// replaced at 600 ms by one due at 1600 ms.
TEST_F(DaemonScreenCacheTest, WritesAreDebouncedAndAHugeScreenStaysInMemoryOnly) {
  apply(screen("%1", 1));
  clock.advance(Millis(600));
  apply(screen("%1", 2));
  // Now at 1200 ms, past the first due time but 400 ms short of the second.
  clock.advance(Millis(600));
  EXPECT_FALSE(cache().store().load("c1::%1").has_value());  // the first write was replaced
  clock.advance(Millis(400));
  ASSERT_TRUE(cache().store().load("c1::%1").has_value());
  EXPECT_EQ((*cache().store().load("c1::%1"))["seq"], 2);

  // 800000 bytes: kept for patches, never written; the older file stays.
  apply(screen("%1", 3, QString(800000, QLatin1Char('x'))));
  // The whole debounce passes, so an unchanged file means the write was refused and not merely
  // still waiting.
  clock.advance(Millis(1000));
  EXPECT_EQ(cache().cachedState("c1::%1")->seq, 3);
  EXPECT_EQ((*cache().store().load("c1::%1"))["seq"], 2);
  // Exactly at the cap is still written (the rule is "exceeds").
  apply(screen("%1", 4, QString(786432, QLatin1Char('y'))));
  clock.advance(Millis(1000));
  // The cap measures the screen's text alone. The JSON around it makes the file larger than 786432
  // bytes, and it is written all the same.
  EXPECT_EQ((*cache().store().load("c1::%1"))["seq"], 4);

  // Disposal drops the pending write.
  apply(screen("%1", 5));
  // The client object lives on after dispose(), so its store can still be read below.
  client->dispose();
  clock.advance(Millis(1000));
  EXPECT_EQ((*cache().store().load("c1::%1"))["seq"], 4);
}

TEST_F(DaemonScreenCacheTest, StoredEntriesReadBackAndBadOnesCountAsAbsent) {
  apply(screen("%1", 9));
  clock.advance(Millis(1000));
  const Json stored = *cache().store().load("c1::%1");
  std::vector<std::string> keys;
  for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
  // Compares the order as well as the names, so adding, removing or moving a stored key fails
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "seq", "journal_end", "stream_epoch", "cached_at_ms",
                                            "pane_width", "pane_height", "cursor_x", "cursor_y", "cursor_visible",
                                            "alternate_on", "mouse_reporting_on", "pane_id", "scrollback_mode",
                                            "rows_from_bottom", "history_size", "slice_start_line",
                                            "slice_end_line", "content_hash"}));

  // A new client (no memory) reads the file and keeps it in memory.
  DaemonClient other;
  // This client has applied nothing, so whatever it returns for the pane must come from the shared
  // folder.
  DaemonScreenCache& fresh = DaemonClientImpl::of(other).screenCache;
  fresh.setStore(std::make_unique<DaemonScreenCacheStore>(folder));
  const auto loaded = fresh.loadCachedState("c1", "%1");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->seq, 9);
  EXPECT_EQ(loaded->journalEnd, 90);
  EXPECT_EQ(loaded->streamEpoch, "e7");
  EXPECT_EQ(loaded->content.content(), "$ ls");
  EXPECT_EQ(loaded->content.cursorX(), 4);
  EXPECT_TRUE(loaded->content.alternateOn());
  EXPECT_EQ(loaded->content.contentHash(), "h9");
  EXPECT_EQ(loaded->content.paneId(), "%1");
  // The load also filled the memory under the same cache key.
  EXPECT_TRUE(fresh.cachedState("c1::%1").has_value());

  struct Case {
    const char* name;
    Json entry;
    bool present;
  };
  // Pane id, content and a sequence above 0 are required. A fractional sequence is cut, not
  // rounded: 3.9 reads as 3.
  const std::vector<Case> cases = {
      {"seq 0", Json{{"pane_id", "%2"}, {"content", "a"}, {"seq", 0}}, false},
      {"no content", Json{{"pane_id", "%2"}, {"seq", 3}}, false},
      {"pane not text", Json{{"pane_id", 2}, {"content", "a"}, {"seq", 3}}, false},
      {"float seq, defaults", Json{{"pane_id", "%2"}, {"content", "a"}, {"seq", 3.9}}, true},
  };
  for (const Case& c : cases) {
    // The connection id is passed in because the stored entry has no key for it.
    const auto read = DaemonCachedTerminalState::fromJson(c.entry, "c1");
    EXPECT_EQ(read.has_value(), c.present) << c.name;
    // Only the last case gets here. Its missing keys fall back to 80x24, a visible cursor and
    // "auto" mode, while a missing epoch stays absent instead of becoming an empty string.
    if (read) {
      EXPECT_EQ(read->seq, 3);
      EXPECT_EQ(read->content.paneWidth(), 80);
      EXPECT_EQ(read->content.paneHeight(), 24);
      EXPECT_TRUE(read->content.cursorVisible());
      EXPECT_EQ(read->content.scrollbackMode(), "auto");
      EXPECT_FALSE(read->content.terminalStreamEpoch().has_value());
    }
  }
}

// toJsonText() builds the text without going through toJson(), or may do so one day, so both must
// agree byte for byte on escapes, multi-byte text and a surrogate without its partner.
TEST_F(DaemonScreenCacheTest, TheWrittenTextIsTheJsonDumpAndFilesOfEitherWriterLoadAlike) {
  struct Case {
    const char* name;
    QString text;
    QString epoch;
    bool cursorVisible;
  };
  QString big;
  while (big.size() < 700000) big += QStringLiteral("\x1b[32muser@box\x1b[0m:~$ echo \"\\\" \t") + QChar(0x2502) + u'\n';
  const std::vector<Case> cases = {
      {"empty", QString(), QString(), true},
      {"escapes", QStringLiteral("\x1b[1m\"a\"\\b\r\n\x01\x7f"), QStringLiteral("e\"1"), false},
      {"wide and emoji", QString::fromUtf8("\xe4\xb8\xad \xf0\x9f\x98\x80 caf\xc3\xa9"), QStringLiteral("e2"), true},
      {"lone half", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), QString(), true},
      {"big screen", big, QStringLiteral("e3"), true},
  };
  int pane = 0;
  for (const Case& c : cases) {
    ++pane;
    TerminalContent content = screen(QStringLiteral("%%1").arg(pane), 40 + pane, c.text, 200, 60);
    content = content.copyWith({.cursorVisible = c.cursorVisible});
    DaemonCachedTerminalState state = DaemonCachedTerminalState::of(content, 1700000000123);
    // Set on the state itself, since the helper always gives "e7" and a positive journal end. The
    // negative number checks that the sign survives.
    state.streamEpoch = c.epoch;
    state.journalEnd = -5;
    const QByteArray text = state.toJsonText();
    EXPECT_EQ(text.toStdString(), state.toJson().dump()) << c.name;

    // The new writer's file and one written from the Json value (as files on disk
    // before it were) load as the same state, which writes the same text again.
    DaemonScreenCacheStore& store = cache().store();
    const QString key = DaemonScreenCache::cacheKey("c1", *content.paneId());
    ASSERT_TRUE(store.saveText(key, text).ok()) << c.name;
    // Parsed before the next save, which overwrites the same key's file.
    const auto fromNew = DaemonCachedTerminalState::fromJson(*store.load(key), "c1");
    ASSERT_TRUE(store.save(key, state.toJson()).ok()) << c.name;
    const auto fromOld = DaemonCachedTerminalState::fromJson(*store.load(key), "c1");
    ASSERT_TRUE(fromNew && fromOld) << c.name;
    EXPECT_EQ(fromOld->toJsonText(), fromNew->toJsonText()) << c.name;
    // A full round trip: what was loaded writes exactly the text that was saved, so nothing is
    // lost or reformatted.
    EXPECT_EQ(fromNew->toJsonText(), text) << c.name;
    EXPECT_EQ(fromNew->cachedAtMs, 1700000000123);
    EXPECT_EQ(fromNew->journalEnd, -5);
    EXPECT_EQ(fromNew->content.cursorVisible(), c.cursorVisible);
  }
}

TEST_F(DaemonScreenCacheTest, ReplayRuleDecidesWhatAnAttachShows) {
  apply(screen("%1", 5));
  // Set directly, without a daemon: the attached pane selects the cached screen, and the
  // generation must reappear on the content shown.
  impl().attachedPaneId = QStringLiteral("%1");
  impl().attachGeneration = 3;
  struct Case {
    std::optional<int> cols;
    std::optional<int> rows;
    bool shown;
  };
  // The cached screen is 80x24. A viewport of 120 columns rejects it, 2 more rows are tolerated
  // and 4 more are not. An unknown viewport or a tiny 20x3 one does not hold it back.
  const std::vector<Case> cases = {
      {120, 24, false}, {80, 26, true}, {80, 28, false}, {std::nullopt, std::nullopt, true}, {20, 3, true}};
  for (const Case& c : cases) {
    impl().viewportCols = c.cols;
    impl().viewportRows = c.rows;
    const auto shown = client->cachedExpectedContent();
    EXPECT_EQ(shown.has_value(), c.shown) << c.cols.value_or(-1) << "x" << c.rows.value_or(-1);
    if (shown) {
      EXPECT_TRUE(shown->fromCache());
      EXPECT_EQ(shown->attachGeneration(), 3);
    }
  }
}

TEST_F(DaemonScreenCacheTest, PrepareAttachShowsAnOldFittingScreenAndGivesItsResumeState) {
  // Declared before the subscription, whose callback writes to it by reference, so it is destroyed
  // later.
  std::vector<TerminalContent> published;
  Subscription screens = client->outputStream().listen([&](const TerminalContent& c) { published.push_back(c); });
  apply(screen("%1", 6));
  clock.advance(Millis(120000));  // two minutes old: still shown, only its age is reported
  impl().viewportCols = 80;
  impl().viewportRows = 24;
  auto resume = testing::start(cache().prepareAttach("c1", "%1"));
  ASSERT_TRUE(testing::waitFor([&] { return resume->has_value(); }));
  // The outer optional says that the call has finished, the inner one whether there is a state to
  // resume from.
  ASSERT_TRUE(resume->value().has_value());
  EXPECT_EQ(resume->value()->seq, 6);
  EXPECT_EQ(resume->value()->streamEpoch, "e7");
  EXPECT_EQ(resume->value()->contentHash, "h6");
  EXPECT_EQ(resume->value()->journalEnd, 60);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(published[0].fromCache());
  // The entry counts as stale by its age and was published nevertheless.
  EXPECT_FALSE(cache().cachedState("c1::%1")->isFreshForDisplay(clock.wallMillis()));

  // Too wide for the viewport: nothing is shown, the resume state is still sent.
  impl().viewportCols = 120;
  auto second = testing::start(cache().prepareAttach("c1", "%1"));
  ASSERT_TRUE(testing::waitFor([&] { return second->has_value(); }));
  EXPECT_TRUE(second->value().has_value());
  // Still the one screen from the first attach.
  EXPECT_EQ(published.size(), 1u);

  // Nothing was ever applied for %9, so the call finishes without a resume state.
  auto none = testing::start(cache().prepareAttach("c1", "%9"));
  ASSERT_TRUE(testing::waitFor([&] { return none->has_value(); }));
  EXPECT_FALSE(none->value().has_value());

  // An account change empties the memory; the files stay for the purge.
  client->forgetAccountData();
  EXPECT_TRUE(cache().cachedKeys().isEmpty());
}

}  // namespace
}  // namespace wendrake
