/*
 * Drives the per-pane command history through its asynchronous interface and reads back what it
 * lists and stores. The fixture keeps one in-memory preference store, and its helpers build a
 * fresh history object on it for a call, so what carries over between calls goes through the
 * store. A call returns a task, which the helpers start, push to its end by flushing the fake
 * clock, and then check for completion.
 */
#include <gtest/gtest.h>

#include "app/services/terminal/terminal_command_history.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

class TerminalCommandHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  }

  template <class T>
  T run(QCoro::Task<T> task) {
    // The flush has to come between start and the read: a task that still waits for the clock has
    // put nothing into the optional yet.
    auto out = testing::start(std::move(task));
    clock_.flush();
    EXPECT_TRUE(out->has_value());
    return std::move(**out);
  }
  void run(QCoro::Task<void> task) {
    auto done = testing::start(std::move(task));
    clock_.flush();
    EXPECT_TRUE(*done);
  }
  void add(const QString& command, const QString& pane) { run(TerminalCommandHistory(*prefs_).add(command, pane)); }
  QStringList commands(std::vector<TerminalHistoryEntry> entries) {
    QStringList out;
    // The form is command@pane, so an entry without a pane key shows up as "top@".
    for (const auto& e : entries) out.append(e.command + u'@' + e.paneKey);
    return out;
  }
  QStringList all() { return commands(run(TerminalCommandHistory(*prefs_).all())); }
  QStringList forPane(const QString& pane) { return commands(run(TerminalCommandHistory(*prefs_).forPane(pane))); }
  // Writes raw text under the history key, going around add, so that the reading side can be given
  // malformed data.
  void store(const char* text) { (void)prefs_->setString(QString::fromLatin1(kTerminalCommandHistoryKey), text); }

  FakeClock clock_;
  std::unique_ptr<PreferenceStore> prefs_;
};

TEST_F(TerminalCommandHistoryTest, KeepsOneEntryPerCommandAndPaneNewestFirst) {
  add(QStringLiteral("ls"), QStringLiteral("A"));
  clock_.advance(1s);
  add(QStringLiteral("make"), QStringLiteral("A"));
  // Repeating ls in pane A moves its entry to the front instead of adding a second one.
  add(QStringLiteral("ls"), QStringLiteral("A"));
  add(QStringLiteral("ls"), QStringLiteral("B"));
  add(QStringLiteral("   "), QStringLiteral("B"));
  add(QStringLiteral("  git status \n"), QStringLiteral("B"));
  // Across panes a command is listed once, with its newest pane: ls@B hides ls@A. The blank
  // command left no entry, and git status lost its surrounding spaces and newline.
  EXPECT_EQ(all(), (QStringList{"git status@B", "ls@B", "make@A"}));
  EXPECT_EQ(forPane(QStringLiteral("A")), (QStringList{"ls@A", "make@A"}));
  EXPECT_TRUE(forPane(QStringLiteral("C")).isEmpty());
  const auto stored = json::parse(prefs_->getString(QString::fromLatin1(kTerminalCommandHistoryKey))->toUtf8());
  ASSERT_TRUE(stored && stored->is_array());
  // Storage is keyed by command and pane, so ls counts twice here (A and B) although all() showed
  // three rows.
  EXPECT_EQ(stored->size(), 4u);
  EXPECT_EQ((*stored)[0]["ts"], clock_.wallMillis());
}

TEST_F(TerminalCommandHistoryTest, KeepsTheNewest200) {
  // 201 distinct commands overflow the limit by one, so cmd 0 drops out and cmd 1 becomes the
  // oldest.
  for (int i = 0; i < 201; ++i) add(QStringLiteral("cmd %1").arg(i), QStringLiteral("A"));
  const auto entries = run(TerminalCommandHistory(*prefs_).all());
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front().command, QStringLiteral("cmd 200"));
  EXPECT_EQ(entries.back().command, QStringLiteral("cmd 1"));
}

TEST_F(TerminalCommandHistoryTest, ReadsLenientlyAndSkipsBadEntries) {
  // Text that is no JSON array reads as an empty history. Inside an array a bad element is skipped
  // alone: a non-string command, a bare string, or a ts that is text or as large as 1e300. A
  // missing field is tolerated, which is why {"paneKey":"B"} gives "@B".
  struct Case {
    const char* stored;
    QStringList expected;
  } cases[] = {
      {"not json", {}},
      {R"({"command":"ls"})", {}},
      {R"([{"command":5,"paneKey":"A"},{"command":"ls","paneKey":"A","ts":1.5},"x",{"paneKey":"B"}])",
       {"ls@A", "@B"}},
      {R"([{"command":"ls","ts":"yesterday"},{"command":"pwd","ts":1e300},{"command":"top"}])", {"top@"}},
  };
  for (const auto& c : cases) {
    store(c.stored);
    EXPECT_EQ(all(), c.expected) << c.stored;
  }
  store(R"([{"command":5},{"command":"ls","paneKey":"A","ts":7}])");
  add(QStringLiteral("make"), QStringLiteral("A"));
  EXPECT_EQ(all(), (QStringList{"make@A", "ls@A"}));
}

TEST_F(TerminalCommandHistoryTest, OverlappingAddsFromSeparateInstancesKeepBoth) {
  // Both adds start before the flush, and both temporaries are gone by then, so what is left of
  // add cannot lean on its history object. If each add wrote back a list read before the other's
  // write, one command would be lost.
  auto first = testing::start(TerminalCommandHistory(*prefs_).add(QStringLiteral("one"), QStringLiteral("A")));
  auto second = testing::start(TerminalCommandHistory(*prefs_).add(QStringLiteral("two"), QStringLiteral("A")));
  clock_.flush();
  EXPECT_TRUE(*first && *second);
  EXPECT_EQ(all(), (QStringList{"two@A", "one@A"}));
  run(TerminalCommandHistory(*prefs_).clear());
  // Clearing removes the key itself rather than storing an empty list.
  EXPECT_FALSE(prefs_->contains(QString::fromLatin1(kTerminalCommandHistoryKey)));
  EXPECT_TRUE(all().isEmpty());
}

}  // namespace
}  // namespace wendrake
