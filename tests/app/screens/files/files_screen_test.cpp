// The files screen on the sample home against the test daemon, with the download
// queue on dedicated connections: where it starts, how it sorts and names folders,
// what it remembers, "Upload here", the reveal tint and the download notices; the
// transfers sheet, the files button and the folder picker, each with a picture.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app/components/download_toast.h"
#include "app/components/files_button.h"
#include "app/components/folder_picker_sheet.h"
#include "app/components/transfers_sheet.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/transfers_provider.h"
#include "app/screens/files/files_screen.h"
#include "app/services/device/url_launcher.h"
#include "app/providers/locale_providers.h"
#include "app/providers/l10n_source.h"
#include "app/services/uploads/upload_sheet.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/operations/operation_journal_state.h"
#include "app/services/operations/user_operation.h"
#include "app/providers/theme_provider.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/json/json.h"
#include "runtime/storage/fake_secure_store.h"
#include "runtime/ui/overlay_host.h"
#include "tests/app/screens/files/download_fixture.h"
#include "tests/peers/sample_home.h"
#include "tests/support/widget_harness.h"

namespace wendrake {
namespace {

using testing::kMiB;

// Notes each URL it is asked to open and returns `answer`. With `answer` false it plays a desktop
// where nothing opens the file, and the URL is still noted.
struct RecordingLauncher final : UrlLauncher {
  QList<QUrl> launched;
  bool answer = true;
  bool launch(const QUrl& url) override {
    launched << url;
    return answer;
  }
};

// Mounts a FilesScreen in a widget harness whose providers are replaced by the fixture's own
// objects. The download queue here is the one the harness container builds from deps(), reached
// through downloads(). The inherited `queue` stays null in these tests, so helpers that read it,
// such as task(), tasks() and settled(), must not be used; tests wait with drive() instead.
class FilesScreenTest : public testing::DownloadFixture {
 protected:
  void SetUp() override {
    DownloadFixture::SetUp();
    ASSERT_TRUE(connected());
    // The log is made 3 MiB so that a throttled download of it lasts long enough to be seen
    // running: about 1.5 s at 2 MiB/s.
    ASSERT_TRUE(peers::writeSampleHome(root, nullptr, peers::SampleHomeOptions{.logBytes = 3 * kMiB}));
    launcher = std::make_shared<RecordingLauncher>();
  }
  void TearDown() override {
    // The harness goes first, because its container holds the download queue, which uses prefs and
    // the fixture's handles. The base teardown then waits for those handles to be disposed before
    // it frees prefs.
    harness.reset();
    DownloadFixture::TearDown();
  }
  // Stored tasks must be in prefs before the container first builds the download queue, so tests
  // that need them write them before calling this.
  void mountHarness(QSize size = QSize(760, 900)) {
    harness = std::make_unique<testing::WidgetHarness>(
        std::vector<Override>{
            overrideWithValue(preferenceStoreProvider, prefs.get()),
            overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
            overrideWithValue(localeTargetsProvider, LocaleTargets{LocaleTarget{"en", false, {}, {}}, std::nullopt}),
            overrideWithValue(urlLauncherProvider, std::shared_ptr<UrlLauncher>(launcher)),
            overrideWith(downloadManagerProvider,
                         [this](Ref&) { return std::make_unique<DownloadManagerNotifier>(deps()); })},
        size);
    // Owned by the window it is parented to. Snack bars and sheets are shown through it.
    new OverlayHost(&harness->window());
  }
  // Fills in what the test left empty, so a row can set just the parameters it is about; onMessage
  // is replaced in any case, to collect into `messages`. Returns once the screen has started and
  // its first listing has ended, with success or with an error. Call close() before opening
  // another screen, since `screen` holds just the latest one.
  FilesScreen* open(FilesScreenParams p) {
    if (!harness) mountHarness();
    if (!p.fileService) p.fileService = service;
    if (p.connectionId.isEmpty()) p.connectionId = "c1";
    if (p.scopeKey.isEmpty()) p.scopeKey = "c1:main:%1";
    p.onMessage = [this](const QString& m) { messages << m; };
    screen = harness->mount(new FilesScreen(harness->container(), std::move(p)));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the screen.
    EXPECT_TRUE(drive([&] { return screen->started() && !screen->loading(); }));
    return screen;
  }
  void close() {
    delete screen;
    screen = nullptr;
  }
  QStringList names() const {
    QStringList out;
    for (const RemoteFile& f : screen->entries()) out << f.name;
    return out;
  }
  // The first read builds the queue; later reads give the same one, which the screen, the sheet
  // and the buttons share.
  DownloadManagerNotifier& downloads() { return harness->container().read(downloadManagerProvider); }

  FakeSecureStore secure;
  std::shared_ptr<RecordingLauncher> launcher;
  std::unique_ptr<testing::WidgetHarness> harness;
  FilesScreen* screen = nullptr;
  QStringList messages;
};

TEST(FilesFormatTest, SizesCrumbsParentsAndOrder) {
  // The unit changes at exact powers of 1024, before rounding. 1073741823 is one byte short of a
  // gigabyte, so it stays in MB, where 1023.999999 rounds to "1024.0 MB"; one more byte gives "1.0
  // GB".
  const std::pair<qint64, const char*> sizes[] = {{0, "0 B"},           {1023, "1023 B"},       {1024, "1.0 KB"},
                                                  {1536, "1.5 KB"},     {1048576, "1.0 MB"},    {1073741823, "1024.0 MB"},
                                                  {1073741824, "1.0 GB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(_fmtSize(bytes), text) << bytes;

  EXPECT_EQ(filesBreadcrumbs("/"), (QList<FilesCrumb>{{"/", "/"}}));
  // Each crumb pairs its label with the whole path up to it, so a click can go straight there.
  EXPECT_EQ(filesBreadcrumbs("/home/ana/src"),
            (QList<FilesCrumb>{{"/", "/"}, {"home", "/home"}, {"ana", "/home/ana"}, {"src", "/home/ana/src"}}));

  // The root has no parent. An empty folder, as after a start that failed, leads to "~", and so
  // does "~" itself, so going up always has somewhere to list except at the root.
  const std::pair<const char*, std::optional<QString>> parents[] = {
      {"/", std::nullopt}, {"/home", "/"}, {"/home/ana", "/home"}, {"", "~"}, {"~", "~"}};
  for (const auto& [folder, parent] : parents) EXPECT_EQ(filesParentFolder(folder), parent) << folder;

  // Names are compared without regard to case. By character code "C.md" would come before "a.txt";
  // here it comes last.
  QList<RemoteFile> entries{{"/x/b.txt", "b.txt"}, {"/x/A", "A", 0, {}, true}, {"/x/a.txt", "a.txt"}, {"/x/C.md", "C.md"}};
  sortRemoteFiles(entries, {});
  QStringList order;
  for (const RemoteFile& f : entries) order << f.name;
  EXPECT_EQ(order, (QStringList{"A", "a.txt", "b.txt", "C.md"}));
  entries.push_back({"/x/z.txt", "z.txt"});
  entries.push_back({"/x/y.txt", "y.txt"});
  // The paths passed in go ahead of the rest, even of the folder A. y.txt comes before z.txt
  // although z.txt was added first.
  sortRemoteFiles(entries, {"/x/y.txt", "/x/z.txt"});
  EXPECT_EQ(entries[0].name, "y.txt");
  EXPECT_EQ(entries[1].name, "z.txt");
  EXPECT_EQ(entries[2].name, "A");

  EXPECT_EQ(filesTmuxContextLabel(QString("main"), 2, "%3"), "tmux main w2 %3");
  // Without a session name there is no label at all, rather than one with a gap in it.
  EXPECT_EQ(filesTmuxContextLabel(QString(""), 2, "%3"), std::nullopt);
}

TEST(FolderPickerRulesTest, AbsolutePathsAndParents) {
  // Windows and POSIX forms are both accepted, because the path belongs to the remote machine and
  // not to the one running the test. A drive needs a letter, so "d:" counts and "1:" does not; "~"
  // is not absolute either.
  const std::pair<const char*, bool> absolute[] = {{"/", true},   {"\\srv", true}, {"C:\\", true}, {"d:", true},
                                                   {"~", false},  {"", false},     {"src/app", false}, {"1:", false}};
  for (const auto& [path, yes] : absolute) EXPECT_EQ(folderPickerIsAbsolute(path), yes) << path;
  // A trailing slash is ignored: "/home/u/" is the folder u, whose parent is "/home". Going up
  // from "C:\\Users" keeps the backslash of the drive root. Unlike filesParentFolder, an empty
  // path has no parent here.
  const std::pair<const char*, std::optional<QString>> parents[] = {
      {"/home/u/", "/home"}, {"/home", "/"},        {"/", std::nullopt}, {"", std::nullopt},
      {"C:\\Users", "C:\\"}, {"C:\\", std::nullopt}, {"D:", std::nullopt}, {"C:\\Users\\ana", "C:\\Users"}};
  for (const auto& [path, parent] : parents) EXPECT_EQ(folderPickerParent(path), parent) << path;
}

// Builds both states by hand, without a daemon or clock, and checks the rows that downloads and
// uploads are merged into, then the "Clear" offer and the button mark worked out from such rows.
TEST(TransfersListTest, RowsFromDownloadsAndJournalOperations) {
  auto download = [](const char* id, DownloadTaskState state, std::optional<QString> local, qint64 at) {
    DownloadTask t;
    t.id = id;
    // The filename has a folder in front so that the expected title, the bare id, shows that only
    // the last part of the name is used.
    t.filename = QString("dir/") + id;
    t.state = state;
    t.localPath = std::move(local);
    t.enqueuedAt = LocalMicros{at};
    t.fileSource = {"c1", QString("/r/") + id};
    return t;
  };
  auto upload = [](const char* id, UserOperationKind kind, UserOperationStatus status, Json payload, qint64 at) {
    UserOperation op;
    op.id = id;
    op.kind = kind;
    op.status = status;
    op.payload = std::move(payload);
    op.updatedAt = LocalMicros{at};
    op.connectionId = "unsaved-7";
    return op;
  };
  DownloadManagerState d;
  d.tasks.insert(download("done.txt", DownloadTaskState::completed, QString("/l/done.txt"), 10));
  d.tasks.insert(download("nofile.txt", DownloadTaskState::completed, std::nullopt, 9));
  d.tasks.insert(download("broken.txt", DownloadTaskState::failed, std::nullopt, 8));
  OperationJournalState j;
  // An empty payload names no files, so the row's title falls back to "file".
  j.operations.push_back(upload("up-ok", UserOperationKind::fileUpload, UserOperationStatus::confirmed, Json::object(), 20));
  j.operations.push_back(upload("up-bad", UserOperationKind::fileUpload, UserOperationStatus::failed,
                                Json{{"filenames", {"a.png"}}}, 19));
  // The title takes the first of three names and counts the other two: "notes.md (+2)". The
  // fractional 50.9 is cut to 50 whole bytes, so the progress expected below is 50 / 200 = 0.25
  // and not 0.2545.
  j.operations.push_back(upload("drop", UserOperationKind::fileDrop, UserOperationStatus::sending,
                                Json{{"itemNames", {"notes.md", "b", "c"}}, {"totalBytes", 200}, {"uploadedBytes", 50.9}}, 18));
  const QList<TransferItem> rows = buildTransferItems(d, j);
  struct Want {
    const char* id;
    TransferStatus status;
    const char* title;
    bool cancel, retry, open, dismiss;
  };
  // The times run from 20 down to 8, so this is newest first. Cancel goes with the active row and
  // dismiss with the ended ones. Open needs a completed download with a local path, which
  // nofile.txt lacks. Retry is offered for the failed download but not for the failed upload.
  const Want want[] = {
      {"up-ok", TransferStatus::completed, "file", false, false, false, true},
      {"up-bad", TransferStatus::failed, "a.png", false, false, false, true},
      {"drop", TransferStatus::active, "notes.md (+2)", true, false, false, false},
      {"done.txt", TransferStatus::completed, "done.txt", false, false, true, true},
      {"nofile.txt", TransferStatus::completed, "nofile.txt", false, false, false, true},
      {"broken.txt", TransferStatus::failed, "broken.txt", false, true, false, true},
  };
  // ASSERT, because the loop below indexes `want` by row and would run past its end if there were
  // more rows.
  ASSERT_EQ(rows.size(), std::size(want)) << "a delivered upload stays until hidden";
  for (qsizetype i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(rows[i].id, want[i].id);
    EXPECT_EQ(rows[i].status, want[i].status);
    EXPECT_EQ(rows[i].title, want[i].title);
    EXPECT_EQ(rows[i].canCancel, want[i].cancel);
    EXPECT_EQ(rows[i].canRetry, want[i].retry);
    EXPECT_EQ(rows[i].canOpen, want[i].open);
    EXPECT_EQ(rows[i].canDismiss, want[i].dismiss);
  }
  EXPECT_EQ(rows[2].progress, 0.25);
  EXPECT_EQ(transferSubtitle(rows[2], "unsaved-7"), "unsaved-7 · 200 B · 25%") << "an unsaved machine shows its id";
  EXPECT_TRUE(transfersOfferClear(rows));
  // Only a failed download left: "Clear" still shows, and it leaves failed uploads.
  DownloadManagerState onlyFailed;
  onlyFailed.tasks.insert(download("broken.txt", DownloadTaskState::failed, std::nullopt, 8));
  EXPECT_TRUE(transfersOfferClear(buildTransferItems(onlyFailed, {})));
  OperationJournalState failedUpload;
  // operations[1] is the failed upload and operations[0] the confirmed one. Taken alone, the first
  // gives "Clear" nothing to do, while the second does.
  failedUpload.operations.push_back(j.operations[1]);
  EXPECT_FALSE(transfersOfferClear(buildTransferItems({}, failedUpload)));
  OperationJournalState deliveredUpload;
  deliveredUpload.operations.push_back(j.operations[0]);
  EXPECT_TRUE(transfersOfferClear(buildTransferItems({}, deliveredUpload))) << "a delivered upload can be cleared";
  EXPECT_TRUE(transfersMark(buildTransferItems(onlyFailed, {})).alert);
  // These rows hold failures too, but the upload still being sent makes the mark busy.
  EXPECT_TRUE(transfersMark(rows).busy);
}

// The mark has two flags, busy and failed. A queued task already counts as busy, and while
// anything is busy the failed flag stays off, so queued plus failed gives {true, false}. With the
// work ended, failed plus completed gives {false, true}.
TEST(FilesButtonMarkTest, BusyWinsOverFailed) {
  auto state = [](std::initializer_list<DownloadTaskState> states) {
    DownloadManagerState s;
    int i = 0;
    for (DownloadTaskState st : states) {
      DownloadTask t;
      // Tasks are looked up by id, so each one needs an id of its own to count as a separate task.
      t.id = QString::number(i++);
      t.state = st;
      s.tasks.insert(t);
    }
    return s;
  };
  EXPECT_EQ(filesButtonMark(state({DownloadTaskState::queued, DownloadTaskState::failed})), (FilesButtonMark{true, false}));
  EXPECT_EQ(filesButtonMark(state({DownloadTaskState::failed, DownloadTaskState::completed})), (FilesButtonMark{false, true}));
  EXPECT_EQ(filesButtonMark(state({})), (FilesButtonMark{false, false}));
}

// Each row opens a new screen with the same scope key. The sources are tried in order: the initial
// path, the remembered folder, the pane's folder as tmux reports it, then the home folder.
TEST_F(FilesScreenTest, TheStartingFolderCascade) {
  QDir().mkpath(root + "/project/src");
  writeLocal(root + "/now-a-file", "x");
  // Answers the question for the pane's folder. The output ends in a newline, as command output
  // does, and the expected folder has none, so the screen must trim it.
  daemon.scriptReply("TmuxCommand", Json{{"type", "CommandResult"}, {"ok", true}, {"output", json::toStd(root + "/project\n")}});
  struct Row {
    const char* name;
    std::optional<QString> initialPath;
    std::optional<QString> remembered;
    QString paneId;
    QString expected;
    bool failsToList;
  };
  // An initial path is taken as given, so a file there shows a listing error. A remembered folder
  // is checked first: if it is gone or has become a file, the screen moves on to the pane's folder
  // without an error. In the first row the remembered folder is root, yet the initial path wins.
  const std::vector<Row> rows = {
      {"an initial path that exists", root + "/project/src", root, "%1", root + "/project/src", false},
      {"an initial file is used and fails to list", root + "/README.md", std::nullopt, "%1", root + "/README.md", true},
      {"the remembered folder", std::nullopt, root + "/project/src", "%1", root + "/project/src", false},
      {"a remembered folder deleted since", std::nullopt, root + "/gone", "%1", root + "/project", false},
      {"a remembered folder that is now a file", std::nullopt, root + "/now-a-file", "%1", root + "/project", false},
      {"no pane: the home folder", std::nullopt, std::nullopt, "", root, false},
  };
  mountHarness();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The listing of the row before stored its own folder under this key, so a row that remembers
    // nothing has to remove it.
    if (row.remembered) {
      ASSERT_TRUE(prefs->setString(filesPathKey("scope"), *row.remembered).ok());
    } else {
      (void)prefs->remove(filesPathKey("scope"));
    }
    open({.paneId = row.paneId, .scopeKey = "scope", .initialPath = row.initialPath});
    EXPECT_EQ(screen->currentFolder(), row.expected);
    EXPECT_EQ(screen->error().has_value(), row.failsToList);
    if (row.failsToList) {
      EXPECT_TRUE(screen->error()->startsWith("Cannot read directory: "));
      // README.md lies directly in root, so its parent, which Retry lists, is root.
      screen->_retry();
      ASSERT_TRUE(drive([&] { return !screen->loading(); }));
      EXPECT_EQ(screen->currentFolder(), root) << "Retry goes to the parent";
    } else {
      // Where the remembered folder could not be used, this also shows that the folder opened
      // instead has replaced it in the store.
      EXPECT_EQ(prefs->getString(filesPathKey("scope")), row.expected) << "remembered after the listing";
    }
    EXPECT_EQ(screen->tab(), FilesTab::recent) << "nothing remembered: recent";
    close();
  }
}

TEST_F(FilesScreenTest, AFailedStartListsTheHomeFolderOnUpOrRetry) {
  mountHarness();
  // Stopped before the screen opens, so the start fails before any folder is known. That is why
  // currentFolder() is empty below and Retry has no parent to work from.
  daemon.stop();
  open({.paneId = ""});
  ASSERT_TRUE(screen->error().has_value());
  EXPECT_TRUE(screen->error()->startsWith("Failed to connect: "));
  EXPECT_EQ(screen->currentFolder(), "");
  ASSERT_TRUE(daemon.restart());
  reconnectForReal = true;
  screen->_retry();
  // An empty folder is waited out as well: loading() alone could be false before the new listing
  // has set a folder.
  ASSERT_TRUE(drive([&] { return !screen->loading() && !screen->currentFolder().isEmpty(); }));
  EXPECT_EQ(screen->currentFolder(), root);
  EXPECT_FALSE(screen->error().has_value());
}

// The remembered tab is stored as a number: 0 is the server tab and 2 the git tab, while 3 names
// none and falls back to recent. Two scope keys keep the halves of the test apart, as the first
// one stores its own tab.
TEST_F(FilesScreenTest, SortingCrumbsTabsAndUploadHere) {
  QDir().mkpath(root + "/mix/A");
  for (const char* n : {"b.txt", "a.txt", "C.md"}) writeLocal(root + "/mix/" + n, "x");
  mountHarness();
  QStringList uploads;
  // Stored before the screen opens, since the tab is restored as it starts.
  ASSERT_TRUE(prefs->setInt(filesTabKey("s2"), 2).ok());
  open({.scopeKey = "s2", .onUploadHere = [&](const QString& f) { uploads << f; }, .initialPath = root + "/mix"});
  EXPECT_EQ(names(), (QStringList{"A", "a.txt", "b.txt", "C.md"}));
  EXPECT_EQ(screen->tab(), FilesTab::git) << "remembered tab 2";
  EXPECT_EQ(screen->gitLoads(), 1) << "the git status loads after the listing";
  EXPECT_FALSE(screen->uploadHereShown()) << "only on the server tab";
  screen->selectTab(FilesTab::server);
  EXPECT_TRUE(screen->uploadHereShown());
  EXPECT_EQ(prefs->getInt(filesTabKey("s2")), 0);
  ASSERT_TRUE(harness->click("files-upload-here"));
  // The action receives the folder on screen, not the one the screen was opened from by default.
  EXPECT_EQ(uploads, QStringList{root + "/mix"});
  harness->renderToPng("files-screen-sorted");

  // Crumbs navigate; the current folder's crumb does not.
  auto* crumb = harness->find<QToolButton>("files-crumb:" + root);
  ASSERT_NE(crumb, nullptr);
  EXPECT_TRUE(crumb->isEnabled());
  EXPECT_FALSE(harness->find<QToolButton>("files-crumb:" + root + "/mix")->isEnabled());
  close();

  // A value out of range must not be used as a tab; the recent tab then loads its list once, as if
  // it had been chosen.
  ASSERT_TRUE(prefs->setInt(filesTabKey("s3"), 3).ok());
  open({.scopeKey = "s3", .initialPath = root});
  EXPECT_EQ(screen->tab(), FilesTab::recent) << "a stored 3 is ignored";
  EXPECT_EQ(screen->recentLoads(), 1);
  EXPECT_FALSE(screen->uploadHereShown()) << "no Upload here without its action";
  // This time the server tab is chosen too, so the button's absence comes from the missing
  // onUploadHere and not from the tab.
  screen->selectTab(FilesTab::server);
  EXPECT_FALSE(screen->uploadHereShown());
}

// An upload that lands a file in the folder on screen lists it again; one into
// another folder, or on another machine, does not.
TEST_F(FilesScreenTest, AFolderOnScreenListsWhatWasJustUploadedIntoIt) {
  QDir().mkpath(root + "/up");
  QDir().mkpath(root + "/other");
  mountHarness();
  open({.initialPath = root + "/up"});
  EXPECT_TRUE(screen->entries().isEmpty());
  OperationJournalNotifier& journal = harness->container().read(operationJournalProvider);
  // Plays one finished upload: the journal accepts it, the file appears on disk, and the payload
  // update reports it as uploaded. The file is written before that update, because the update is
  // what makes the screen list again and the listing has to find it. The 2 is the size of "hi".
  const auto land = [&](const QString& connection, const QString& folder, const QString& name) {
    const UserOperation op = journal.acceptFileUpload(connection, folder, {name}, Json::array(), std::nullopt,
                                                      std::nullopt, std::nullopt, 2);
    writeLocal(folder + "/" + name, "hi");
    journal.updatePayload(op.id, Json{{"uploadedFiles", Json::array({UploadSheetCompletedFile{
                                                             name, 2, "/local/" + name, folder + "/" + name}
                                                                          .toJson()})}});
    settle();
  };
  const auto lists = [&] { return files->requestsOfType("FileList").size(); };
  // Counted after the first listing, so any rise from here on is a new listing.
  const std::size_t before = lists();
  // Each of these two misses by one condition: the first has the right machine but another folder,
  // the second the right folder but another machine.
  land("c1", root + "/other", "elsewhere.txt");
  land("c2", root + "/up", "other-machine.txt");
  EXPECT_EQ(lists(), before) << "nothing landed in the folder on screen";
  land("c1", root + "/up", "landed.txt");
  ASSERT_TRUE(drive([&] { return !screen->loading() && lists() > before; }));
  ASSERT_TRUE(drive([&] { return !screen->loading(); }));
  // other-machine.txt shows up as well, because land() wrote it into the same folder on disk; its
  // own upload just did not cause a listing.
  EXPECT_EQ(names(), (QStringList{"landed.txt", "other-machine.txt"}));
}

TEST_F(FilesScreenTest, RevealTintsTheEntryForFourSecondsAfterEveryListing) {
  mountHarness();
  open({.initialPath = root, .revealPath = QString("README.md")});
  EXPECT_EQ(screen->highlighted(), "README.md");
  // The two steps lie on either side of the four seconds: at 3.9 s the tint is still there, at 4.1
  // s it is gone.
  clock.advance(Millis(3900));
  EXPECT_EQ(screen->highlighted(), "README.md");
  clock.advance(Millis(200));
  EXPECT_FALSE(screen->highlighted().has_value());
  // Listing the same folder again brings the tint back, so the name to reveal has to outlive the
  // first tint. The load runs detached here, and the wait below covers it.
  spawn(screen->_loadDirectory(), "test");
  ASSERT_TRUE(drive([&] { return screen->highlighted().has_value() && !screen->loading(); }));
  harness->renderToPng("files-screen-reveal");
}

TEST_F(FilesScreenTest, OneNoticePerCompletionAndTwoForTwoInOneChange) {
  // Two tasks that arrive completed in one change (the stored queue, restored once
  // the screen reads it) give two notices, one after the other.
  QList<DownloadTask> stored;
  for (const char* name : {"one.txt", "two.txt"}) {
    writeLocal(folder + "/" + name, name);
    DownloadTask t;
    t.id = QString("c1_/r/") + name + "_1";
    t.filename = name;
    t.state = DownloadTaskState::completed;
    t.progress = 1.0;
    t.localPath = folder + "/" + name;
    t.enqueuedAt = LocalMicros::now();
    t.fileSource = {"c1", QString("/r/") + name};
    stored.push_back(t);
  }
  // Written before the harness is mounted, so that the queue finds both tasks when it restores.
  ASSERT_TRUE(prefs->setString(DownloadManagerNotifier::kStoreKey, QString::fromUtf8(downloadTasksToJsonText(stored))).ok());
  mountHarness();
  open({.initialPath = root});
  // The folder comes first although "build.log" sorts before "project"; the files follow by name
  // without regard to case.
  EXPECT_EQ(names(), (QStringList{"project", "build.log", "notes.pdf", "README.md", "sunrise.png"}));
  ASSERT_TRUE(drive([&] { return !screen->noticesShown().isEmpty(); }));
  // The second completion is held back while the first notice is up. noticesShown() is a running
  // record, so a name stays in it after its notice has gone.
  EXPECT_EQ(screen->noticesShown(), QStringList{"one.txt"});
  harness->renderToPng("files-screen-sample-home");
  // Opening the file also ends its notice, which lets the next one appear without waiting out its
  // time.
  QTest::mouseClick(screen->notice()->openButton(), Qt::LeftButton);
  ASSERT_TRUE(drive([&] { return !launcher->launched.isEmpty(); }));
  EXPECT_EQ(launcher->launched.last(), QUrl::fromLocalFile(folder + "/one.txt"));
  EXPECT_EQ(screen->noticesShown(), (QStringList{"one.txt", "two.txt"})) << "the next one follows";
  clock.advance(Millis(6100));
  settle();
  EXPECT_FALSE(screen->notice()->isVisible()) << "a notice stays 6 s";

  // A download from the listing: the badge counts it, and its completion gives one notice.
  const RemoteFile log = *std::find_if(screen->entries().begin(), screen->entries().end(),
                                       [](const RemoteFile& f) { return f.name == "build.log"; });
  // At this rate the 3 MiB log takes about 1.5 s, so the badge can be read before the download
  // ends.
  files->faults().bytesPerSecond = 2 * kMiB;
  screen->_enqueueDownload(log);
  harness->settle();
  EXPECT_TRUE(harness->find<QLabel>("files-downloads-badge")->isVisible());
  EXPECT_EQ(harness->find<QLabel>("files-downloads-badge")->text(), "1");
  DownloadManagerNotifier& q = downloads();
  // Two notices came from the restored tasks, so the third is this download's.
  ASSERT_TRUE(drive([&] { return screen->noticesShown().size() == 3; }));
  EXPECT_EQ(screen->noticesShown().last(), "build.log");
  const QList<DownloadTask> all = q.state().tasks.values();
  const auto done = std::find_if(all.begin(), all.end(), [](const DownloadTask& t) { return t.filename == "build.log"; });
  ASSERT_NE(done, all.end());
  EXPECT_EQ(sha(*done->localPath), sha(root + "/build.log"));
  // Clearing finished tasks announces nothing.
  q.clearCompleted();
  settle();
  EXPECT_EQ(screen->noticesShown().size(), 3);
}

// A finished download says where it lies, in the notice and in its transfers row,
// each with a control that copies the path; an open or share the desktop cannot do
// says so and where the file is, on the files page itself.
TEST_F(FilesScreenTest, AFinishedDownloadShowsWhereItLiesAndSaysWhenItCannotBeOpened) {
  const QString local = folder + "/one.txt";
  writeLocal(local, "one");
  DownloadTask t;
  t.id = "c1_/r/one.txt_1";
  t.filename = "one.txt";
  t.state = DownloadTaskState::completed;
  t.progress = 1.0;
  t.localPath = local;
  t.enqueuedAt = LocalMicros::now();
  t.fileSource = {"c1", "/r/one.txt"};
  ASSERT_TRUE(prefs->setString(DownloadManagerNotifier::kStoreKey, QString::fromUtf8(downloadTasksToJsonText({t}))).ok());
  // The launcher now reports failure for each URL, which leads to the "Cannot open" messages
  // below.
  launcher->answer = false;  // no application opens anything here
  mountHarness();
  open({.initialPath = root});
  ASSERT_TRUE(drive([&] { return screen->notice() && screen->notice()->isVisible(); }));
  OverlayHost* host = OverlayHost::of(screen);
  ASSERT_NE(host, nullptr);
  // Gives an empty text when no snack bar is up, so a test can wait for one to appear.
  const auto snack = [&] { return host->snackBars().current() ? host->snackBars().current()->text : QString(); };
  EXPECT_TRUE(screen->notice()->pathText()->isVisible());
  EXPECT_EQ(screen->notice()->pathText()->toolTip(), local);
  QTest::mouseClick(screen->notice()->copyPathButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), local);
  EXPECT_EQ(snack(), "Path copied");
  harness->renderToPng("files-download-notice-path");
  // The "Path copied" bar must go first; otherwise the wait for a non-empty text would end at once
  // on the old message.
  host->snackBars().clear();
  QTest::mouseClick(screen->notice()->openButton(), Qt::LeftButton);
  ASSERT_TRUE(drive([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "Cannot open one.txt: no application here opens it. It is at " + local);
  // `messages` collects what the screen hands to onMessage. It stays empty because the text went
  // to the overlay on the page.
  EXPECT_TRUE(messages.isEmpty()) << "said on the files page, not under it";

  host->snackBars().clear();
  showTransfersSheet(screen, harness->container());
  harness->settle();
  auto* sheet = harness->find<QWidget>("transfers-sheet");
  ASSERT_NE(sheet, nullptr);
  auto* where = sheet->findChild<QLabel*>("transfer-local-path");
  ASSERT_NE(where, nullptr);
  EXPECT_EQ(where->toolTip(), local);
  harness->renderToPng("transfers-row-local-path");
  QTest::mouseClick(sheet->findChild<QToolButton*>("transfer-open"), Qt::LeftButton);
  ASSERT_TRUE(drive([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "Cannot open one.txt: no application here opens it. It is at " + local);
  // Cleared again for the same reason: the share message has to be a new one.
  host->snackBars().clear();
  QTest::mouseClick(sheet->findChild<QToolButton*>("transfer-share"), Qt::LeftButton);
  ASSERT_TRUE(drive([&] { return !snack().isEmpty(); }));
  EXPECT_EQ(snack(), "Sharing is not available on this system. The file is at " + local + " (path copied)");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), local);
  // Sharing has just put this same path on the clipboard. Without clearing it, the last check
  // would pass even if the copy button did nothing.
  QGuiApplication::clipboard()->clear();
  QTest::mouseClick(sheet->findChild<QToolButton*>("transfer-copy-path"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), local);
}

// Brings the queue into a state with one task running, one failed and one completed, so that the
// sheet has all three sections to show. The cancel then turns the button from busy to failed, and
// the folder picker follows on the same page.
TEST_F(FilesScreenTest, PicturesOfTheTransfersSheetTheButtonAndThePicker) {
  mountHarness(QSize(520, 760));
  DownloadManagerNotifier& q = downloads();
  // The 3 MiB log needs about 3 s at this rate, so it is still running when the other two tasks
  // have ended.
  files->faults().bytesPerSecond = kMiB;
  q.enqueueFiles("c1", {{"build.log", root + "/build.log", 3 * kMiB}});
  // Moves the clock on so that the tasks do not share an enqueue time.
  clock.advanceMicros(1);
  // deps() knows no connection but "c1", so this task fails without reaching the daemon.
  q.enqueueFiles("gone", {{"lost.txt", "/srv/lost.txt", 10}});
  clock.advanceMicros(1);
  writeLocal(root + "/ok.txt", "ok");
  q.enqueueFiles("c1", {{"ok.txt", root + "/ok.txt", 2}});
  // One completed and one failed out of three leaves build.log as the one still active.
  ASSERT_TRUE(drive([&] {
    int done = 0, failed = 0;
    q.state().tasks.forEach([&](const DownloadTask& t) {
      done += t.state == DownloadTaskState::completed;
      failed += t.state == DownloadTaskState::failed;
    });
    return done == 1 && failed == 1;
  }));
  auto* page = harness->mount(new QWidget);
  auto* button = new FilesButton(harness->container(), [] {}, QColor(200, 200, 200), page);
  button->move(20, 20);
  button->adjustSize();
  button->show();
  auto* transfers = new TransfersButton(harness->container(), page);
  transfers->move(120, 20);
  harness->settle();
  EXPECT_TRUE(button->mark().busy);
  // lost.txt has failed already, but the running download hides it, as in FilesButtonMarkTest.
  EXPECT_FALSE(button->mark().failed);
  EXPECT_TRUE(button->spinning());
  EXPECT_EQ(button->spec().color, harness->container().read(appThemeProvider).colors.primary);
  EXPECT_TRUE(transfers->isVisible());
  harness->renderToPng("files-button-busy");
  showTransfersSheet(page, harness->container());
  harness->settle();
  auto* sheet = harness->find<QWidget>("transfers-sheet");
  ASSERT_NE(sheet, nullptr);
  for (const char* s : {"transfers-section:transfersActive", "transfers-section:transfersAttention",
                        "transfers-section:transfersRecent"})
    EXPECT_NE(sheet->findChild<QLabel*>(s), nullptr) << s;
  EXPECT_NE(sheet->findChild<QWidget*>("transfers-clear"), nullptr);
  harness->renderToPng("transfers-sheet");
  auto* open = sheet->findChild<QToolButton*>("transfer-open");
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_TRUE(drive([&] { return !launcher->launched.isEmpty(); }));
  // ok.txt is the one completed download, so the open button found in the sheet belongs to its
  // row.
  EXPECT_EQ(launcher->launched.last(), QUrl::fromLocalFile(folder + "/ok.txt"));
  OverlayHost::close(sheet);

  // Cancelling the running one leaves only failures: a red dot, no spin.
  q.cancel(q.state().tasks.values().front().id);
  ASSERT_TRUE(drive([&] { return q.state().activeCount() == 0; }));
  harness->settle();
  // ok.txt is still listed as completed and has no effect on the mark; the two failures set it.
  EXPECT_TRUE(button->mark().failed);
  EXPECT_FALSE(button->spinning());
  EXPECT_TRUE(transfers->mark().alert);
  harness->renderToPng("files-button-failed");

  QDir().mkpath(root + "/beta");
  QDir().mkpath(root + "/Alpha");
  QDir().mkpath(root + "/gamma");
  // Started without being awaited, because the picker does not finish until a folder is chosen.
  // `chosen` gets its value then.
  auto chosen = testing::start(showFolderPickerSheet(page, harness->container(), service, "src/app"));
  harness->settle();
  auto* picker = harness->find<FolderPickerSheet>("folder-picker");
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(drive([&] { return !picker->loading(); }));
  EXPECT_EQ(picker->currentPath(), root) << "a relative start opens the home folder";
  QStringList subfolders;
  for (const DaemonFileEntry& e : picker->entries()) subfolders << e.name;
  // Compares positions instead of the whole list, because the sample home has folders of its own,
  // such as project.
  EXPECT_TRUE(subfolders.indexOf("Alpha") < subfolders.indexOf("beta") && subfolders.indexOf("beta") < subfolders.indexOf("gamma"));
  EXPECT_FALSE(subfolders.contains("README.md")) << "files never appear";
  EXPECT_TRUE(picker->canUse());
  harness->renderToPng("folder-picker");
  picker->useThisFolder();
  ASSERT_TRUE(drive([&] { return chosen->has_value(); }));
  // The outer value says that the picker has finished, the inner one is the folder it returned.
  EXPECT_EQ(**chosen, root);
}

}  // namespace
}  // namespace wendrake
