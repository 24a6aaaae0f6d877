// The share target screen offscreen: the empty fleet's note with "New terminal"
// still working, the banner for a share with nothing uploadable, and sending to a
// pane, which opens it through the router and then names that pane in the upload
// request for the prepared files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "app/providers/upload_providers.h"
#include "app/screens/file_drops/share_target_screen.h"
#include "app/screens/work_launch/start_new_work_sheet.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "app/providers/pane_open_router_provider.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/ui/navigator.h"
#include "tests/support/test_support.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

// Stands in for the app's router: both ways of opening a pane note the connection and options and
// finish at once, so no terminal is needed.
class RecordingRouter final : public PaneOpenRouter {
 public:
  QCoro::Task<void> open(QWidget*, const QString& connectionId, PaneOpenOptions request) override {
    opened.push_back({connectionId, request});
    co_return;
  }
  QCoro::Task<void> openWithContainer(Navigator&, ProviderContainer&, const QString& connectionId,
                                      PaneOpenOptions request) override {
    opened.push_back({connectionId, request});
    co_return;
  }
  // Both calls add to this one list, so its size counts the panes opened by either way.
  std::vector<std::pair<QString, PaneOpenOptions>> opened;
};

// The screen runs in a container where the router and the new-work sheet are replaced by
// recorders, so tests check what the screen hands over.
class ShareTargetScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::freshFolder("share-target");
    sample = folder + "/Q3 Report.pdf";
    QFile f(sample);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 1536 bytes, the size that sampleItem states, so the shared item agrees with the file on
    // disk.
    f.write(QByteArray(1536, 'x'));
    f.close();
    // The overrides keep a pointer to router and to this fixture, so both must outlive the
    // harness.
    harness = std::make_unique<testing::WidgetHarness>(
        std::vector<Override>{overrideWithValue(paneOpenRouterProvider, static_cast<PaneOpenRouter*>(&router)),
                              overrideWithValue(startNewWorkSheetProvider,
                                                StartNewWorkSheet([this](QWidget*, ProviderContainer&, StartNewWorkRequest r) {
                                                  sheets.push_back(std::move(r));
                                                }))},
        QSize(700, 700));
    navigator = harness->mount(new Navigator(new QWidget, QStringLiteral("home")));
  }
  void TearDown() override {
    // The harness goes first, while the recorders its overrides point to still exist. Deletions it
    // has put off are then delivered before the next test.
    harness.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  SharedDropPayload payloadOf(std::vector<SharedDropItem> items) {
    SharedDropPayload p;
    p.payloadId = QStringLiteral("p1");
    p.receivedAt = QDateTime::currentDateTime();
    p.items = std::move(items);
    return p;
  }
  SharedDropItem sampleItem() {
    SharedDropItem i;
    i.localPath = sample;
    i.displayName = QStringLiteral("Q3 Report.pdf");
    i.sizeBytes = 1536;
    return i;
  }
  // Hands the screen to the navigator and returns a plain pointer, valid only while the screen
  // lives. A test that expects it to be popped keeps a QPointer instead.
  ShareTargetScreen* push(SharedDropPayload payload) {
    auto* screen = new ShareTargetScreen(std::move(payload));
    (void)navigator->push(screen, QStringLiteral("share-target"));
    harness->settle();
    return screen;
  }
  // Settles the widgets before each check, so that work queued by the last turn has reached the
  // screen.
  bool until(const std::function<bool()>& done) {
    return testing::waitFor([&] {
      harness->settle();
      return done();
    });
  }

  FakeClock clock;
  QString folder;
  QString sample;
  RecordingRouter router;
  std::vector<StartNewWorkRequest> sheets;
  std::unique_ptr<testing::WidgetHarness> harness;
  QPointer<Navigator> navigator;
};

TEST_F(ShareTargetScreenTest, NoLiveTerminalAndANewTerminalWithTheFiles) {
  // A QPointer turns null when its object is deleted, which is how the test sees the screen go.
  QPointer<ShareTargetScreen> screen = push(payloadOf({sampleItem()}));
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("shareTargetSummary"))->text(), QStringLiteral("1 file \u00B7 Q3 Report.pdf"));
  EXPECT_EQ(screen->emptyNote(), "No live terminals to send to.\nOpen one first, then share again.");
  EXPECT_TRUE(screen->shownKeys().isEmpty());
  harness->renderToPng(QStringLiteral("share-target-empty"));
  screen->startNewTerminal();
  ASSERT_TRUE(until([&] { return !sheets.empty(); }));
  // A popped screen is deleted later, so the pending deletion is delivered by hand before the
  // pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(screen);  // popped before the sheet opens
  // The files are optional in the request, so their presence is asserted before they are read.
  ASSERT_TRUE(sheets[0].sharedUploadFiles);
  ASSERT_EQ(sheets[0].sharedUploadFiles->size(), 1u);
  EXPECT_EQ(sheets[0].sharedUploadFiles->front().sizeBytes, 1536);
  EXPECT_TRUE(QFileInfo(sheets[0].sharedUploadFiles->front().localPath).isFile());
}

TEST_F(ShareTargetScreenTest, NothingUploadableShowsTheBannerAndStays) {
  // This file is never created, so preparing the share leaves nothing to upload.
  SharedDropItem missing;
  missing.localPath = folder + "/gone.bin";
  missing.displayName = QStringLiteral("gone.bin");
  ShareTargetScreen* screen = push(payloadOf({missing}));
  // Tries both ways of sending on the same screen, first a pane and then a new terminal. The first
  // failure must leave the screen open and no longer busy, or the second could not start.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0) screen->pickPane(QStringLiteral("c1"), QStringLiteral("%1"));
    else screen->startNewTerminal();
    ASSERT_TRUE(until([&] { return !screen->busy() && screen->errorText(); })) << attempt;
    EXPECT_TRUE(harness->find(QStringLiteral("shareTargetBanner"))->isVisible());
    EXPECT_TRUE(navigator->isCurrent(screen));
  }
  // After both attempts neither recorder was reached: the failure came before any pane or sheet
  // was opened.
  EXPECT_TRUE(router.opened.empty());
  EXPECT_TRUE(sheets.empty());
}

TEST_F(ShareTargetScreenTest, SendingToAPaneNamesItInTheUploadRequest) {
  ShareTargetScreen* screen = push(payloadOf({sampleItem()}));
  screen->pickPane(QStringLiteral("c1"), QStringLiteral("%4"));
  // The upload request comes after the router's call, so once it is set the router's record can be
  // checked without another wait.
  ASSERT_TRUE(until([&] { return harness->container().state(paneUploadIntentProvider).has_value(); }));
  ASSERT_EQ(router.opened.size(), 1u);
  const auto& [connection, options] = router.opened[0];
  EXPECT_EQ(connection, "c1");
  EXPECT_EQ(options.paneId, QStringLiteral("%4"));
  EXPECT_EQ(options.reason, "share-target");
  EXPECT_TRUE(options.replace);
  EXPECT_TRUE(options.sharedUpload);
  // The intent must name the same connection and pane as the router's call, or the files would go
  // to a different pane from the one opened.
  const PaneUploadIntent intent = *harness->container().state(paneUploadIntentProvider);
  EXPECT_EQ(intent.connectionId, QStringLiteral("c1"));
  EXPECT_EQ(intent.paneId, QStringLiteral("%4"));
  ASSERT_EQ(intent.localPaths.size(), 1);
  // The path must still lead to a real file at this point, because the upload has yet to read it.
  EXPECT_TRUE(QFileInfo(intent.localPaths[0]).isFile());
  // A second tap while the first send runs does nothing.
  EXPECT_TRUE(screen->busy());
  screen->pickPane(QStringLiteral("c1"), QStringLiteral("%5"));
  harness->settle();
  EXPECT_EQ(router.opened.size(), 1u);
}

}  // namespace
}  // namespace wendrake
