// The files screen's rows, thumbnails, actions, recent view and git view against the
// test daemon's files and a real git repository (with a subfolder).
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include "app/screens/files/files_screen.h"
#include "runtime/async/spawn.h"
#include "runtime/platform/app_folders.h"
#include "tests/app/screens/files/preview/preview_fixture.h"
#include "tests/peers/sample_home.h"

namespace wendrake {
namespace {

using testing::kMiB;

// The tests write their files under root first and mount the screen afterwards, so the first
// listing already sees them. What the screen reports comes back through callbacks: messages
// collects in the fixture's list, mentions in the one here.
class FilesViewsTest : public testing::PreviewFixture {
 protected:
  // The service, the connection and both callbacks are set here whatever the caller passed; the
  // scope key is filled in only when empty. The wait covers the start and the folder listing, not
  // the recent or git loads, so tests of those tabs wait again. EXPECT is used because gtest's
  // ASSERT macros need a function that returns void.
  FilesScreen* openScreen(FilesScreenParams p) {
    if (!harness) mountHarness();
    p.fileService = service;
    p.connectionId = "c1";
    if (p.scopeKey.isEmpty()) p.scopeKey = "c1:main:%1";
    p.onMessage = [this](const QString& m) { messages << m; };
    p.onMention = [this](const QString& m) { mentions << m; };
    screen = harness->mount(new FilesScreen(harness->container(), std::move(p)));
    EXPECT_TRUE(drive([&] { return screen->started() && !screen->loading(); }));
    return screen;
  }
  QStringList recentNames() const {
    QStringList out;
    for (const RemoteFile& f : screen->recentFiles()) out << f.name;
    return out;
  }
  // A QPointer turns null when the widget is deleted, so it does not dangle once the harness is
  // gone.
  QPointer<FilesScreen> screen;
  QStringList mentions;
};

TEST_F(FilesViewsTest, RecentNamesFiltersAndMentions) {
  writeLocal(root + "/src/a.c", "int a;\n");
  writeLocal(root + "/.hidden/h.txt", "h\n");
  openScreen({.initialPath = root, .initialTab = FilesTab::recent});
  // Both conditions are needed: a load that has ended with an empty list would leave nothing to
  // check below.
  ASSERT_TRUE(drive([&] { return !screen->recentLoading() && !screen->recentFiles().isEmpty(); }));
  EXPECT_TRUE(recentNames().contains("src/a.c")) << recentNames().join(",").toStdString();
  EXPECT_TRUE(recentNames().contains(".hidden/h.txt"));
  // The row shows the name and its folder below it.
  auto* row = harness->find<QWidget>("files-row:" + root + "/src/a.c");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->findChild<QLabel*>("files-row-name")->text(), "a.c");
  EXPECT_EQ(row->findChild<QLabel*>("files-row-folder")->text(), "src");
  harness->renderToPng("files-recent-tab");

  // Hidden files off: both switches are written, and the list comes again without them.
  const int loads = screen->recentLoads();
  // The nullopt leaves the gitignored switch as it is. Its key is still expected in the
  // preferences below, as true, next to the hidden key's false. The load count is read before this
  // call, so the wait sees exactly the one reload it causes.
  spawn(screen->_setRecentFilter(false, std::nullopt), "test");
  ASSERT_TRUE(drive([&] { return screen->recentLoads() == loads + 1 && !screen->recentLoading(); }));
  EXPECT_EQ(prefs->getBool(kFilesRecentIncludeHiddenKey), false);
  EXPECT_EQ(prefs->getBool(kFilesRecentIncludeGitignoredKey), true);
  EXPECT_FALSE(recentNames().contains(".hidden/h.txt"));

  // Mentions from the recent tab are relative to its root.
  screen->_mentionFile(screen->recentFiles().front());
  EXPECT_TRUE(mentions.back().startsWith("@./")) << mentions.back().toStdString();
  // The mention text is relative, but the list of mentioned paths keeps the file's full path.
  EXPECT_EQ(screen->mentionedPaths().front(), screen->recentFiles().front().path);
}

TEST_F(FilesViewsTest, AnEmptyRecentListIsAskedForAgainOnEachSelection) {
  QDir().mkpath(root + "/empty");
  openScreen({.initialPath = root + "/empty", .initialTab = FilesTab::recent});
  ASSERT_TRUE(drive([&] { return !screen->recentLoading(); }));
  EXPECT_EQ(harness->find<QLabel>("files-recent-empty")->text(), "No recent remote files.");
  // The count is taken after the first load has ended, so the one extra load can only come from
  // selecting the tab again. It is compared without driving the loop, which means the count must
  // go up within selectTab itself.
  const int loads = screen->recentLoads();
  screen->selectTab(FilesTab::server);
  screen->selectTab(FilesTab::recent);
  EXPECT_EQ(screen->recentLoads(), loads + 1);
}

TEST_F(FilesViewsTest, RowsThumbnailsActionsAndDownloads) {
  ASSERT_TRUE(peers::writeSampleHome(root, nullptr, peers::SampleHomeOptions{.logBytes = 1024}));
  // The content is no real picture, which does not matter here: the file has to be settled by its
  // size alone, before any byte is read.
  writeLocal(root + "/huge.png", QByteArray(5 * 1000 * 1000, 'x'));
  writeLocal(root + "/report.PDF", "%PDF");
  QDir().mkpath(root + "/photos.png");
  openScreen({.initialPath = root, .initialTab = FilesTab::server});
  // The sample picture gets a thumbnail; the 5 MB one is never asked for.
  ASSERT_TRUE(drive([&] { return screen->thumbCache().containsKey(root + "/sunrise.png"); }));
  // The cache holds optionals, so there are two levels: the outer one says the key is known, the
  // inner one holds the thumbnail. A known key with an empty inner value marks a picture that gets
  // none.
  auto cached = screen->thumbCache().get(root + "/huge.png");
  ASSERT_TRUE(cached.has_value());
  EXPECT_FALSE(cached->has_value()) << "no-thumbnail mark";
  // Requests of every type are checked, so a stat or a read of the large picture would fail this
  // as well.
  for (const auto& r : files->requests()) EXPECT_NE(r.path, root + "/huge.png") << r.type.toStdString();
  // No load may still be counted as running once the thumbnail is in the cache.
  EXPECT_EQ(screen->activeThumbLoads(), 0);
  EXPECT_EQ(harness->find<QWidget>("files-row:" + root + "/photos.png")->findChild<QWidget*>("files-thumb"), nullptr)
      << "a folder named like a picture is a folder";
  harness->renderToPng("files-server-rows");

  // The actions sheet copies the path; the row's download queues the file and says so.
  RemoteFile log;
  // If the listing lacked build.log, log would stay empty and the clipboard check below would
  // fail.
  for (const RemoteFile& f : screen->entries())
    if (f.name == "build.log") log = f;
  screen->_showFileActions(log);
  harness->settle();
  ASSERT_TRUE(harness->click("files-action-copy"));
  EXPECT_EQ(QApplication::clipboard()->text(), root + "/build.log");
  screen->_enqueueDownload(log);
  // A desktop says where the file goes.
  EXPECT_EQ(messages.back(), "Downloading build.log to " + AppFolders::applicationSupport() + "/downloads");
  // A tap on a file opens its preview.
  screen->_showFilePreview(log);
  harness->settle();
  EXPECT_NE(harness->find<FilePreviewSheet>("file-preview-sheet"), nullptr);
}

TEST_F(FilesViewsTest, GitViewInTheRepositoryAndInASubfolder) {
  const QString repo = root + "/project";
  ASSERT_TRUE(peers::writeSampleRepository(repo));
  // The file is committed and then changed, so git reports it as tracked with a work-tree change.
  // The screen opens in sub, one level below the top folder.
  writeLocal(repo + "/sub/deep.txt", "deep\n");
  ASSERT_TRUE(peers::runGit(repo, {"add", "sub/deep.txt"}));
  ASSERT_TRUE(peers::runGit(repo, {"commit", "-q", "-m", "deep"}));
  writeLocal(repo + "/sub/deep.txt", "deep\nchanged\n");
  openScreen({.initialPath = repo + "/sub", .initialTab = FilesTab::git});
  ASSERT_TRUE(drive([&] { return screen->gitLoaded(); }));
  EXPECT_EQ(screen->_gitBranchLabel(), "branch main");
  EXPECT_EQ(screen->gitTopLevel(), repo);
  // Git's paths are relative to the top folder, so the keys read "sub/deep.txt" even though the
  // screen stands in sub.
  std::map<QString, GitFile> byPath;
  for (const GitFile& f : screen->gitFiles()) byPath[f.path] = f;
  ASSERT_TRUE(byPath.count("sub/deep.txt"));
  // Joined to the current folder instead, the path would become project/sub/sub/deep.txt, which
  // does not exist.
  EXPECT_EQ(byPath["sub/deep.txt"].fullPath, repo + "/sub/deep.txt") << "resolved from the top folder";
  EXPECT_EQ(byPath["a.txt"].fullPath, repo + "/a.txt");
  // Its diff opens in the top folder; the mention is relative to the current folder.
  screen->_showGitDiff(byPath["sub/deep.txt"]);
  harness->settle();
  ASSERT_TRUE(drive([&] { return harness->find<QLabel>("files-diff-text") != nullptr; }));
  EXPECT_TRUE(harness->find<QLabel>("files-diff-text")->text().contains("changed"));
  harness->renderToPng("files-git-diff-sheet");
  // The diff sheet is closed and the harness settled before the next sheet opens.
  OverlayHost::close(harness->find<QWidget>("files-git-diff-sheet"));
  harness->settle();
  // The name still carries the sub/ prefix, but the mention is built from the full path:
  // project/sub/deep.txt seen from project/sub gives "@./deep.txt".
  screen->_mentionFile(RemoteFile{byPath["sub/deep.txt"].fullPath, "sub/deep.txt"});
  EXPECT_EQ(mentions.back(), "@./deep.txt");
  // An untracked file opens its preview, which reads the right file.
  screen->_showGitDiff(byPath["new.txt"]);
  harness->settle();
  auto* preview = harness->find<FilePreviewSheet>("file-preview-sheet");
  ASSERT_NE(preview, nullptr);
  // The text is an optional that stays empty until the file has been read.
  ASSERT_TRUE(drive([&] { return preview->text().has_value(); }));
  EXPECT_EQ(*preview->text(), "untracked\n");
  preview->closeSheet();
  harness->settle();
  screen->selectTab(FilesTab::server);
  screen->selectTab(FilesTab::git);
  harness->renderToPng("files-git-tab");
}

TEST_F(FilesViewsTest, StagedAndWorkTreeDiffsAndNotARepositoryAskedOnce) {
  const QString repo = root + "/project";
  ASSERT_TRUE(peers::writeSampleRepository(repo));
  // c.txt is staged once and then edited again, so it differs both between commit and index and
  // between index and work tree.
  writeLocal(repo + "/c.txt", "charlie\nstaged\n");
  ASSERT_TRUE(peers::runGit(repo, {"add", "c.txt"}));
  writeLocal(repo + "/c.txt", "charlie\nstaged\nthen worktree\n");
  openScreen({.initialPath = repo, .initialTab = FilesTab::git});
  ASSERT_TRUE(drive([&] { return screen->gitLoaded(); }));
  // Opens the diff of one path, waits for its label, copies the text and closes the sheet, so the
  // next call finds its own label and not the last one's. A path that git does not list opens
  // nothing and gives an empty text.
  const auto diffOf = [&](const QString& path) {
    for (const GitFile& f : screen->gitFiles())
      if (f.path == path) screen->_showGitDiff(f);
    harness->settle();
    QString text;
    drive([&] {
      auto* l = harness->find<QLabel>("files-diff-text");
      if (l) text = l->text();
      return l != nullptr;
    });
    OverlayHost::close(harness->find<QWidget>("files-git-diff-sheet"));
    harness->settle();
    return text;
  };
  const QString both = diffOf("c.txt");
  EXPECT_TRUE(both.contains("then worktree")) << "the work tree's diff";
  // The index already holds the charlie line, so a diff from index to work tree may show it only
  // as context, without a plus sign.
  EXPECT_FALSE(both.contains("+charlie"));
  const QString staged = diffOf("b.txt");
  EXPECT_TRUE(staged.contains("staged")) << "the index's diff";

  QDir().mkpath(root + "/plain");
  // Taken before the navigation, so the final check covers the navigation and both later
  // selections of the git tab: together they may ask git once.
  const int before = screen->gitLoads();
  screen->_navigateTo(root + "/plain");
  ASSERT_TRUE(drive([&] { return !screen->loading(); }));
  screen->selectTab(FilesTab::server);
  screen->selectTab(FilesTab::git);
  ASSERT_TRUE(drive([&] { return screen->gitLoaded(); }));
  // The plain folder lies beside project, not inside it, so git finds no repository there. That
  // answer is kept, and selecting the tab again does not repeat the question.
  EXPECT_TRUE(screen->notARepository());
  screen->selectTab(FilesTab::server);
  screen->selectTab(FilesTab::git);
  EXPECT_EQ(screen->gitLoads(), before + 1) << "asked once until navigation";
}

}  // namespace
}  // namespace wendrake
