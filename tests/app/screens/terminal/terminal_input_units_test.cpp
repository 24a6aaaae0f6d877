// The parts of the input sheet and the composer that need no pane: the occlusion,
// the composing-safe controller and the per-pane drafts in the preference store.
#include <gtest/gtest.h>

#include "app/models/composing_safe_text_editing_controller.h"
#include "app/providers/preferences_provider.h"
#include "app/screens/terminal/terminal_input_commit.h"
#include "app/screens/terminal/terminal_input_sheet.h"
#include "app/screens/terminal/terminal_screen.h"
#include "app/screens/terminal/terminal_screen_state.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

// Checks two results for the same inputs: the chrome occlusion, which depends on the sheet and the
// stage, and the target, which also takes the cursor into account.
TEST(InputSheetOcclusion, TheCursorRowStaysAboveTheSheetAndAHiddenCursorTakesTheWholeSheet) {
  struct Row {
    const char* name;
    InputSheetOcclusionInputs in;
    double chrome;
    double target;
  };
  // Sheet 300 on a stage 600; rows of 10 px, so cursor row y ends at (y + 1) * 10.
  const auto at = [](int cursorY, bool visible = true, double sheet = 300, bool open = true) {
    // With these defaults the sheet's top edge is at 600 - 300 = 300, so a cursor row ending at or
    // above 300 needs no shift.
    return InputSheetOcclusionInputs{.sheetOpen = open, .sheetHeight = sheet, .stageMaxHeight = 600,
                                     .cursorVisible = visible, .cursorY = cursorY, .paneHeight = 60,
                                     .lineHeight = 10};
  };
  // Row 39 ends at 40 * 10 = 400, which is 100 below the sheet's top edge. Row 500 clamps to row
  // 59 of the 60, ends at 600 and gives 300. A sheet of 800 is cut to the stage's 600, so its top
  // is at 0 and row 10, ending at 110, gives 110.
  const std::vector<Row> rows = {
      {"cursor bottom 250: visible above the sheet", at(24), 300, 0},
      {"cursor bottom 400: 100 under the sheet", at(39), 300, 100},
      {"cursor hidden: the whole sheet", at(39, false), 300, 300},
      {"cursor past the pane clamps to its last row", at(500), 300, 300},
      {"a sheet taller than the stage covers all of it", at(10, true, 800), 600, 110},
      {"sheet closed", at(59, true, 300, false), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(inputChromeOcclusion(row.in), row.chrome);
    EXPECT_DOUBLE_EQ(inputSheetOcclusionTarget(row.in), row.target);
  }
  // The same cursor gave 100 on a measured stage. With a height of 0 there is no sheet edge to
  // compare the row with, so the full 300 is used.
  InputSheetOcclusionInputs unmeasured = at(39);
  unmeasured.stageMaxHeight = 0;
  EXPECT_DOUBLE_EQ(inputSheetOcclusionTarget(unmeasured), 300) << "no stage height yet: the whole sheet";
}

// A composing range that belonged to a longer text could point past the end of a shorter one, so
// it is dropped when the text shrinks. An empty range is left as it is.
TEST(ComposingSafeTextEditingController, AShrinkingValueDropsItsStaleComposingRangeAndOthersKeepIt) {
  struct Row {
    const char* name;
    TextEditingValue next;
    bool keepsComposing;  // stored as given, composing range included
  };
  // The last two numbers are the composing range. The first row goes from 3 characters to 2 with
  // the range 0 to 2 and loses it; the last row shrinks as well, but its range 1 to 1 is empty and
  // stays.
  const std::vector<Row> rows = {
      {"shorter with a composing range", {"にほ", 2, 2, 0, 2}, false},
      {"same length", {"にほん", 3, 3, 0, 3}, true},
      {"longer", {"にほんご", 4, 4, 0, 4}, true},
      {"shorter, empty composing range", {"にほ", 2, 2, 1, 1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new controller per row means the new length is compared with the same 3 characters,
    // whatever the row before it stored.
    ComposingSafeTextEditingController c(QStringLiteral("にほん"));
    int heard = 0;
    Subscription sub = c.addListener([&] { ++heard; });
    c.setValue(row.next);
    EXPECT_EQ(c.text(), row.next.text);
    // A dropped range reads -1 at both ends.
    EXPECT_EQ(c.value().composingStart, row.keepsComposing ? row.next.composingStart : -1);
    EXPECT_EQ(c.value().composingEnd, row.keepsComposing ? row.next.composingEnd : -1);
    // Dropping the range is part of the same change, so listeners hear one notification and not a
    // second one for the correction.
    EXPECT_EQ(heard, 1);
  }
}

// Members are destroyed in reverse order: the container goes before the store whose raw pointer it
// holds, and the clock goes last.
class CommandDrafts : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs.get())});
  }
  // The container is released while the store it points to is still alive.
  void TearDown() override { container.reset(); }
  // A screen that is never shown: the drafts need only its container.
  std::unique_ptr<TerminalInputCommit> drafts(TerminalScreen& screen) {
    // The container is set before the commit object is built on this state. The result works on
    // the screen's state, so the screen has to outlive it.
    screen.state().container_ = container.get();
    return std::make_unique<TerminalInputCommit>(screen.state());
  }

  FakeClock clock;  // installed while it lives
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(CommandDrafts, TypingAndDeletingWithin400MsStoresNothingAndTwoPanesKeepTheirsAcrossARestart) {
  TerminalScreen first(TerminalScreenParams{.connectionId = QStringLiteral("c1")});
  auto a = drafts(first);
  QStringList changed;
  // The listener hears a change to the store under whatever key, so an empty list proves that no
  // draft was written.
  Subscription sub = prefs->changes().listen([&](const QString& key) { changed << key; });

  // The edits fall at 0, 150 and 300 ms, so the draft is empty again before 400 ms have passed
  // since the first one. The store held nothing for this key, and the second that follows must
  // bring no write.
  a->_saveCommandDraft(QStringLiteral("c1:main:%3"), QStringLiteral("l"));
  clock.advance(Millis(150));
  a->_saveCommandDraft(QStringLiteral("c1:main:%3"), QStringLiteral("ls"));
  clock.advance(Millis(150));
  a->_saveCommandDraft(QStringLiteral("c1:main:%3"), QString());
  clock.advance(Millis(1000));
  EXPECT_TRUE(changed.isEmpty()) << changed.join(',').toStdString();

  a->_saveCommandDraft(QStringLiteral("c1:main:%1"), QStringLiteral("make"));
  a->_saveCommandDraft(QStringLiteral("c1::%2"), QStringLiteral("git log"));
  // 399 ms leaves both drafts pending and the next millisecond writes them, which pins the delay
  // to exactly 400 ms.
  clock.advance(Millis(399));
  EXPECT_TRUE(changed.isEmpty()) << "written 400 ms after the last change";
  clock.advance(Millis(1));
  EXPECT_EQ(prefs->getString(QStringLiteral("command_drafts:c1:main:%1")), QStringLiteral("make"));
  EXPECT_EQ(prefs->getString(QStringLiteral("command_drafts:c1::%2")), QStringLiteral("git log"));
  // An empty draft is put into the store directly, past the commit object, so that loading has
  // such an entry to skip.
  ASSERT_TRUE(prefs->setString(QStringLiteral("command_drafts:c1::%4"), QString()).ok());
  // This change is still waiting for its timer when the flush runs. Without the flush the store
  // would keep "make" and the second screen would load that.
  a->_saveCommandDraft(QStringLiteral("c1:main:%1"), QStringLiteral("make -j2"));
  a->flushDraftWrites();  // the screen goes before the timer fires
  a.reset();

  // The second screen shares the store and has the same connection id, which stands in for a
  // restart. The loaded keys come back without the "command_drafts:" prefix.
  TerminalScreen second(TerminalScreenParams{.connectionId = QStringLiteral("c1")});
  auto b = drafts(second);
  b->_loadCommandDrafts();
  EXPECT_EQ(b->commandDrafts(), (std::map<QString, QString>{{"c1:main:%1", "make -j2"}, {"c1::%2", "git log"}}))
      << "an empty stored draft is not loaded";
}

}  // namespace
}  // namespace wendrake
