/*
 * Logs events through the process-wide ActivityLogService, puts the sheet in a widget harness, and
 * finds its chips, tiles, labels and buttons by object name. The fixture starts the log services
 * before it builds the harness, and drops the harness first at the end. Tests let the harness
 * settle, and flush the clock where needed, before they look at a result; a few checks look
 * earlier on purpose, to catch what the user would see in between. One test borrows the fixture
 * for the pointer witness and mounts no sheet.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/components/activity_log_sheet.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/services/activity/activity_log_service.h"
#include "app/theme/app_theme.h"
#include "app/services/diagnostics/pointer_activity.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/services/diagnostics/diagnostics_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

// The overrides given to the harness hold plain pointers to prefs_ and secure_, so both must
// outlive harness_. TearDown resets harness_ first, and the order in which the members are
// declared destroys them the same way round.
class ActivityLogSheetTest : public testing::DiagnosticsFixture {
 protected:
  void SetUp() override {
    DiagnosticsFixture::SetUp();
    // Both logs are single instances shared by the whole process, so they are initialised for each
    // test, before any widget exists that could ask for events.
    run(PhoneDiagnosticLog::instance().init());
    run(ActivityLogService::instance().init());
    prefs_ = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
    // The static_cast gives the override the interface's pointer type instead of FakeSecureStore*.
    // The height of 760 is the figure the opened sheet is later measured against.
    harness_ = std::make_unique<testing::WidgetHarness>(
        // A store of the test's own: the process-wide one must not be opened here.
        std::vector<Override>{overrideWithValue(preferenceStoreProvider, prefs_.get()),
                              overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure_)),
                              overrideWithValue(localeTargetsProvider,
                                                LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt})},
        QSize(420, 760));
  }
  void TearDown() override {
    harness_.reset();
    DiagnosticsFixture::TearDown();
  }

  // Leaves out files, app and briefing, so a test can log a files event to have one that the sheet
  // must hide.
  static ActivityQuery terminalQuery() {
    ActivityQuery q;
    q.sources = {ActivitySource::network, ActivitySource::hub,           ActivitySource::daemon,
                 ActivitySource::attach,  ActivitySource::terminalStream, ActivitySource::telemetry};
    q.limit = 800;
    return q;
  }
  // The message is the title plus a suffix, so a check on titles would notice the message shown in
  // its place. The flush comes before the return; a test that must look between the event and the
  // flush calls the service itself.
  void event(ActivityLevel level, ActivitySource source, const QString& title, Json ctx = Json::object()) {
    ActivityEventOptions options;
    options.title = title;
    options.ctx = std::move(ctx);
    ActivityLogService::instance().event(level, source, title + QStringLiteral(" in detail"), options);
    clock.flush();
  }
  ActivityLogSheet* mountSheet(ActivityQuery query = terminalQuery()) {
    auto* sheet = harness_->mount(new ActivityLogSheet(query, QStringLiteral("Connection Activity")));
    harness_->settle();
    return sheet;
  }
  // Null when no widget has that name, which is why the first use is asserted before it is
  // followed.
  QAbstractButton* chip(const QString& name) { return harness_->find<QAbstractButton>(name); }
  // Keeps the sheet's order, newest first, so comparing the result checks the order as well.
  std::vector<QString> shownTitles(ActivityLogSheet* sheet) {
    std::vector<QString> out;
    // The log's own start-up event is not part of what the tests made.
    for (const auto& e : sheet->shownEvents()) {
      if (e.source != ActivitySource::app) out.push_back(e.title);
    }
    return out;
  }

  FakeSecureStore secure_;
  std::unique_ptr<PreferenceStore> prefs_;
  std::unique_ptr<testing::WidgetHarness> harness_;
};

TEST_F(ActivityLogSheetTest, TheTerminalQueryOpensWithItsChipsAndClearShowsEverything) {
  event(ActivityLevel::info, ActivitySource::hub, QStringLiteral("hub up"));
  event(ActivityLevel::warn, ActivitySource::files, QStringLiteral("file slow"));
  auto* sheet = mountSheet();
  for (const char* on : {"network", "hub", "daemon", "attach", "terminal_stream", "telemetry"}) {
    ASSERT_TRUE(chip(QStringLiteral("sourceChip_") + on)) << on;
    EXPECT_TRUE(chip(QStringLiteral("sourceChip_") + on)->isChecked()) << on;
  }
  EXPECT_FALSE(chip(QStringLiteral("sourceChip_files"))->isChecked());
  // The object name keeps the underscore; the text shown has a space.
  EXPECT_EQ(chip(QStringLiteral("sourceChip_terminal_stream"))->text(), "terminal stream");
  for (const char* level : {"debug", "info", "warn", "error"}) {
    EXPECT_FALSE(chip(QStringLiteral("levelChip_") + level)->isChecked());
  }
  // The file event is hidden by its source alone. The info event shows although no level chip is
  // checked: an empty choice of levels filters nothing.
  EXPECT_EQ(shownTitles(sheet), std::vector<QString>{QStringLiteral("hub up")});
  ASSERT_TRUE(harness_->click(QStringLiteral("activityLogClear")));
  harness_->settle();
  EXPECT_TRUE(sheet->selectedSources().empty());
  // With no filter left there is nothing to clear, so the button can no longer be found.
  EXPECT_EQ(harness_->find<QWidget>(QStringLiteral("activityLogClear")), nullptr);
  EXPECT_EQ(shownTitles(sheet), (std::vector<QString>{QStringLiteral("file slow"), QStringLiteral("hub up")}));
}

TEST_F(ActivityLogSheetTest, ATitleThatFitsTheShownSheetIsNotCut) {
  // Longer than a sheet not yet laid out would guess, shorter than the header's room.
  const QString title = QStringLiteral("Connection Activity of west-2");
  harness_->mount(new ActivityLogSheet(terminalQuery(), title));
  harness_->settle();
  auto* label = harness_->find<QLabel>(QStringLiteral("activityLogTitle"));
  ASSERT_NE(label, nullptr);
  const int needed = QFontMetrics(label->font()).horizontalAdvance(title);
  // These two bounds guard the test itself: with a font that made the title too short or too long,
  // the comparison below would prove nothing, so the test fails here instead.
  ASSERT_GT(needed, 200);
  ASSERT_LT(needed, label->width());
  EXPECT_EQ(label->text(), title);
}

TEST_F(ActivityLogSheetTest, NewMatchingEventsShowOnTopAndOthersDoNot) {
  event(ActivityLevel::info, ActivitySource::hub, QStringLiteral("first"));
  auto* sheet = mountSheet();
  event(ActivityLevel::error, ActivitySource::daemon, QStringLiteral("second"));
  // Has the same level as "second", so only its source can keep it out.
  event(ActivityLevel::error, ActivitySource::files, QStringLiteral("elsewhere"));
  harness_->settle();
  EXPECT_EQ(shownTitles(sheet), (std::vector<QString>{QStringLiteral("second"), QStringLiteral("first")}));
  // Deselecting every selected source means all sources again.
  for (const char* on : {"network", "hub", "daemon", "attach", "terminal_stream", "telemetry"}) {
    // A click turns the chip off. After five clicks only telemetry is left, which matches none of
    // the events; the sixth empties the selection, and all three show.
    ASSERT_TRUE(harness_->click(QStringLiteral("sourceChip_") + on));
    harness_->settle();
  }
  EXPECT_EQ(shownTitles(sheet).size(), 3u);
}

// A full log (the terminal's 800 events) scrolled to its end still shows its tiles
// where the list is, and so does a list rebuilt by a new event while it is scrolled:
// from the moment the event arrives, not only once the next turns have run.
TEST_F(ActivityLogSheetTest, AFullListScrolledToItsEndShowsItsTiles) {
  // 820 is more than the query's limit of 800, so the list is full when the sheet is mounted.
  for (int i = 0; i < 820; ++i) event(ActivityLevel::info, ActivitySource::hub, QStringLiteral("event %1").arg(i));
  auto* sheet = mountSheet();
  auto* list = sheet->findChild<QScrollArea*>(QStringLiteral("activityLogList"));
  ASSERT_NE(list, nullptr);
  // Searches for the tiles anew on each call, since a new event can rebuild them.
  const auto tilesInView = [&] {
    int shown = 0;
    const QRect view = list->viewport()->rect();
    for (QWidget* tile : list->widget()->findChildren<QWidget*>(QStringLiteral("activityEventTile"))) {
      const QRect at(tile->mapTo(list->viewport(), QPoint(0, 0)), tile->size());
      // isVisible() stays true for a tile scrolled out of sight, so its rectangle, mapped to the
      // viewport, must also meet the visible area.
      if (tile->isVisible() && at.intersects(view)) ++shown;
    }
    return shown;
  };
  for (const bool newEvent : {false, true}) {
    SCOPED_TRACE(newEvent ? "after a new event" : "scrolled");
    // The maximum is read again on each pass, as the list's height may have changed.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    if (newEvent) {
      // Calls the service directly, because the event() helper would flush the clock and hide the
      // moment checked next.
      ActivityLogService::instance().event(ActivityLevel::warn, ActivitySource::daemon, QStringLiteral("late"),
                                           ActivityEventOptions{.title = QStringLiteral("late")});
      EXPECT_GT(tilesInView(), 3) << "the list is blank while a new event's tile is made";
      clock.flush();
    }
    harness_->settle();
    EXPECT_GT(tilesInView(), 3) << "the end of the list is blank";
    const QImage shot = list->viewport()->grab().toImage();
    // Tiles in the right place could still be unpainted, so the picture is checked too. Every
    // fourth pixel each way is compared with this one; a single difference counts as drawn, while
    // a uniformly blank viewport has none.
    const QRgb corner = shot.pixel(shot.width() / 3, shot.height() / 2);
    bool drawn = false;
    for (int y = 0; y < shot.height() && !drawn; y += 4)
      for (int x = 0; x < shot.width() && !drawn; x += 4) drawn = shot.pixel(x, y) != corner;
    EXPECT_TRUE(drawn) << "nothing is drawn at the end of the list";
  }
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  harness_->settle();
  EXPECT_GT(tilesInView(), 3) << "the middle of the list is blank";
}

TEST_F(ActivityLogSheetTest, TwoPressesRunOneSyncAndTheStatusSaysWhy) {
  auto* sheet = mountSheet();
  sheet->syncNow();
  // Checked before any settle or flush: the running state is set by the time syncNow returns, so
  // the second call below meets a sync in progress.
  EXPECT_TRUE(sheet->syncRunning());
  // The button is hidden but still there to be found, unlike the clear button, which is gone once
  // unused.
  EXPECT_FALSE(harness_->find<QWidget>(QStringLiteral("activityLogSyncButton"))->isVisible());
  sheet->syncNow();
  harness_->settle();
  clock.flush();
  EXPECT_FALSE(sheet->syncRunning());
  EXPECT_EQ(sheet->syncStatus(), QStringLiteral("Sync skipped: phone_log_pull_only"));
  auto* status = harness_->find<QLabel>(QStringLiteral("activityLogSyncStatus"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), "Sync skipped: phone_log_pull_only");
}

TEST_F(ActivityLogSheetTest, NoMatchingEventsShowsTheEmptyText) {
  ActivityQuery q;
  // No test event has this source, and the log's start-up event comes from app, so nothing
  // matches.
  q.sources = {ActivitySource::briefing};
  mountSheet(q);
  auto* empty = harness_->find<QLabel>(QStringLiteral("activityLogEmpty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), "No matching activity");
}

TEST_F(ActivityLogSheetTest, AButtonPressReachesThePointerWitness) {
  // The recorded state is shared by the process; resetting it before and after keeps other tests'
  // presses out of this one and this one's out of theirs.
  PointerActivity::instance().resetForTesting();
  auto* root = harness_->mount(new QWidget);
  new PointerActivityWitness(root);
  auto* button = new QPushButton(QStringLiteral("Go"), root);
  button->setObjectName(QStringLiteral("go"));
  // A child added to a parent that is already shown stays hidden until it is shown itself.
  button->show();
  bool clicked = false;
  QObject::connect(button, &QPushButton::clicked, [&] { clicked = true; });
  QTest::mousePress(button, Qt::LeftButton);
  // Press and release are sent separately so the witness can be read in between. The click must
  // still arrive, which shows that watching does not swallow the events.
  EXPECT_EQ(PointerActivity::instance().lastKind(), QStringLiteral("down"));
  QTest::mouseRelease(button, Qt::LeftButton);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(PointerActivity::instance().lastKind(), QStringLiteral("up"));
  PointerActivity::instance().resetForTesting();
}

TEST_F(ActivityLogSheetTest, TheSheetOpensOverTheWindowAndRendersToAPicture) {
  event(ActivityLevel::info, ActivitySource::hub, QStringLiteral("Hub connected"),
        testing::parseJson(R"({"latency_ms":42,"region":"eu-west"})"));
  event(ActivityLevel::warn, ActivitySource::daemon, QStringLiteral("Daemon reconnecting after a dropped link"));
  event(ActivityLevel::error, ActivitySource::attach, QStringLiteral("Attach failed"),
        testing::parseJson(R"({"pane":"%3","reason":"timeout"})"));
  event(ActivityLevel::debug, ActivitySource::terminalStream, QStringLiteral("Snapshot applied"));
  harness_->window().setPalette(AppTheme::dark().palette());
  auto* page = harness_->mount(new QWidget);
  // A plain QWidget does not paint its palette's background by itself; without this the picture
  // would lack the dark page behind the sheet.
  page->setAutoFillBackground(true);
  auto* host = new OverlayHost(&harness_->window());
  host->show();
  auto closed = showActivityLogSheet(page, terminalQuery(), QStringLiteral("Connection Activity"));
  harness_->settle();
  auto* sheet = dynamic_cast<ActivityLogSheet*>(harness_->find<QWidget>(QStringLiteral("activityLogSheet")));
  ASSERT_TRUE(sheet);
  // 760 * 0.88 = 668.8; the tolerance of 2 allows for rounding to whole pixels.
  EXPECT_NEAR(sheet->height(), 760 * 0.88, 2);
  // Expand the failed attach to show its context.
  for (auto* tile : sheet->findChildren<QWidget*>(QStringLiteral("activityEventTile"))) {
    if (tile->findChild<QLabel*>(QStringLiteral("activityEventTitle"))->text() == "Attach failed") {
      QTest::mouseClick(tile, Qt::LeftButton);
    }
  }
  harness_->settle();
  const QString png = harness_->renderToPng(QStringLiteral("activity_log_sheet"));
  // QImage is null when the file cannot be read or decoded, so this checks that a picture was
  // really written.
  EXPECT_FALSE(QImage(png).isNull());
  ASSERT_TRUE(harness_->click(QStringLiteral("activityLogCloseButton")));
  harness_->settle();
  clock.flush();
  // The result completes only through closing: the click, the settle and the flush all come before
  // this check.
  EXPECT_TRUE(closed.isCompleted());
}

}  // namespace
}  // namespace wendrake
