// The peers' demo project is what the demo git plugin says of it: the badge
// "main +2 -1" (two commits ahead of the origin, one behind) and the two changed
// files of its "Changes" list, so the client's own git view agrees with the plugin.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include "tests/peers/sample_home.h"

namespace wendrake {
namespace {

TEST(DemoRepository, TheDemoFolderIsTheRepositoryTheGitPluginReports) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString home = dir.path() + QStringLiteral("/home");
  QString why;
  ASSERT_TRUE(peers::writeSampleHome(home, &why, {.logBytes = 4096})) << why.toStdString();
  ASSERT_TRUE(peers::writeSampleExtras(home, &why)) << why.toStdString();
  ASSERT_TRUE(peers::writeDemoRepository(home, &why)) << why.toStdString();

  QString status;
  ASSERT_TRUE(peers::runGit(home, {"status", "--porcelain=v1", "--branch", "--untracked-files=all"}, &status));
  QStringList lines = status.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  // The badge's segments: the branch, "+2" and "-1".
  EXPECT_EQ(lines.takeFirst(), QStringLiteral("## main...origin/main [ahead 2, behind 1]"));
  // The "Changes" list: src/main.cpp "M", README.md "A"; nothing else is changed or
  // untracked (the samples are committed, the log and the nested repository ignored).
  lines.sort();
  EXPECT_EQ(lines, (QStringList{QStringLiteral(" M src/main.cpp"), QStringLiteral("A  README.md")}));
  // A fetch has something to fetch from: the origin answers.
  EXPECT_TRUE(peers::runGit(home, {"fetch", "-q", "origin"}));
}

}  // namespace
}  // namespace wendrake
