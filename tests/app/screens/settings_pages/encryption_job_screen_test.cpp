#include <gtest/gtest.h>

#include <QLabel>

#include "app/components/app_button.h"
#include "app/providers/preferences_provider.h"
#include "app/providers/secure_storage_provider.h"
#include "app/providers/storage_encryption_provider.h"
#include "app/screens/settings/encryption_job_screen.h"
#include "tests/app/screens/settings_pages/settings_pages_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

const QString kStoragePath = QStringLiteral("/v1/account/storage");
const QString kEncryptPath = QStringLiteral("/v1/account/storage/encrypt");

Json storageWith(const char* mode, std::optional<const char*> state) {
  Json out{{"stableStorageMode", mode}};
  if (state) out["migration"] = Json{{"state", *state}};
  return out;
}

class EncryptionJobScreenTest : public testing::SettingsPagesHubTest {
 protected:
  EncryptionJobScreen* mount(const Json& storage) {
    records.storage() = storage;
    records.storageScript().clear();
    page = mountSignedIn(new EncryptionJobScreen);
    EXPECT_TRUE(until([&] { return !container->state(storageEncryptionProvider).loading; }));
    settleUi();
    return page;
  }
  size_t reads() const { return requests("GET", kStoragePath); }
  QString text(const char* name) {
    auto* l = find<QLabel>(QString::fromLatin1(name));
    return l ? l->text() : QString();
  }
  AppButton* protect() { return find<AppButton>(QString::fromLatin1(kEncProtectButtonName)); }
  void answerDialog(bool yes) {
    ASSERT_TRUE(until([&] { return find(QString::fromLatin1(kAccountDialogAcceptName)) != nullptr; }));
    tap(find(QString::fromLatin1(yes ? kAccountDialogAcceptName : kAccountDialogCancelName)));
  }

  EncryptionJobScreen* page = nullptr;
};

TEST_F(EncryptionJobScreenTest, EachStatusShowsItsViewAndOnlyAConversionPolls) {
  struct Case {
    const char* name;
    Json storage;
    const char* shown;  // the element that must be there
    const char* picture;  // the file of a picture of the view, or null
    QString phase;      // the phase line, for a conversion
    bool polls;
  };
  const Case cases[] = {
      {"sealed while a conversion state lingers", storageWith("envelope_v1", "verifying"), kEncEncryptedName, nullptr, {}, true},
      {"sealed", storageWith("envelope_v1", std::nullopt), kEncEncryptedName, "encryption_encrypted", {}, false},
      {"completed but not sealed", storageWith("legacy_plaintext", "completed"), kEncNotYetName, "encryption_not_yet", {}, false},
      {"failed", storageWith("legacy_plaintext", "failed"), kEncNotYetName, nullptr, {}, false},
      {"never started", Json::object(), kEncNotYetName, nullptr, {}, false},
      {"preparing", storageWith("legacy_plaintext", "preparing"), kEncPhaseName, nullptr, QStringLiteral("Preparing encryption\u2026"), true},
      {"verifying", storageWith("legacy_plaintext", "verifying"), kEncPhaseName, nullptr, QStringLiteral("Verifying encrypted data\u2026"), true},
      {"an unknown state", storageWith("legacy_plaintext", "shuffling"), kEncPhaseName, "encryption_migrating",
       QStringLiteral("Encrypting your existing data\u2026"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeClient();
    mount(c.storage);
    ASSERT_TRUE(find(QString::fromLatin1(c.shown)));
    if (c.picture) harness->renderToPng(QString::fromLatin1(c.picture));
    if (!c.phase.isEmpty()) {
      EXPECT_EQ(text(kEncPhaseName), c.phase);
    }
    EXPECT_EQ(page->polling(), c.polls);
    const size_t before = reads();
    advance(3100ms);
    EXPECT_TRUE(until([&] { return reads() == before + (c.polls ? 1 : 0); }));
  }
}

TEST_F(EncryptionJobScreenTest, PollingStopsWhenTheConversionEndsAndWhenThePageIsLeft) {
  mount(storageWith("legacy_plaintext", "running"));
  ASSERT_TRUE(page->polling());
  records.storageScript() = {storageWith("legacy_plaintext", "verifying"), storageWith("envelope_v1", "completed")};
  advance(3100ms);
  ASSERT_TRUE(until([&] { return text(kEncPhaseName) == QStringLiteral("Verifying encrypted data\u2026"); }));
  advance(3000ms);
  ASSERT_TRUE(until([&] { return find(QString::fromLatin1(kEncEncryptedName)) != nullptr; }));
  EXPECT_FALSE(page->polling());
  const size_t done = reads();
  advance(9s);
  EXPECT_EQ(reads(), done);

  closeClient();
  mount(storageWith("legacy_plaintext", "running"));
  ASSERT_TRUE(page->polling());
  QPointer<QWidget> root = page;
  auto* top = new QLabel(QStringLiteral("elsewhere"));
  (void)nav->push(top, QStringLiteral("elsewhere"));
  settleUi();
  EXPECT_FALSE(page->polling()) << "a page out of sight stops polling";
  const size_t hidden = reads();
  advance(7s);
  EXPECT_EQ(reads(), hidden);
  nav->back();
  settleUi();
  EXPECT_TRUE(page->polling()) << "back in sight, a running conversion is followed again";
}

TEST_F(EncryptionJobScreenTest, NoRequestFollowsTheClosingOfThePage) {
  records.storage() = storageWith("legacy_plaintext", "running");
  (void)mountSignedIn(new QLabel(QStringLiteral("privacy")));
  QPointer<EncryptionJobScreen> pushed = new EncryptionJobScreen;
  (void)nav->push(pushed, QStringLiteral("encryption"));
  ASSERT_TRUE(until([&] { return pushed && pushed->polling(); }));
  nav->back();
  ASSERT_TRUE(until([&] { return pushed.isNull() || !pushed->isVisible(); }));
  const size_t closed = reads();
  advance(10s);
  EXPECT_EQ(reads(), closed);
}

TEST_F(EncryptionJobScreenTest, EachStartResultShowsItsMessageAndCancelSendsNothing) {
  struct Case {
    const char* name;
    std::optional<peers::HubResponse> answer;
    QString message;
  };
  const Case cases[] = {
      {"started", std::nullopt, QStringLiteral("Encrypting your data\u2026")},
      {"managed", peers::HubResponse::error(403, QStringLiteral("self_encrypt_disabled")),
       QStringLiteral("Account encryption is managed by your administrator.")},
      {"inactive", peers::HubResponse::error(409, QStringLiteral("encryption_inactive")),
       QStringLiteral("Encryption is not available right now.")},
      {"other", peers::HubResponse::error(500, QStringLiteral("boom")),
       QStringLiteral("Could not start encryption. Please try again.")},
  };
  mount(storageWith("legacy_plaintext", std::nullopt));
  tap(protect());
  answerDialog(false);
  settleUi();
  EXPECT_EQ(requests("POST", kEncryptPath), 0u);
  ASSERT_TRUE(protect());
  EXPECT_TRUE(protect()->isEnabled());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeClient();
    mount(storageWith("legacy_plaintext", std::nullopt));
    const size_t sent = requests("POST", kEncryptPath);
    if (c.answer) records.scriptNext(kEncryptPath, *c.answer);
    tap(protect());
    answerDialog(true);
    ASSERT_TRUE(until([&] { return snack() == c.message; })) << snack().toStdString();
    EXPECT_EQ(snackDuration(), Millis(4s));
    EXPECT_EQ(requests("POST", kEncryptPath), sent + 1);
    if (c.answer) {
      ASSERT_TRUE(protect());
      EXPECT_TRUE(protect()->isEnabled());
    } else {
      EXPECT_TRUE(until([&] { return find(QString::fromLatin1(kEncPhaseName)) != nullptr; }));
      EXPECT_TRUE(page->polling());
    }
  }
}

TEST_F(EncryptionJobScreenTest, ASecondPressWhileAStartIsOutstandingDoesNothing) {
  mount(storageWith("legacy_plaintext", std::nullopt));
  records.scriptNext(kEncryptPath, peers::HubResponse::error(500, QStringLiteral("slow")).delayed(2s));
  tap(protect());
  answerDialog(true);
  ASSERT_TRUE(until([&] { return page->busy(); }));
  settleUi();
  ASSERT_TRUE(protect());
  EXPECT_FALSE(protect()->isEnabled());
  tap(protect());
  EXPECT_EQ(find(QString::fromLatin1(kAccountDialogAcceptName)), nullptr) << "no second confirmation";
  ASSERT_TRUE(until([&] { return requests("POST", kEncryptPath) == 1; }));
  ASSERT_TRUE(until([&] {
    advance(100ms);
    return !page->busy();
  }));
  EXPECT_EQ(requests("POST", kEncryptPath), 1u);
}

TEST_F(EncryptionJobScreenTest, WithoutASessionThePageAsksToSignIn) {
  auto prefsStore = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideWithValue(preferenceStoreProvider, prefsStore.get()),
      overrideWithValue(secureStoreBridgeProvider, static_cast<SecureStoreBridge*>(&secure)),
      overrideWithValue(hubUrlProvider, hub.wsUrl()),
  });
  page = mountIn(*container, new EncryptionJobScreen);
  ASSERT_TRUE(until([&] { return find(QStringLiteral("enc-signed-out")) != nullptr; }));
  EXPECT_FALSE(page->polling());
  closeClient();
}

}  // namespace
}  // namespace wendrake
