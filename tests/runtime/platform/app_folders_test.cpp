/*
 * Checks on the real file system that the folders AppFolders hands out, and the files in them, are
 * open to their owner alone, and that a link is neither followed nor accepted as a folder. Two
 * tests point AppFolders at a scratch root under the system's temporary folder. That override
 * outlives a test, so each of them saves the previous root first and puts it back before it cleans
 * up.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

TEST(AppFolders, TemporaryFolderIsPrivateAndStable) {
  const QString tmp = AppFolders::temporary();
  struct stat st {};
  // lstat() describes a link itself and not its target, so a link at this path would fail the
  // directory check below.
  ASSERT_EQ(lstat(QFile::encodeName(tmp).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(AppFolders::temporary(), tmp);
  // Opened up by someone: closed again on the next use.
  ASSERT_EQ(chmod(QFile::encodeName(tmp).constData(), 0755), 0);
  EXPECT_EQ(AppFolders::temporary(), tmp);
  ASSERT_EQ(lstat(QFile::encodeName(tmp).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppFolders, TemporaryFolderRefusesALinkInItsPlace) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folders.
  const QString root = QDir::tempPath() + QStringLiteral("/wendrake-folders-test-%1").arg(getpid());
  QDir(root).removeRecursively();
  QDir().mkpath(root + QStringLiteral("/elsewhere"));
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(root);
  // This is the name temporary() would pick under the overridden root, built from the effective
  // user id. The link has to be in place before the call, or there would be nothing to refuse.
  const QString expected = root + QStringLiteral("/wendrake-%1").arg(geteuid());
  ASSERT_TRUE(QFile::link(root + QStringLiteral("/elsewhere"), expected));
  const QString tmp = AppFolders::temporary();
  // A taken name does not make the call fail: it answers with another folder that is a real one.
  EXPECT_NE(tmp, expected);
  EXPECT_FALSE(QFileInfo(tmp).isSymLink());
  AppFolders::overrideRoot(previousRoot);
  QDir(root).removeRecursively();
  // The replacement folder need not lie under root, so it is removed separately.
  QDir(tmp).removeRecursively();
}

// Gives the permission bits of the path itself, without following a link. A failed lstat() yields
// 07777, which no masked mode can equal, so a missing path fails every comparison.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
  return st.st_mode & 0777;
}

void writeFile(const QString& path, mode_t mode) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
  file.write("private");
  file.close();
  // The mode a file is created with passes through the umask, so chmod() sets it exactly. An
  // ASSERT here ends this helper but not the test that called it.
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

// An older version made the support folder and everything in it with the default
// modes (0755 folders, 0644 files): the next start closes them all to other users,
// and a fresh start makes them closed from the first.
TEST(AppFolders, TheApplicationsFoldersAndFilesAreClosedToOtherUsers) {
  const QString root = QDir::tempPath() + QStringLiteral("/wendrake-support-test-%1").arg(getpid());
  QDir(root).removeRecursively();
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(root);
  const QString support = root + QStringLiteral("/support");
  const QString outside = root + QStringLiteral("/outside.txt");
  ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/sessions/active/r1/audio")));
  ASSERT_TRUE(QDir().mkpath(support + QStringLiteral("/downloads")));
  // mkpath() is subject to the umask as well, so the open starting modes are set by hand. The
  // empty entry is the support folder itself.
  for (const char* folder : {"", "/sessions", "/sessions/active", "/sessions/active/r1", "/sessions/active/r1/audio", "/downloads"})
    ASSERT_EQ(chmod(QFile::encodeName(support + QLatin1String(folder)).constData(), 0755), 0);
  const struct {
    const char* path;
    mode_t before;
    // The owner's bits stay and those of group and others go: 0755 becomes 0700, 0664 becomes
    // 0600.
    mode_t after;
  } files[] = {
      {"/preferences.sqlite", 0644, 0600},
      {"/preferences.sqlite-wal", 0644, 0600},
      {"/sessions/active/r1/timeline.jsonl", 0644, 0600},
      {"/sessions/active/r1/audio/take-1.wav", 0664, 0600},
      {"/downloads/report.pdf", 0666, 0600},
      {"/downloads/tool.sh", 0755, 0700},
      {"/downloads/already.txt", 0600, 0600},
  };
  for (const auto& f : files) writeFile(support + QLatin1String(f.path), f.before);
  writeFile(outside, 0644);
  // chmod() follows links, so changing modes by name alone would also change the file outside.
  ASSERT_TRUE(QFile::link(outside, support + QStringLiteral("/downloads/link-out")));

  AppFolders::closeOwnFoldersToOthers();
  EXPECT_EQ(modeOf(support), 0700u);
  for (const char* folder : {"/sessions", "/sessions/active", "/sessions/active/r1", "/sessions/active/r1/audio", "/downloads"})
    EXPECT_EQ(modeOf(support + QLatin1String(folder)), 0700u) << folder;
  for (const auto& f : files) EXPECT_EQ(modeOf(support + QLatin1String(f.path)), f.after) << f.path;
  EXPECT_EQ(modeOf(outside), 0644u) << "a link is not followed out of the folder";

  // A fresh start: every folder it makes, parents included, is closed at once.
  QDir(root).removeRecursively();
  // The whole root was just removed, so this call has to create both root and support.
  EXPECT_EQ(AppFolders::applicationSupport(), support);
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(support), 0700u);
  ASSERT_TRUE(AppFolders::makeOwnerOnlyFolder(support + QStringLiteral("/file-drop-outbox/17")));
  EXPECT_EQ(modeOf(support + QStringLiteral("/file-drop-outbox")), 0700u);
  EXPECT_EQ(modeOf(support + QStringLiteral("/file-drop-outbox/17")), 0700u);
  // Neither a link nor a file stands in for a folder.
  ASSERT_TRUE(QFile::link(root, support + QStringLiteral("/linked")));
  EXPECT_FALSE(AppFolders::makeOwnerOnlyFolder(support + QStringLiteral("/linked")));
  writeFile(support + QStringLiteral("/plain"), 0644);
  EXPECT_FALSE(AppFolders::makeOwnerOnlyFolder(support + QStringLiteral("/plain")));

  AppFolders::overrideRoot(previousRoot);
  QDir(root).removeRecursively();
}

}  // namespace
}  // namespace wendrake
