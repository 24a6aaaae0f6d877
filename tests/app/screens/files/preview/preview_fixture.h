/*
 * Builds a widget harness whose providers are overridden with the fixture's own stores, download
 * manager and media players, so widgets run without the platform's services. A test either calls
 * open, which mounts the harness on demand and returns the new sheet, or mounts the harness and
 * puts its own widget in it. The overrides hold pointers into the fixture, so the harness has to
 * go before the rest is torn down. All fake players of a test write to one shared log, which the
 * test can read after they are gone.
 */
#pragma once
// The preview sheet, the large text viewer and the files screen's views mounted in a
// window with an overlay, over the test daemon's real files on the fake clock. The
// media players are fakes that open any file at once and record what is asked.

#include <QDir>
#include <QDirIterator>

#include "app/components/media_player.h"
#include "app/providers/download_manager_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/providers/locale_providers.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/files/download_fixture.h"
#include "tests/support/widget_harness.h"

namespace wendrake::testing {

// Since alive falls with each destructor while created does not, a leaked player shows as alive
// above zero. When failWith is set, open returns it as the error; empty means success.
struct FakePlayerLog {
  int created = 0;
  int alive = 0;
  QStringList opened;
  std::optional<QString> failWith;
};

class FakeMediaPlayer final : public MediaPlayer {
 public:
  explicit FakeMediaPlayer(std::shared_ptr<FakePlayerLog> log) : log_(std::move(log)) {
    ++log_->created;
    ++log_->alive;
  }
  ~FakeMediaPlayer() override { --log_->alive; }
  // The path is recorded even when the open fails.
  QCoro::Task<std::optional<QString>> open(QString path) override {
    log_->opened << path;
    co_return log_->failWith;
  }
  // The state is set before the signal, so a slot that asks playing() gets the new value. Playing
  // does not move the position; only seek does, and it does not clamp to the duration.
  void play() override {
    playing_ = true;
    emit playingChanged(true);
  }
  void pause() override {
    playing_ = false;
    emit playingChanged(false);
  }
  void seek(qint64 ms) override {
    position_ = ms;
    emit positionChanged(ms);
  }
  void setLooping(bool on) override { looping = on; }
  qint64 durationMs() const override { return 65'000; }
  qint64 positionMs() const override { return position_; }
  bool playing() const override { return playing_; }
  bool looping = false;

 private:
  std::shared_ptr<FakePlayerLog> log_;
  bool playing_ = false;
  qint64 position_ = 0;
};

class PreviewFixture : public DownloadFixture {
 protected:
  // Each test gets a new log. If the connection fails, the assertion leaves SetUp before the log
  // exists.
  void SetUp() override {
    DownloadFixture::SetUp();
    ASSERT_TRUE(connected());
    players = std::make_shared<FakePlayerLog>();
  }
  // The widgets and providers use prefs and deps() from the base fixture, so they are destroyed
  // before it shuts down.
  void TearDown() override {
    harness.reset();
    DownloadFixture::TearDown();
  }
  void mountHarness(QSize size = QSize(900, 900)) {
    harness = std::make_unique<WidgetHarness>(
        std::vector<Override>{
            overrideWithValue(preferenceStoreProvider, prefs.get()),
            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
            overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
            overrideWith(downloadManagerProvider, [this](Ref&) { return std::make_unique<DownloadManagerNotifier>(deps()); }),
            overrideWithValue(mediaPlayerFactoryProvider,
                              MediaPlayerFactory([log = players] { return std::make_unique<FakeMediaPlayer>(log); }))},
        size);
    new OverlayHost(&harness->window());
  }
  // Opens the sheet as the files screen does and waits for its first load to settle.
  FilePreviewSheet* open(FilePreviewParams p) {
    if (!harness) mountHarness();
    if (!p.fileService) p.fileService = service;
    if (p.name.isEmpty()) p.name = p.path.mid(p.path.lastIndexOf(u'/') + 1);
    p.connectionId = "c1";
    p.scopeKey = "c1:main:%1";
    p.onMessage = [this](const QString& m) { messages << m; };
    p.onDownload = [this] { ++downloads; };
    // The sheet is found by comparing the children before and after, so one that is already open
    // is not taken for the new one. If none was added, the result is null.
    const QList<FilePreviewSheet*> before = harness->window().findChildren<FilePreviewSheet*>();
    showFilePreviewSheet(&harness->window(), harness->container(), std::move(p));
    harness->settle();
    sheet = nullptr;
    for (FilePreviewSheet* s : harness->window().findChildren<FilePreviewSheet*>())
      if (!before.contains(s)) sheet = s;
    return sheet;
  }
  bool settledSheet() {
    return drive([&] {
      return sheet && !sheet->bodyKey().endsWith("loading") && sheet->bodyKey() != "sniffing" &&
             sheet->bodyKey() != "text-loading";
    });
  }
  // The preview copies in the application's temporary folder.
  static QStringList previewCopies() {
    // Hidden and system entries are listed too, so a leftover copy cannot be missed because of its
    // attributes.
    return QDir(AppFolders::temporary()).entryList({"ferrox_*"}, QDir::Files | QDir::Hidden | QDir::System);
  }

  FakeSecureStore secure;
  std::shared_ptr<FakePlayerLog> players;
  std::unique_ptr<WidgetHarness> harness;
  QPointer<FilePreviewSheet> sheet;
  QStringList messages;
  int downloads = 0;
};

}  // namespace wendrake::testing
