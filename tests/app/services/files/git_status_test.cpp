// Parsing of git's porcelain status, and the three git commands run by the tmux
// daemon in a real repository.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/services/daemon/daemon_client.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/git_status.h"
#include "app/theme/design_colors.h"
#include "tests/peers/sample_home.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// Checks the status parser twice: first on literal porcelain text, then on what real git prints.
// The table tests need no process and compare every parsed field as well as the exact command
// strings. The fixture builds a repository in a temporary folder, starts the tmux daemon, connects
// a client to it and puts the file service on top, in that order, since each step uses the one
// before. Its tests start a service coroutine, wait for the result and hand the text to the same
// parser.
TEST(GitStatusParseTest, HeadersAndPaths) {
  // A header without a bracket leaves both counts at 0, and one with only "behind" leaves ahead at
  // 0. The upstream after "..." is not part of the branch, while the text for a detached head is
  // kept whole as the branch.
  const struct {
    const char* header;
    std::optional<QString> branch;
    int ahead, behind;
  } headers[] = {{"## main...origin/main [ahead 2, behind 1]", "main", 2, 1},
                 {"## No commits yet on main", "main", 0, 0},
                 {"## HEAD (no branch)", "HEAD (no branch)", 0, 0},
                 {"## dev [behind 7]", "dev", 0, 7}};
  for (const auto& row : headers) {
    const GitStatus s = GitStatus::parse(QString::fromUtf8(row.header) + "\n", "/repo");
    EXPECT_EQ(s.branch, row.branch) << row.header;
    EXPECT_EQ(s.ahead, row.ahead) << row.header;
    EXPECT_EQ(s.behind, row.behind) << row.header;
  }

  // A blank status column shows as a dot in the badge, so "R " becomes "R·" and " M" becomes "·M".
  // For a rename the path is the one after the arrow. Quoted names are unescaped as UTF-8 bytes:
  // \303\251 is the two bytes of "é".
  const struct {
    const char* line;
    const char* folder;
    QString path, fullPath, badge, label;
    bool untracked, staged, dirty, deleted;
  } files[] = {
      {"R  old.txt -> new.txt", "/repo", "new.txt", "/repo/new.txt", "R·", "staged renamed", false, true, false, false},
      {"?? \"with space.txt\"", "/repo", "with space.txt", "/repo/with space.txt", "??", "Untracked", true, false, false, false},
      {" M src/a.c", "/repo/", "src/a.c", "/repo/src/a.c", "·M", "modified in working tree", false, false, true, false},
      {" M src/a.c", "/", "src/a.c", "/src/a.c", "·M", "modified in working tree", false, false, true, false},
      {"MD x", "/r", "x", "/r/x", "MD", "staged modified · deleted in working tree", false, true, true, true},
      {"?? \"caf\\303\\251 \\\"q\\\".txt\"", "/r", "café \"q\".txt", "/r/café \"q\".txt", "??", "Untracked", true, false, false, false},
      {"R  \"a\\tb\" -> \"\\344\\275\\240.txt\"", "/r", "你.txt", "/r/你.txt", "R·", "staged renamed", false, true, false, false},
      {"A  /abs/p", "/r", "/abs/p", "/abs/p", "A·", "staged added", false, true, false, false},
  };
  for (const auto& row : files) {
    SCOPED_TRACE(row.line);
    // The lone "x" and the empty line are too short to be entries and must be skipped, so each row
    // still gives exactly one file.
    const GitStatus s = GitStatus::parse(QString::fromUtf8(row.line) + "\nx\n\n", row.folder);
    ASSERT_EQ(s.files.size(), 1u);
    const GitFile& f = s.files[0];
    EXPECT_EQ(f.path, row.path);
    EXPECT_EQ(f.fullPath, row.fullPath);
    EXPECT_EQ(f.badge(), row.badge);
    EXPECT_EQ(f.statusLabel(), row.label);
    EXPECT_EQ(f.untracked(), row.untracked);
    EXPECT_EQ(f.staged(), row.staged);
    EXPECT_EQ(f.worktreeDirty(), row.dirty);
    EXPECT_EQ(f.deleted(), row.deleted);
  }
  EXPECT_EQ(GitStatus::parse("?? n\n", "/").files[0].color(), DesignColors::primary());
  EXPECT_EQ(GitStatus::parse(" D n\n", "/").files[0].color(), QColor::fromRgba(0xFFEF4444));
  EXPECT_EQ(GitStatus::parse("M  n\n", "/").files[0].color(), QColor::fromRgba(0xFF3FB950));

  // A single quote cannot stand inside a single-quoted shell word, so the quote is closed, an
  // escaped one added and a new one opened: it's becomes 'it'\''s'.
  EXPECT_EQ(gitStatusCommand("/a/it's"), "cd '/a/it'\\''s' && LC_ALL=C git status --porcelain=v1 --branch");
  // The "--" ends git's options, so a path that begins with a dash is still read as a path.
  EXPECT_EQ(gitDiffCommand("/r", "x y", true), "cd '/r' && LC_ALL=C git diff --staged -- 'x y'");
  EXPECT_EQ(gitDiffCommand("/r", "x", false), "cd '/r' && LC_ALL=C git diff -- 'x'");
}

class GitOverTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString err;
    // Skipping here also skips the test body, but TearDown still runs, with client still null.
    if (!daemon.start(&err)) GTEST_SKIP() << "tmux unavailable: " << err.toStdString();
    ASSERT_TRUE(temp.isValid());
    root = temp.path();  // under /tmp: no repository above it
    ASSERT_TRUE(peers::writeSampleRepository(root + "/it's repo", &err)) << err.toStdString();
    QDir().mkpath(root + "/it's repo/sub");
    // Git prints this name quoted with octal escapes by default, so the unescaping is tried on
    // real output too.
    QFile odd(root + "/it's repo/café.txt");
    ASSERT_TRUE(odd.open(QIODevice::WriteOnly));
    odd.write("x\n");
    odd.close();
    QDir().mkpath(root + "/plain");
    daemon.serveFilesFrom(root);
    daemon.setTokenCheck([](const QString&) { return true; });
    ASSERT_NE(daemon.listen(), 0);
    client = std::make_shared<DaemonClient>();
    auto connected = start(client->connectViaDirectWebSocket("cap", daemon.url() + "/ws", Millis(5000), {}, DaemonIdentity::verified));
    ASSERT_TRUE(waitFor([&] { return connected->has_value(); }, 8000));
    // The first star reaches the optional and the second its result, so the wait above must have
    // succeeded.
    ASSERT_TRUE(**connected);
    service = std::make_shared<DaemonFileService>(client);
  }
  void TearDown() override {
    service.reset();
    if (client) client->dispose();
  }
  // Waits up to 15 s for the coroutine and moves its result out. EXPECT is used because the ASSERT
  // macros only compile in functions that return void.
  template <class T>
  T run(QCoro::Task<T> task) {
    auto out = start(std::move(task));
    EXPECT_TRUE(waitFor([&] { return out->has_value(); }, 15000));
    return std::move(**out);
  }

  peers::TmuxTestDaemon daemon;
  QTemporaryDir temp;
  QString root;
  std::shared_ptr<DaemonClient> client;
  std::shared_ptr<DaemonFileService> service;
};

TEST_F(GitOverTmuxTest, StatusDiffTopLevelAndNotARepository) {
  const QString repo = root + "/it's repo";
  const DaemonResult<QString> status = run(service->gitStatus(repo));
  ASSERT_TRUE(status.ok()) << status.error().message.toStdString();
  const GitStatus parsed = GitStatus::parse(status.value(), repo);
  EXPECT_EQ(parsed.branch, "main");
  // Keyed by path, so the order in which git lists the files does not matter.
  std::map<QString, QString> badges;
  for (const GitFile& f : parsed.files) badges[f.path] = f.badge();
  EXPECT_EQ(badges, (std::map<QString, QString>{{"a.txt", "·M"}, {"b.txt", "M·"}, {"café.txt", "??"}, {"new.txt", "??"}}));
  // A wrongly unescaped name or a badly joined folder would point to a file that does not exist.
  for (const GitFile& f : parsed.files) EXPECT_TRUE(QFileInfo::exists(f.fullPath)) << f.fullPath.toStdString();

  const DaemonResult<QString> diff = run(service->gitDiff(repo, "a.txt", false));
  ASSERT_TRUE(diff.ok());
  EXPECT_TRUE(diff.value().contains("+changed"));
  const DaemonResult<QString> staged = run(service->gitDiff(repo, "b.txt", true));
  ASSERT_TRUE(staged.ok());
  EXPECT_TRUE(staged.value().contains("+staged"));
  // An empty diff is a successful answer with empty text, not an error.
  EXPECT_TRUE(run(service->gitDiff(repo, "b.txt", false)).value().isEmpty()) << "nothing unstaged in b.txt";

  const DaemonResult<QString> top = run(service->gitTopLevel(repo + "/sub"));
  ASSERT_TRUE(top.ok());
  // Git may answer with symbolic links resolved, so both sides are resolved before they are
  // compared.
  EXPECT_EQ(QFileInfo(top.value()).canonicalFilePath(), QFileInfo(repo).canonicalFilePath());

  const DaemonResult<QString> outside = run(service->gitStatus(root + "/plain"));
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().kind, DaemonError::Kind::notGitRepository);
  EXPECT_EQ(outside.error().message, "not a git repository");
}

}  // namespace
}  // namespace wendrake
