// The pane-surface chrome over a container: the column chips follow the stored
// value, the switcher follows the chosen profile, and the masonry stream's history,
// Top count, fallback marker and explanation.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/components/pane_surface/masonry_settings_sheet.h"
#include "app/components/pane_surface/masonry_stream_view.h"
#include "app/components/pane_surface/pane_surface_profile_switcher.h"
#include "app/providers/masonry_settings_provider.h"
#include "app/providers/pane_surface_profile_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/workspace_provider.h"
#include "app/screens/workspace/pile_fanout_sheet.h"
#include "runtime/async/microtask.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Covers relative time labels first, then drives the settings sheet, the profile switcher and the
// masonry stream as real widgets over one provider container. Input arrives as clicks, direct
// calls on the stream or writes through providers, and the checks read both the widget and the
// provider state. The fixture backs the container with in-memory storage and fake secure storage.
// Asynchronous writes are started, waited for and then settled before a widget is inspected.
TEST(RelativeTimeLabelTest, WholeUnitsTruncated) {
  const LocalMicros now = LocalMicros::fromMillis(1'800'000'000'000);
  struct Row {
    qint64 agoSeconds;
    const char* label;
  };
  // Each unit is cut down, not rounded: 59 minutes 59 seconds is "59m ago", and 23 hours 59
  // minutes is still "23h ago". The -30 row lies in the future and reads "just now" instead of a
  // negative age.
  for (const Row row : {Row{-30, "just now"}, Row{0, "just now"}, Row{59, "just now"}, Row{60, "1m ago"},
                        Row{59 * 60 + 59, "59m ago"}, Row{3600, "1h ago"}, Row{23 * 3600 + 59 * 60, "23h ago"},
                        Row{24 * 3600, "1d ago"}, Row{10 * 86400 + 5, "10d ago"}}) {
    EXPECT_EQ(relativeTimeLabel(now.plusMicros(-row.agoSeconds * 1'000'000), now), QString::fromLatin1(row.label))
        << row.agoSeconds;
  }
}

// Owns the storage, container and harness for one test. The container holds raw pointers to prefs
// and secure, so both must outlive it; the member order keeps that true on destruction as well.
class SurfaceChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideWithValue(preferenceStoreProvider, prefs.get()),
        overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure))});
    harness = std::make_unique<testing::WidgetHarness>(*container, QSize(1200, 800));
  }
  // Widgets go first, while the providers they use still exist. Deferred deletions and queued
  // microtasks are then flushed, so that work left by the widgets runs before the container is
  // destroyed.
  void TearDown() override {
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runPendingMicrotasks();
    container.reset();
  }
  // Moves the fake clock 100 ms in five steps of 20 and settles the harness after each, so work
  // started by one step can finish in a later one.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      clock.advance(Millis(20));
      harness->settle();
    }
  }
  // Adds a pane to the workspace and keeps settling until the operation reports done. A failed
  // ASSERT here leaves this helper but not the calling test, so callers still check the resulting
  // counts.
  void push(const QString& pane) {
    auto done = testing::start(container->read(workspaceProvider)
                                   .pushPane(DeviceClass::desktop, {"c1", "main", 0, pane}, 6));
    ASSERT_TRUE(testing::waitFor([&] {
      settle();
      return *done;
    }));
  }

  FakeClock clock;
  FakeSecureStore secure;
  std::unique_ptr<PreferenceStore> prefs;
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<testing::WidgetHarness> harness;
};

TEST_F(SurfaceChromeTest, ColumnChipsFollowTheStoredValue) {
  auto* sheet = harness->mount(new MasonrySettingsSheet);
  settle();
  EXPECT_EQ(sheet->selectedChip(), 0);  // Auto
  ASSERT_TRUE(harness->click(QStringLiteral("masonry-columns-3")));
  settle();
  EXPECT_EQ(container->state(masonrySettingsProvider).columns, 3);
  // The chip index is a position in the row, not the column count: three columns is index 2, since
  // Auto takes index 0.
  EXPECT_EQ(sheet->selectedChip(), 2);
  // Set elsewhere to a count without a chip: none is selected.
  auto five = testing::start(container->read(masonrySettingsProvider).setColumns(5));
  // The write goes straight to the provider, so the sheet can learn of it only by following the
  // stored value.
  ASSERT_TRUE(testing::waitFor([&] { return *five; }));
  settle();
  EXPECT_EQ(sheet->selectedChip(), -1);
}

TEST_F(SurfaceChromeTest, SwitcherFollowsAndChangesTheChosenProfile) {
  auto* switcher = harness->mount(new PaneSurfaceProfileSwitcher);
  settle();
  ASSERT_TRUE(switcher->isVisible());
  // With nothing stored yet, the switcher shows the default profile.
  EXPECT_EQ(switcher->selectedId(), QStringLiteral("sticky-workspace"));
  ASSERT_TRUE(harness->click(QStringLiteral("profile-masonry-stream")));
  settle();
  EXPECT_EQ(container->state(paneSurfaceProfileProvider), QStringLiteral("masonry-stream"));
  EXPECT_EQ(switcher->selectedId(), QStringLiteral("masonry-stream"));
}

TEST_F(SurfaceChromeTest, StreamHistoryTopCountAndExplanation) {
  // The stream's profile is selected, and the write awaited, before the view is mounted.
  auto select = testing::start(container->read(paneSurfaceProfileProvider).select(QStringLiteral("masonry-stream")));
  ASSERT_TRUE(testing::waitFor([&] { return *select; }));
  auto* stream = harness->mount(new MasonryStreamView);
  settle();
  EXPECT_EQ(stream->cardCount(), 0);
  EXPECT_NE(harness->find<QWidget>(QStringLiteral("masonry-empty")), nullptr);
  EXPECT_EQ(stream->chrome().total, 0);
  push("%1");
  push("%2");
  settle();
  ASSERT_EQ(stream->cardCount(), 2);
  // No column count is stored, so the 1200 wide harness falls in the automatic range that starts
  // at 1100.
  EXPECT_EQ(stream->columnCount(), 4);

  // One focus: Back has nowhere to go.
  const WorkspacePaneKey first{"c1", "main", 0, "%1"};
  stream->focusPane(first);
  EXPECT_FALSE(stream->chrome().canBack);
  // Back at the start of the history must change neither the focus nor the cursor, which stays at
  // 0.
  stream->back();
  EXPECT_EQ(stream->focused(), std::optional<WorkspacePaneKey>(first));
  EXPECT_EQ(stream->history().cursor, 0);
  const WorkspacePaneKey second{"c1", "main", 0, "%2"};
  stream->focusPane(second);
  EXPECT_TRUE(stream->chrome().canBack);
  // Going back keeps the second entry, which is why Forward becomes available.
  stream->back();
  EXPECT_EQ(stream->focused(), std::optional<WorkspacePaneKey>(first));
  EXPECT_TRUE(stream->chrome().canForward);

  // Two panes arrive while a card is focused: "2 new" on Top, gone after Top.
  push("%3");
  push("%4");
  settle();
  EXPECT_TRUE(stream->chrome().showTop);
  EXPECT_EQ(stream->chrome().newCount, 2);
  // Top both hides its own button and resets the count of new panes.
  stream->top();
  EXPECT_FALSE(stream->chrome().showTop);
  EXPECT_EQ(stream->chrome().newCount, 0);
  EXPECT_FALSE(stream->chrome().fallback);
  harness->renderToPng(QStringLiteral("masonry-stream-view"));

  const QStringList why = stream->explanationFor(first);
  ASSERT_GE(why.size(), 2);
  EXPECT_TRUE(why.first().startsWith(QStringLiteral("Why \""))) << why.first().toStdString();
  EXPECT_TRUE(why.first().endsWith(QStringLiteral("\"?")));
  for (qsizetype i = 2; i < why.size(); ++i) {
    EXPECT_TRUE(why[i].startsWith(QStringLiteral("• ")) && why[i].contains(QStringLiteral("  (")))
        << why[i].toStdString();
  }
}

}  // namespace
}  // namespace wendrake
