/*
 * Calls prepareOwnerOnlyFile on paths inside a temporary folder and checks what is then on disk or
 * in the error. The fixture gives each test its own folder and small helpers to write and read
 * files, and the modes are compared without Qt's user bits.
 */
#include "app/utils/owner_only_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace wendrake {
namespace {

constexpr QFileDevice::Permissions kOwnerReadWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// 0700 in chmod terms: a folder needs the execute bit before its owner can enter it.
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerReadWrite | QFileDevice::ExeOwner;

// The bits chmod sets; Qt's ReadUser... bits only mirror the owner's.
QFileDevice::Permissions modeOf(const QString& path) {
  return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

class OwnerOnlyFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.isValid()); }
  QString path(const char* relative) const { return root_.path() + u'/' + QLatin1String(relative); }
  static void write(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  static QByteArray read(const QString& file) {
    QFile in(file);
    // The marker keeps a file that cannot be opened from passing as an empty one.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
  }

 private:
  QTemporaryDir root_;
};

TEST_F(OwnerOnlyFile, CreatesTheFoldersAndAnEmptyFileForThisUserOnly) {
  const QString file = path("a/b/journal.jsonl");
  ASSERT_TRUE(prepareOwnerOnlyFile(file));
  EXPECT_EQ(QFileInfo(file).size(), 0);
  EXPECT_EQ(modeOf(file), kOwnerReadWrite);
  EXPECT_EQ(modeOf(path("a/b")), kOwnerFolder);
  // Both missing levels get the owner's mode, not just the innermost folder.
  EXPECT_EQ(modeOf(path("a")), kOwnerFolder);
}

TEST_F(OwnerOnlyFile, AnExistingFileKeepsWhatItHolds) {
  const QString file = path("journal.jsonl");
  write(file, "{\"seq\":1}\n");
  ASSERT_TRUE(prepareOwnerOnlyFile(file));
  EXPECT_EQ(read(file), QByteArray("{\"seq\":1}\n"));
}

TEST_F(OwnerOnlyFile, AFileWhereTheFolderShouldBeIsNamedInTheError) {
  const QString blocker = path("blocker");
  // An ordinary file now has the name the folder needs, so the folder cannot be made.
  write(blocker, {});
  const auto prepared = prepareOwnerOnlyFile(blocker + QStringLiteral("/journal.jsonl"));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error(), QStringLiteral("cannot create ") + blocker);
}

}  // namespace
}  // namespace wendrake
