#include "app/services/auth/account_device_identity.h"

#include <gtest/gtest.h>

#include "app/services/keychain/secure_storage.h"
#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/storage/fake_secure_store.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

const QString kDeviceIdKey = QStringLiteral("account_client_device_id");

class DeviceIdentityTest : public ::testing::Test {
 protected:
  template <class T>
  T run(QCoro::Task<T> task) {
    auto out = testing::start(std::move(task));
    for (int i = 0; i < 20 && !out->has_value(); ++i) clock.advance(Millis(100));
    EXPECT_TRUE(out->has_value());
    return std::move(out->value());
  }

  FakeClock clock;
  FakeSecureStore store;
  AccountDeviceIdentity identity{std::make_shared<SecureStorageService>(store, false)};
};

TEST_F(DeviceIdentityTest, StoredIdIsTrimmedAndBlankOneReplaced) {
  store.entries()[kDeviceIdKey] = SecureStorageService::encodeValue(QStringLiteral("  wdc_kept  "));
  EXPECT_EQ(run(identity.getOrCreateClientDeviceId()).value(), QStringLiteral("wdc_kept"));

  store.entries()[kDeviceIdKey] = SecureStorageService::encodeValue(QStringLiteral("   "));
  const QString made = run(identity.getOrCreateClientDeviceId()).value();
  EXPECT_TRUE(made.startsWith(u"wdc_"));
  EXPECT_EQ(made.size(), 4 + 36);
  EXPECT_EQ(SecureStorageService::decodeValue(store.entries()[kDeviceIdKey]), made);
}

TEST_F(DeviceIdentityTest, OverlappingFirstCallsGetOneId) {
  store.setDelay(Millis(50));
  auto a = testing::start(identity.getOrCreateClientDeviceId());
  auto b = testing::start(identity.getOrCreateClientDeviceId());
  for (int i = 0; i < 20; ++i) clock.advance(Millis(50));
  ASSERT_TRUE(a->has_value() && b->has_value());
  EXPECT_EQ((*a)->value(), (*b)->value());
}

TEST_F(DeviceIdentityTest, StoreFailureIsReturned) {
  store.failNext(FakeSecureStore::Op::read, SecureStoreError::Kind::other);
  EXPECT_EQ(run(identity.getOrCreateClientDeviceId()).error().kind, AuthFailure::Kind::store);
}

TEST(DeviceNames, SuggestedNameTakesTheFirstSourceThatGivesOne) {
  struct Case {
    const char* label;
    const char* host;
    QString expected;
  };
  const QString system = runningSystemName();
  for (const Case& c : {Case{"", "studio-mac", "studio-mac " + system}, Case{"", "localhost", "Wendrake " + system + " 42"},
                        Case{"", "  ", "Wendrake " + system + " 42"}, Case{"Pixel 8", "studio-mac", "Pixel 8"}}) {
    EXPECT_EQ(suggestedDeviceNameFrom(QString::fromLatin1(c.label), QString::fromLatin1(c.host),
                                      defaultAccountDeviceName(42)),
              c.expected);
  }
#ifdef Q_OS_LINUX
  // The system that runs is named, not the one the product started on.
  EXPECT_EQ(system, QStringLiteral("Linux"));
#endif
  EXPECT_EQ(defaultAccountDeviceName(), QStringLiteral("Wendrake ") + runningSystemName());
}

TEST(DeviceNames, NativeLabel) {
  using Answer = std::map<QString, QString>;
  struct Case {
    Answer answer;
    const char* label;
  };
  const Case cases[] = {
      {{{"platform", "android"}, {"manufacturer", "samsung"}, {"model", "SM-S918B"}}, "Samsung SM-S918B"},
      {{{"platform", "android"}, {"manufacturer", "samsung"}, {"model", "Samsung Galaxy"}}, "Samsung Galaxy"},
      {{{"platform", "ios"}, {"manufacturer", "samsung"}, {"model", "SM-S918B"}}, "SM-S918B"},
      {{{"platform", "android"}, {"manufacturer", "samsung"}, {"model", "  "}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceLabelFromNative(c.answer), QString::fromLatin1(c.label));
  EXPECT_EQ(titleCaseWords(QStringLiteral("  gOOgle   pixel x ")), QStringLiteral("Google Pixel X"));
}

TEST_F(DeviceIdentityTest, HostWithoutTheChannelFallsBackToTheHostName) {
  Messenger messenger;
  AccountDeviceIdentity withChannel(std::make_shared<SecureStorageService>(store, false), &messenger);
  withChannel.setHostNameForTesting(QStringLiteral("studio-mac"));
  auto name = testing::start(withChannel.suggestedDeviceName());
  ASSERT_TRUE(testing::waitFor([&] { return name->has_value(); }));
  EXPECT_EQ(**name, QStringLiteral("studio-mac ") + runningSystemName());

  messenger.setMethodHandler(QString::fromLatin1(kDeviceIdentityChannel), [](MethodCall) -> QCoro::Task<MethodResult> {
    co_return MethodResult::success(ChannelValue::Map{{"platform", "android"}, {"manufacturer", "google"}, {"model", "Pixel 8"}});
  });
  auto labelled = testing::start(withChannel.suggestedDeviceName());
  ASSERT_TRUE(testing::waitFor([&] { return labelled->has_value(); }));
  EXPECT_EQ(**labelled, QStringLiteral("Google Pixel 8"));
}

}  // namespace
}  // namespace wendrake
