/*
 * Tests the secret services from the value encoding up to the choice between the platform's
 * keyring and the app's fallback file. A SecureStorageService call is a coroutine; finish() drives
 * it to its end on a fake clock, while start() leaves it pending so that several can overlap.
 * Results are checked both through the service and underneath it, in the fake platform's entries
 * and in the file read afresh from disk. Delays and failures are switched on in the fake platform
 * and stay in force until changed, so the order of those calls decides what each step meets.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include <QFile>

#include "app/services/keychain/file_secret_store_io.h"
#include "app/services/keychain/resilient_secret_store.h"
#include "app/services/keychain/secure_storage.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/core/log.h"
#include "runtime/platform/app_folders.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Kind = SecureStoreError::Kind;
using StorageKind = SecureStorageError::Kind;
using testing::start;

// Also used to build the path of the process-wide file in the defaults test, so it has to be the
// name the services use on their own.
const QString kFallbackFile = QStringLiteral("secret_fallback.json");
// The index is an ordinary entry in the platform store, so it turns up when a test compares all
// entries.
const QString kIndexKey = QString::fromLatin1(ResilientSecretStore::kKeyIndexKey);

// Runs the task to its end on the fake clock.
template <class T>
T finish(FakeClock& clock, QCoro::Task<T> task) {
  // The result is looked at before each step, so a task that is already done moves no time.
  // Otherwise the clock goes on by 10 ms a step, up to 1000 steps or 10 seconds: a single 50 ms
  // delay takes five steps.
  auto out = start(std::move(task));
  for (int i = 0; i < 1000 && !out->has_value(); ++i) clock.advance(Millis(10));
  // An ASSERT needs a function returning void, so a stuck task is reported by an exception, which
  // ends the test as failed.
  if (!out->has_value()) throw std::runtime_error("the task never finished");
  // One star reaches the shared holder's optional, the second its value. The value is moved out,
  // so the holder is not to be read again.
  return std::move(**out);
}

// Collects console log lines by replacing the process-wide sink, and puts the earlier sink back at
// the end. The installed lambda holds a pointer to this object, so the object must stay where it
// is while it captures.
class LogCapture {
 public:
  LogCapture() : previous_(setConsoleSink([this](LogLevel, const QString& line) { lines << line; })) {}
  ~LogCapture() { setConsoleSink(std::move(previous_)); }
  // Declared before previous_, whose initialiser installs the sink, so the list exists before a
  // line can arrive.
  QStringList lines;

 private:
  LogSink previous_;
};

// A platform store, a fallback file of the test's own, and services over them.
class SecureStorageTest : public ::testing::Test {
 protected:
  QString filePath() const { return folder_ + QLatin1Char('/') + kFallbackFile; }
  // Each call builds a new service over the same platform and the same file, which lets a test
  // stand in for a restart or for two parts of the app. The services refer to the fixture's
  // members and must not outlive it. The file is passed even when the fallback is off.
  std::unique_ptr<SecureStorageService> service(bool fallback) {
    return std::make_unique<SecureStorageService>(platform_, fallback, &file_);
  }
  // Parses the file anew instead of asking file_, whose copy in memory could differ from the disk.
  std::map<QString, QString> onDisk() const { return readSecretFile(filePath()); }

  FakeClock clock_;
  FakeSecureStore platform_;
  // Must stay above file_: members are initialised in order of declaration, and file_ gets its
  // path from filePath(), which reads this folder.
  QString folder_ = testing::freshFolder(QStringLiteral("secure"));
  FileSecretStore file_{filePath()};
};

TEST(SecureStorageEncoding, ValuesAreBase64OfUtf8AndPlainTextStaysReadable) {
  // An empty text is stored as the bare prefix, which keeps it distinct from an entry that does
  // not exist.
  EXPECT_EQ(SecureStorageService::encodeValue(QString()), QStringLiteral("b64:"));
  // The text is the UTF-8 bytes 68 C3 A9, which base64 turns into aMOp.
  EXPECT_EQ(SecureStorageService::encodeValue(QStringLiteral("hé")), QStringLiteral("b64:aMOp"));

  // Text without the exact prefix is returned as it stands, so values stored before encoding or by
  // hand stay readable. Once the prefix is there, decoding is strict: a length that is not a
  // multiple of four, a foreign character, padding in the middle or bytes that are not UTF-8 give
  // no value at all instead of a damaged one.
  const struct {
    const char* stored;
    std::optional<QString> decoded;
  } cases[] = {
      {"b64:", QString()},
      {"b64:aMOp", QStringLiteral("hé")},
      {"b64:77u/YQ==", QStringLiteral("\uFEFFa")},  // a leading byte-order mark is kept
      {"abc", QStringLiteral("abc")},
      {"B64:aMOp", QStringLiteral("B64:aMOp")},  // the prefix is case-sensitive
      {"b64:aMO", std::nullopt},                 // not padded
      {"b64:aM*p", std::nullopt},
      {"b64:/w==", std::nullopt},  // the byte 0xff is not UTF-8
      {"b64:YQ==YQ==", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(SecureStorageService::decodeValue(QString::fromUtf8(c.stored)), c.decoded);
  }
}

TEST_F(SecureStorageTest, TheTextGettersRoundTripAndTellAbsentFromUndecodable) {
  using Save = QCoro::Task<SecureResult<void>> (SecureStorageService::*)(QString);
  using Get = QCoro::Task<SecureResult<std::optional<QString>>> (SecureStorageService::*)();
  // Pointers to member functions let one loop run the same checks on each secret. The key is
  // spelled out because it is the name in the platform store: changing it would orphan values
  // already saved.
  const struct {
    const char* key;
    Save save;
    Get get;
  } secrets[] = {
      {"account_refresh_token", &SecureStorageService::saveAccountRefreshToken,
       &SecureStorageService::getAccountRefreshToken},
      {"account_client_device_id", &SecureStorageService::saveAccountClientDeviceId,
       &SecureStorageService::getAccountClientDeviceId},
      {"gateway_token", &SecureStorageService::saveGatewayToken, &SecureStorageService::getGatewayToken},
  };
  for (const auto& s : secrets) {
    SCOPED_TRACE(s.key);
    const QString key = QString::fromLatin1(s.key);
    auto store = service(false);
    // The parentheses are required, since a call binds tighter than the member pointer operator;
    // unique_ptr has no such operator of its own, hence the dereference.
    auto never = finish(clock_, ((*store).*s.get)());
    ASSERT_TRUE(never.ok());
    EXPECT_EQ(never.value(), std::nullopt);

    ASSERT_TRUE(finish(clock_, ((*store).*s.save)(QString())).ok());
    EXPECT_EQ(platform_.entries().at(key), QStringLiteral("b64:"));
    // Comparing the optional with a QString also demands that it holds a value, so an answer of
    // "absent" would fail here.
    EXPECT_EQ(finish(clock_, ((*store).*s.get)()).value(), QString());

    ASSERT_TRUE(finish(clock_, ((*store).*s.save)(QStringLiteral("s3cret"))).ok());
    EXPECT_EQ(finish(clock_, ((*store).*s.get)()).value(), QStringLiteral("s3cret"));

    // Changed directly in the platform store; the next get has to fetch it again and not answer
    // with the value saved before.
    platform_.entries()[key] = QStringLiteral("abc");
    EXPECT_EQ(finish(clock_, ((*store).*s.get)()).value(), QStringLiteral("abc"));

    platform_.entries()[key] = QStringLiteral("b64:%%%%");
    // The entry exists but cannot be decoded. That is a format error and not an absent value, so
    // the caller can tell damage from never having signed in.
    auto broken = finish(clock_, ((*store).*s.get)());
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, StorageKind::format);
  }
}

TEST_F(SecureStorageTest, SessionMetadataKeepsTextMembersAndAnswersAbsentForAnythingElse) {
  auto store = service(false);
  const QString key = QStringLiteral("account_session_metadata");
  ASSERT_TRUE(finish(clock_, store->saveAccountSessionMetadata(QStringLiteral("a1"), QStringLiteral("d1"),
                                                               QStringLiteral("f1"), QStringLiteral("ann")))
                  .ok());
  // Compared as text, so the order of the members counts as well: they are stored sorted by name.
  EXPECT_EQ(SecureStorageService::decodeValue(platform_.entries().at(key)),
            QStringLiteral(R"({"account_id":"a1","device_id":"d1","family_id":"f1","username":"ann"})"));
  EXPECT_EQ(finish(clock_, store->getAccountSessionMetadata()).value(),
            (std::map<QString, QString>{{QStringLiteral("account_id"), QStringLiteral("a1")},
                                        {QStringLiteral("device_id"), QStringLiteral("d1")},
                                        {QStringLiteral("family_id"), QStringLiteral("f1")},
                                        {QStringLiteral("username"), QStringLiteral("ann")}}));

  // A member that is not text is dropped alone: device_id is the number 7, and account_id still
  // comes back. When the whole value is not an object, the answer is absent.
  const struct {
    const char* stored;
    std::optional<std::map<QString, QString>> read;
  } cases[] = {
      {R"({"account_id":"a1","device_id":7})", std::map<QString, QString>{{QStringLiteral("account_id"), QStringLiteral("a1")}}},
      {R"(["a1"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    platform_.entries()[key] = SecureStorageService::encodeValue(QString::fromUtf8(c.stored));
    EXPECT_EQ(finish(clock_, store->getAccountSessionMetadata()).value(), c.read);
  }
  // Here undecodable data means absent, whereas the plain text getters report a format error for
  // the same entry.
  platform_.entries()[key] = QStringLiteral("b64:%%%%");
  EXPECT_EQ(finish(clock_, store->getAccountSessionMetadata()).value(), std::nullopt);

  // A failing platform read is still reported, so "no session" is not confused with "could not
  // look".
  platform_.failNext(FakeSecureStore::Op::read, Kind::other);
  auto failed = finish(clock_, store->getAccountSessionMetadata());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().kind, StorageKind::platform);
}

TEST_F(SecureStorageTest, DeleteAccountAuthFinishesBothDeletionsBeforeItFails) {
  auto store = service(false);
  platform_.entries()[QStringLiteral("account_refresh_token")] = QStringLiteral("b64:eA==");
  platform_.entries()[QStringLiteral("account_session_metadata")] = QStringLiteral("b64:e30=");
  // With a delay both removals are really pending, so the failure of one arrives while the work as
  // a whole is unfinished.
  platform_.setDelay(Millis(50));
  platform_.failNext(FakeSecureStore::Op::remove, Kind::other);  // the refresh token's
  auto deleted = finish(clock_, store->deleteAccountAuth());
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().kind, StorageKind::platform);
  EXPECT_TRUE(platform_.entries().count(QStringLiteral("account_refresh_token")));
  // The second deletion took effect although the first failed; giving up at the first error would
  // have left the metadata behind.
  EXPECT_FALSE(platform_.entries().count(QStringLiteral("account_session_metadata")));

  // The injected failure is used up, so the retry clears the token. The metadata is already gone
  // by now, and removing an absent entry counts as success.
  EXPECT_TRUE(finish(clock_, store->deleteAccountAuth()).ok());
  EXPECT_FALSE(platform_.entries().count(QStringLiteral("account_refresh_token")));
  EXPECT_TRUE(finish(clock_, store->deletePassword(QStringLiteral("never-stored"))).ok());
}

// The platform store cannot list its entries; the store's own key index has to find
// the per-connection keys, also when their deletions overlap.
TEST_F(SecureStorageTest, DeleteConnectionSecretsFindsPerConnectionKeysAndSparesTheRest) {
  for (bool overlapping : {false, true}) {
    SCOPED_TRACE(overlapping ? "overlapping deletions" : "immediate answers");
    // Both rounds use the same fixture, so the entries and the delay left by the first are reset
    // here.
    platform_.entries().clear();
    platform_.setDelay(Millis(0));
    {
      // Written through a store so that the key index is built, and in a block of its own so that
      // the service below has to find the keys from what is stored and not from this writer's
      // memory.
      ResilientSecretStore writer(platform_, false);
      for (const char* k : {"password_c1", "privatekey_c1", "passphrase_c2", "account_refresh_token", "gateway_token"}) {
        ASSERT_TRUE(finish(clock_, writer.write(QString::fromLatin1(k), QStringLiteral("b64:eA=="))).ok());
      }
    }
    // Put in place behind the store's back, so the index does not list it; the deletion must leave
    // it alone.
    platform_.entries()[QStringLiteral("wendrake_offline_direct_grants_v1")] = QStringLiteral("{\"grants\":[]}");
    // Set only after the preparation, so that just the deletions are slowed down.
    if (overlapping) platform_.setDelay(Millis(20));

    auto store = service(false);
    ASSERT_TRUE(finish(clock_, store->deleteConnectionSecrets()).ok());
    // The connection keys and the gateway token are gone, and the index has shrunk to the one key
    // left. Had overlapping deletions each updated the index from an outdated reading, a deleted
    // key would still be listed here.
    EXPECT_EQ(platform_.entries(),
              (std::map<QString, QString>{{QStringLiteral("account_refresh_token"), QStringLiteral("b64:eA==")},
                                          {kIndexKey, QStringLiteral("[\"account_refresh_token\"]")},
                                          {QStringLiteral("wendrake_offline_direct_grants_v1"),
                                           QStringLiteral("{\"grants\":[]}")}}));

    // Nothing per connection left: only the (absent) gateway token goes, without error.
    ASSERT_TRUE(finish(clock_, store->deleteConnectionSecrets()).ok());
    EXPECT_EQ(platform_.entries().size(), 3u);
  }
}

TEST_F(SecureStorageTest, DeleteConnectionSecretsAlsoClearsTheFallbackFile) {
  // These keys exist in the file only and the platform store is empty, so the deletion has to take
  // the names from the file as well.
  ASSERT_TRUE(file_.write(QStringLiteral("password_c9"), QStringLiteral("b64:eA==")).ok());
  ASSERT_TRUE(file_.write(QStringLiteral("account_refresh_token"), QStringLiteral("b64:eA==")).ok());
  auto store = service(true);
  ASSERT_TRUE(finish(clock_, store->deleteConnectionSecrets()).ok());
  EXPECT_EQ(onDisk(), (std::map<QString, QString>{{QStringLiteral("account_refresh_token"), QStringLiteral("b64:eA==")}}));
}

// A missing keyring and one that fails (locked, refused) both leave the session to the
// file; otherwise a refused write would lose the session at the next start.
TEST(SecureStorageFallback, BothRecognisedPlatformFailuresFallBackToTheFile) {
  for (const Kind kind : {Kind::noBackend, Kind::other}) {
    SCOPED_TRACE(kind == Kind::noBackend ? "no backend" : "platform error");
    FakeClock clock;
    FakeSecureStore platform;
    const QString path = testing::freshFolder(QStringLiteral("secure-fallback")) + QLatin1Char('/') + kFallbackFile;
    FileSecretStore file(path);
    // Created before the service, so the sink is in place when the first failure is logged and is
    // removed after the service is gone.
    LogCapture log;
    SecureStorageService store(platform, true, &file);

    platform.failAll(kind);
    // The platform fails and the file is still empty, which counts as a successful "absent" and
    // not as an error. This is also the call that logs the single line expected below.
    EXPECT_EQ(finish(clock, store.getAccountRefreshToken()).value(), std::nullopt);
    ASSERT_TRUE(finish(clock, store.saveAccountRefreshToken(QStringLiteral("r1"))).ok());
    EXPECT_EQ(readSecretFile(path).at(QStringLiteral("account_refresh_token")),
              SecureStorageService::encodeValue(QStringLiteral("r1")));
    EXPECT_EQ(finish(clock, store.getAccountRefreshToken()).value(), QStringLiteral("r1"));
    ASSERT_EQ(log.lines.size(), 1) << "logged once per store";
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("[secure-storage] OS keyring unavailable (")));
    EXPECT_FALSE(log.lines[0].contains(QStringLiteral("r1")));

    // Recovered but without a value of its own: the file's value still answers, and a
    // value the platform holds wins over it.
    platform.failAll(std::nullopt);
    EXPECT_EQ(finish(clock, store.getAccountRefreshToken()).value(), QStringLiteral("r1"));
    // With the platform working again the new value goes there, and the file keeps r1. The next
    // read returns r2 because the platform is asked first.
    ASSERT_TRUE(finish(clock, store.saveAccountRefreshToken(QStringLiteral("r2"))).ok());
    EXPECT_EQ(finish(clock, store.getAccountRefreshToken()).value(), QStringLiteral("r2"));
    EXPECT_EQ(readSecretFile(path).at(QStringLiteral("account_refresh_token")),
              SecureStorageService::encodeValue(QStringLiteral("r1")));

    // A delete the platform refuses still clears the file.
    platform.failAll(kind);
    ASSERT_TRUE(finish(clock, store.deleteAccountRefreshToken()).ok());
    EXPECT_FALSE(readSecretFile(path).count(QStringLiteral("account_refresh_token")));
    // The count is still one after a recovery and a second outage: the notice is given once per
    // store, not once per outage.
    EXPECT_EQ(log.lines.size(), 1);
  }
}

// A save, a get and a group deletion each fail in turn, so the error is passed on by every kind of
// call used here. The service was given the fixture's file, yet must not create it.
TEST_F(SecureStorageTest, WithoutTheFallbackEveryPlatformFailureReachesTheCaller) {
  auto store = service(false);
  platform_.failAll(Kind::noBackend);
  auto written = finish(clock_, store->saveGatewayToken(QStringLiteral("g1")));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind, StorageKind::noBackend);
  EXPECT_FALSE(finish(clock_, store->getGatewayToken()).ok());
  EXPECT_FALSE(finish(clock_, store->deleteConnectionSecrets()).ok());
  EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(SecureStorageTest, ReadAllPrefersThePlatformsValue) {
  ASSERT_TRUE(file_.write(QStringLiteral("k"), QStringLiteral("from file")).ok());
  ASSERT_TRUE(file_.write(QStringLiteral("only_file"), QStringLiteral("f")).ok());
  // One key is in both places with different values and one is in the file only, so the merged
  // answer shows both the precedence and the union. The key index is not among the values
  // returned.
  ResilientSecretStore store(platform_, true, &file_);
  ASSERT_TRUE(finish(clock_, store.write(QStringLiteral("k"), QStringLiteral("from platform"))).ok());
  EXPECT_EQ(finish(clock_, store.readAll()).value(),
            (std::map<QString, QString>{{QStringLiteral("k"), QStringLiteral("from platform")},
                                        {QStringLiteral("only_file"), QStringLiteral("f")}}));

  // Without the platform the file answers alone, and "k" falls back to the value that the
  // platform's one had covered.
  platform_.failAll(Kind::noBackend);
  EXPECT_EQ(finish(clock_, store.readAll()).value(),
            (std::map<QString, QString>{{QStringLiteral("k"), QStringLiteral("from file")},
                                        {QStringLiteral("only_file"), QStringLiteral("f")}}));
}

TEST_F(SecureStorageTest, EachStoreLogsItsFirstMissingBackendOnce) {
  LogCapture log;
  platform_.failAll(Kind::noBackend);
  auto first = service(true);
  ASSERT_TRUE(finish(clock_, first->saveGatewayToken(QStringLiteral("s3cret-value"))).ok());
  ASSERT_TRUE(finish(clock_, first->getGatewayToken()).ok());
  ASSERT_EQ(log.lines.size(), 1);
  EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("[secure-storage] OS keyring unavailable (")));
  EXPECT_TRUE(log.lines[0].endsWith(QStringLiteral(") — falling back to app-local store on Linux")));
  EXPECT_FALSE(log.lines[0].contains(QStringLiteral("s3cret")));

  // The notice belongs to the store and not to the process, so a new service logs its own and the
  // total becomes 2.
  auto second = service(true);
  ASSERT_TRUE(finish(clock_, second->getGatewayToken()).ok());
  EXPECT_EQ(log.lines.size(), 2);
}

// Every store instance used to rewrite the whole file from its own copy, so one
// writer dropped the other's key (a lost refresh token signs the user out).
TEST_F(SecureStorageTest, ConcurrentWritersOfDifferentKeysBothSurviveInTheFile) {
  platform_.failAll(Kind::noBackend);
  // Each platform attempt now waits before it fails over to the file, so the three saves below are
  // under way at the same time.
  platform_.setDelay(Millis(30));
  auto auth = service(true);
  auto settings = service(true);
  ASSERT_TRUE(finish(clock_, settings->saveGatewayToken(QStringLiteral("old"))).ok());

  // Started without being finished. Two saves come from one service and one from the other, all
  // reaching the same file object.
  auto a = start(auth->saveAccountRefreshToken(QStringLiteral("refresh")));
  auto b = start(settings->saveGatewayToken(QStringLiteral("gateway")));
  auto c = start(auth->saveAccountClientDeviceId(QStringLiteral("device")));
  // One jump of 200 ms leaves room for six waits of 30 ms in a row.
  clock_.advance(Millis(200));
  // An ASSERT, because the next line dereferences the results.
  ASSERT_TRUE(a->has_value() && b->has_value() && c->has_value());
  EXPECT_TRUE((*a)->ok() && (*b)->ok() && (*c)->ok());

  EXPECT_EQ(onDisk(), (std::map<QString, QString>{
                          {QStringLiteral("account_client_device_id"), SecureStorageService::encodeValue(QStringLiteral("device"))},
                          {QStringLiteral("account_refresh_token"), SecureStorageService::encodeValue(QStringLiteral("refresh"))},
                          {QStringLiteral("gateway_token"), SecureStorageService::encodeValue(QStringLiteral("gateway"))}}));
}

// Services built the ordinary way share the one fallback file of the process.
TEST(SecureStorageDefaults, ServicesOnThisHostShareTheProcessWideFallbackFile) {
  FakeClock clock;
  FakeSecureStore platform;
  platform.failAll(Kind::noBackend);
  // The services below are given neither a flag nor a file, so the rest of the test depends on the
  // fallback being on by default here.
  EXPECT_TRUE(ResilientSecretStore::fallbackEnabledOnThisHost());
  {
    SecureStorageService auth(platform);
    SecureStorageService settings(platform);
    // Both have looked at the file before either writes.
    ASSERT_TRUE(finish(clock, auth.getAccountRefreshToken()).ok());
    // If each service kept its own copy, both would hold an empty one from here on, and the later
    // write would drop the other's key.
    ASSERT_TRUE(finish(clock, settings.getGatewayToken()).ok());
    auto a = start(auth.saveAccountRefreshToken(QStringLiteral("refresh")));
    auto b = start(settings.saveGatewayToken(QStringLiteral("gateway")));
    clock.flush();
    ASSERT_TRUE(a->has_value() && b->has_value());
    EXPECT_TRUE((*a)->ok() && (*b)->ok());
  }
  // The file lives in the application's support folder, not in a fresh test folder. A missing key
  // makes at() throw, which fails the test.
  const auto onDisk = readSecretFile(AppFolders::applicationSupport() + QLatin1Char('/') + kFallbackFile);
  EXPECT_EQ(onDisk.at(QStringLiteral("account_refresh_token")), SecureStorageService::encodeValue(QStringLiteral("refresh")));
  EXPECT_EQ(onDisk.at(QStringLiteral("gateway_token")), SecureStorageService::encodeValue(QStringLiteral("gateway")));

  // Built after the first two services are gone, as after a restart.
  SecureStorageService later(platform);
  EXPECT_EQ(finish(clock, later.getAccountRefreshToken()).value(), QStringLiteral("refresh"));
  // The shared file outlives this test, so its two keys are removed for the tests that follow in
  // the same process.
  EXPECT_TRUE(finish(clock, later.deleteAccountRefreshToken()).ok());
  EXPECT_TRUE(finish(clock, later.deleteGatewayToken()).ok());
}

}  // namespace
}  // namespace wendrake
