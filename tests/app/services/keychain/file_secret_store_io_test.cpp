/*
 * Checks the file-backed secret store against real files: their modes, how their content is read,
 * the copy held in memory and what a failed write leaves behind. The tests change secrets through
 * a FileSecretStore and then look at the disk by a separate route, stat or readSecretFile, so a
 * correct copy in memory cannot hide a wrong file. Two process-wide settings, the umask and the
 * folder flush hook, are changed only through scope objects that undo the change on the way out.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/keychain/file_secret_store_io.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Gives the permission bits alone, without the file type. A failed stat gives 0, which matches
// none of the expected modes, so a missing file fails the check.
mode_t modeOf(const QString& path) {
  struct stat st {};
  if (stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Puts bytes on disk without going through a store. The file is closed on return, so a reader
// opened afterwards sees all of them. A failed ASSERT leaves only this helper; the calling test
// goes on.
void writeRaw(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Restores the process's umask when the test ends.
class UmaskScope {
 public:
  // umask sets the new mask and returns the old one in the same call, which is how the value to
  // restore is obtained.
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(FileSecretStore, TheFileIsOwnerOnlyFromCreationInAClosedFolder) {
  const QString folder = testing::freshFolder(QStringLiteral("secret-perms"));
  // The folder starts at 0755, so the 0700 expected below can only come from the store tightening
  // it.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
  const QString path = folder + QStringLiteral("/secret_fallback.json");
  // Even a umask that lets everyone read new files gives an owner-only file.
  UmaskScope openMask(0);
  // With a mask of 0 nothing is stripped from the mode asked for at creation, so 0600 has to be
  // the store's own doing.
  FileSecretStore store(path);
  ASSERT_TRUE(store.write(QStringLiteral("k"), QStringLiteral("v")).ok());
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);

  // A file left readable by an older build is replaced by an owner-only one.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  ASSERT_TRUE(store.write(QStringLiteral("k2"), QStringLiteral("v2")).ok());
  EXPECT_EQ(modeOf(path), 0600u);
  // Hidden files are listed too: the rewrite must leave no temporary file beside the real one.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("secret_fallback.json")});
  EXPECT_EQ(readSecretFile(path), (std::map<QString, QString>{{QStringLiteral("k"), QStringLiteral("v")},
                                                               {QStringLiteral("k2"), QStringLiteral("v2")}}));
}

TEST(FileSecretStore, AMissingUnreadableOrMalformedFileReadsAsItsTextMembers) {
  // Content that is not a JSON object reads as an empty map, with no error. In the mixed object
  // the number, the null and the nested object are dropped one by one, and the text members around
  // them survive.
  const struct {
    const char* name;
    std::optional<QByteArray> content;  // none: no file
    std::map<QString, QString> read;
  } cases[] = {
      {"missing", std::nullopt, {}},
      {"not json", QByteArray("{\"k\": "), {}},
      {"an array", QByteArray("[\"k\"]"), {}},
      {"mixed members", QByteArray(R"({"a":"1","b":2,"c":null,"d":{"x":"y"},"e":""})"),
       {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("e"), QString()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so the "missing" case cannot find a file written by another
    // one.
    const QString path = testing::freshFolder(QStringLiteral("secret-read")) + QStringLiteral("/secret_fallback.json");
    if (c.content) writeRaw(path, *c.content);
    FileSecretStore store(path);
    EXPECT_EQ(store.readAll(), c.read);
  }
}

TEST(FileSecretStore, ReadsTheFileOnceAndKeepsItsCopyInStepWithTheFile) {
  const QString path = testing::freshFolder(QStringLiteral("secret-copy")) + QStringLiteral("/secret_fallback.json");
  writeRaw(path, R"({"a":"1"})");
  FileSecretStore store(path);
  EXPECT_EQ(store.read(QStringLiteral("a")), QStringLiteral("1"));
  writeRaw(path, R"({"a":"changed behind its back"})");
  EXPECT_EQ(store.read(QStringLiteral("a")), QStringLiteral("1"));

  // The removal starts from the store's copy, not from the text changed on disk, so the outside
  // edit is gone afterwards as well.
  ASSERT_TRUE(store.remove(QStringLiteral("a")).ok());
  EXPECT_EQ(readSecretFile(path), (std::map<QString, QString>{}));
  EXPECT_EQ(store.read(QStringLiteral("a")), std::nullopt);
}

// Once the new file has been renamed into place it is what every reader sees; a
// failed folder flush must not leave the copy behind it, or the next write of another
// key would put the retired token back on disk.
TEST(FileSecretStore, AFailedFolderFlushAfterTheRenameStillCountsAsWritten) {
  // The hook stands in for the folder flush and reports failure. Clearing it in the destructor
  // keeps the later write, and other tests, from failing the same way.
  struct SyncScope {
    SyncScope() { setSecretFolderSyncForTesting([](const QByteArray&) { return false; }); }
    ~SyncScope() { setSecretFolderSyncForTesting(nullptr); }
  };
  const QString path = testing::freshFolder(QStringLiteral("secret-sync")) + QStringLiteral("/secret_fallback.json");
  FileSecretStore store(path);
  ASSERT_TRUE(store.write(QStringLiteral("account_refresh_token"), QStringLiteral("old")).ok());
  {
    SyncScope failingSync;
    EXPECT_TRUE(store.write(QStringLiteral("account_refresh_token"), QStringLiteral("new")).ok());
  }
  EXPECT_EQ(store.read(QStringLiteral("account_refresh_token")), QStringLiteral("new"));
  ASSERT_TRUE(store.write(QStringLiteral("gateway_token"), QStringLiteral("g")).ok());
  EXPECT_EQ(readSecretFile(path), (std::map<QString, QString>{{QStringLiteral("account_refresh_token"), QStringLiteral("new")},
                                                               {QStringLiteral("gateway_token"), QStringLiteral("g")}}));
}

TEST(FileSecretStore, AFailedRewriteReachesTheCallerAndChangesNothing) {
  const QString folder = testing::freshFolder(QStringLiteral("secret-fail"));
  // The parent folder is never created, so the store has nowhere to put its file and the write has
  // to report an io error.
  FileSecretStore store(folder + QStringLiteral("/missing-folder/secret_fallback.json"));
  auto written = store.write(QStringLiteral("k"), QStringLiteral("v"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, SecureStorageError::Kind::io);
  // The value must not linger in memory either, or the store would answer with a secret that a
  // restart loses.
  EXPECT_EQ(store.read(QStringLiteral("k")), std::nullopt);
  // Removing what is not there writes nothing, so it cannot fail.
  EXPECT_TRUE(store.remove(QStringLiteral("k")).ok());
}

}  // namespace
}  // namespace wendrake
