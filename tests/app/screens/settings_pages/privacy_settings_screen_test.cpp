#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "app/providers/account_info_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/providers/settings_provider.h"
#include "app/screens/settings/encryption_job_screen.h"
#include "app/screens/settings/privacy_settings_screen.h"
#include "app/screens/settings/settings_landing.h"
#include "runtime/providers/async_notifier.h"
#include "tests/app/screens/settings_pages/settings_pages_fixture.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

const QString kErasePath = QStringLiteral("/v1/account/erase");
const QString kPrivacyPath = QStringLiteral("/v1/account/privacy-preferences");

class PrivacySettingsScreenTest : public testing::SettingsPagesHubTest {
 protected:
  PrivacySettingsScreen* mount(std::optional<QString> landing = std::nullopt) {
    page = mountSignedIn(new PrivacySettingsScreen(std::move(landing)));
    // The preferences and the account record arrive from the hub.
    EXPECT_TRUE(until([&] { return requests("GET", kPrivacyPath) > 0 && accountLoaded(); }));
    settleUi();
    return page;
  }
  bool accountLoaded() { return container->state(accountInfoProvider).dataOrNull() != nullptr; }
  SettingsBaseRow* privacyRow(const char* id) { return row(privacyRowName(QString::fromLatin1(id))); }
  bool on(const char* id) { return settingsRowSwitch(privacyRow(id))->isChecked(); }
  bool enabled(const char* id) { return privacyRow(id)->isRowEnabled(); }
  QString encryptionBody() {
    auto* label = find<QLabel>(QStringLiteral("privacyEncryptionBody"));
    return label ? label->text() : QString();
  }
  void setLocalOnly(bool value) {
    auto done = testing::start(container->read(privacyPrefsProvider).setLocalOnly(value));
    ASSERT_TRUE(until([&] { return *done; }));
    settleUi();
  }
  // Taps "Delete my data" and answers the dialog: true accepts, false cancels, none
  // dismisses it with Escape.
  void erase(std::optional<bool> answer) {
    tap(privacyRow("delete_data"));
    ASSERT_TRUE(until([&] { return find(QString::fromLatin1(kAccountDialogAcceptName)) != nullptr; }));
    if (!answer) {
      QTest::keyClick(OverlayHost::of(&harness->window()), Qt::Key_Escape);
    } else {
      tap(find(QString::fromLatin1(*answer ? kAccountDialogAcceptName : kAccountDialogCancelName)));
    }
    ASSERT_TRUE(until([&] { return find(QString::fromLatin1(kAccountDialogAcceptName)) == nullptr; }));
  }

  PrivacySettingsScreen* page = nullptr;
};

TEST_F(PrivacySettingsScreenTest, TheEncryptionSectionFollowsTheLoadedRecord) {
  struct Case {
    const char* name;
    std::optional<bool> encrypted;  // none: the hub sends no encryption object
    QStringList classes;
    QString bodyEnd;  // empty: no section
  };
  const Case cases[] = {
      {"no encryption object", std::nullopt, {}, {}},
      {"not encrypted", false, {QStringLiteral("conversation_text")}, {}},
      {"encrypted, nothing listed", true, {}, QStringLiteral("Encrypted now: \u2014.")},
      {"encrypted with classes", true, {QStringLiteral("conversation_text"), QStringLiteral("voice_audio")},
       QStringLiteral("Encrypted now: conversation_text, voice_audio.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeClient();
    beforeSignIn = [&](const QString& id) {
      if (c.encrypted) accounts.setEncryption(id, *c.encrypted, c.classes);
    };
    mount();
    const bool shown = !c.bodyEnd.isEmpty();
    EXPECT_EQ(find(QStringLiteral("privacyEncryptionHeader")) != nullptr, shown);
    EXPECT_EQ(privacyRow("encryption_status") != nullptr, shown);
    if (shown) {
      EXPECT_TRUE(encryptionBody().endsWith(c.bodyEnd)) << encryptionBody().toStdString();
    }
  }
}

TEST_F(PrivacySettingsScreenTest, TheSectionAppearsOnceAReloadedRecordSaysEncryptedAndItsRowOpensTheEncryptionPage) {
  mount();
  EXPECT_EQ(find(QStringLiteral("privacyEncryptionHeader")), nullptr);
  accounts.setEncryption(accountId, true, {QStringLiteral("conversation_text")});
  container->invalidate(accountInfoProvider);
  ASSERT_TRUE(until([&] { return find(QStringLiteral("privacyEncryptionHeader")) != nullptr; }));
  tap(privacyRow("encryption_status"));
  ASSERT_TRUE(until([&] { return dynamic_cast<EncryptionJobScreen*>(nav->currentPage()) != nullptr; }));
  // The hub seals new content but has not converted what was stored before: the two
  // pages say the same thing about it.
  ASSERT_TRUE(until([&] { return find(QString::fromLatin1(kEncNotYetName)) != nullptr; }));
  nav->back();
  ASSERT_TRUE(until([&] { return nav->currentPage() == page; }));
  auto* title = find<QLabel>(QStringLiteral("privacyEncryptionTitle"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), QStringLiteral("New content is encrypted"));
  EXPECT_EQ(privacyRow("encryption_status")->subtitleLabel()->text(), QStringLiteral("Existing content is not encrypted yet"));
}

TEST_F(PrivacySettingsScreenTest, LocalOnlyTurnsTheCloudAndCaptureControlsOffButKeepsDeleteAndRestoresOnTheWayBack) {
  beforeSignIn = [&](const QString& id) { accounts.setEncryption(id, true, {QStringLiteral("conversation_text")}); };
  mount();
  harness->renderToPng(QStringLiteral("privacy_local_only_off"));
  for (const char* id : {"ai_context", "voice_audio_retention", "chips_training", "session_recording"}) {
    EXPECT_TRUE(on(id)) << id;
    EXPECT_TRUE(enabled(id)) << id;
  }
  EXPECT_TRUE(enabled("push_log"));

  setLocalOnly(true);
  harness->renderToPng(QStringLiteral("privacy_local_only_on"));
  EXPECT_TRUE(on("local_only"));
  for (const char* id : {"ai_context", "voice_audio_retention", "chips_training", "session_recording"}) {
    EXPECT_FALSE(on(id)) << id << " shows off whatever is stored";
    EXPECT_FALSE(enabled(id)) << id;
  }
  EXPECT_FALSE(enabled("push_log"));
  EXPECT_TRUE(enabled("delete_data"));
  EXPECT_TRUE(enabled("local_only"));
  // The stored preferences were left as they were.
  EXPECT_TRUE(container->state(privacyPrefsProvider).aiContextOnHub);
  // A tap on a disabled switch changes nothing.
  tap(settingsRowSwitch(privacyRow("ai_context")));
  EXPECT_TRUE(container->state(privacyPrefsProvider).aiContextOnHub);

  setLocalOnly(false);
  for (const char* id : {"ai_context", "voice_audio_retention", "chips_training", "session_recording"}) EXPECT_TRUE(on(id)) << id;
  EXPECT_TRUE(enabled("push_log"));
}

TEST_F(PrivacySettingsScreenTest, WithDebugLoggingOffSessionRecordingShowsOffYetCanBeTurnedOnAndPushLogWaits) {
  mount();
  tap(settingsRowSwitch(privacyRow("session_recording")));
  ASSERT_TRUE(until([&] { return !container->state(settingsProvider).debugLoggingEnabled; }));
  settleUi();
  EXPECT_FALSE(on("session_recording"));
  EXPECT_TRUE(enabled("session_recording"));
  EXPECT_FALSE(enabled("push_log"));
  tap(settingsRowSwitch(privacyRow("session_recording")));
  ASSERT_TRUE(until([&] { return container->state(settingsProvider).debugLoggingEnabled; }));
  settleUi();
  EXPECT_TRUE(enabled("push_log"));
}

TEST_F(PrivacySettingsScreenTest, AHubThatRefusesAPreferenceFlipsTheSwitchBack) {
  mount();
  records.scriptNext(kPrivacyPath, peers::HubResponse::error(500, QStringLiteral("boom")));
  tap(settingsRowSwitch(privacyRow("chips_training")));
  ASSERT_TRUE(until([&] { return requests("PUT", kPrivacyPath) == 1; }));
  EXPECT_EQ(json::readBool(*hub.requestsTo(kPrivacyPath).back().json(), "adaptiveChipsTraining"), false);
  ASSERT_TRUE(until([&] {
    settleUi(1);
    return on("chips_training");
  }));
  EXPECT_TRUE(container->state(privacyPrefsProvider).adaptiveChipsTraining);
}

TEST_F(PrivacySettingsScreenTest, CancellingOrDismissingTheEraseDialogSendsNothing) {
  mount();
  erase(false);
  erase(std::nullopt);
  settleUi();
  EXPECT_EQ(requests("POST", kErasePath), 0u);
  EXPECT_TRUE(snack().isEmpty());
}

TEST_F(PrivacySettingsScreenTest, TheEraseAnswerDecidesTheMessage) {
  struct Case {
    const char* name;
    std::optional<peers::HubResponse> answer;  // none: the hub's own
    QString message;
  };
  const Case cases[] = {
      {"erased", std::nullopt, QStringLiteral("Your server data was deleted.")},
      {"a body that is no object", peers::HubResponse::raw("[1,2]", "application/json"),
       QStringLiteral("Your server data was deleted.")},
      {"an error entry", peers::HubResponse::json(Json{{"error", "erase_locked"}}),
       QStringLiteral("Could not delete data: erase_locked")},
      {"a null error entry", peers::HubResponse::json(Json{{"error", nullptr}, {"ok", true}}),
       QStringLiteral("Your server data was deleted.")},
      {"an error status", peers::HubResponse::error(503, QStringLiteral("busy")),
       QStringLiteral("Could not delete data: server returned 503")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeClient();
    mount();
    const size_t sent = requests("POST", kErasePath);
    const int erased = records.erasures();
    if (c.answer) records.scriptNext(kErasePath, *c.answer);
    erase(true);
    ASSERT_TRUE(until([&] { return requests("POST", kErasePath) == sent + 1; }));
    EXPECT_EQ(hub.requestsTo(kErasePath).back().json(), Json({{"confirm", "DELETE"}}));
    ASSERT_TRUE(until([&] { return snack() == c.message; })) << snack().toStdString();
    const bool applied = !c.answer || (c.answer->status >= 200 && c.answer->status < 300);
    EXPECT_EQ(records.erasures() - erased, applied ? 1 : 0);
  }
}

TEST_F(PrivacySettingsScreenTest, AnEraseTheHubNeverAnswersEndsWithTheTimeOutAfterNinetySeconds) {
  mount();
  records.scriptNext(kErasePath, peers::HubResponse::silence());
  erase(true);
  ASSERT_TRUE(until([&] { return requests("POST", kErasePath) == 1; }));
  EXPECT_EQ(snack(), QStringLiteral("Removing your data from the server\u2026"));
  EXPECT_EQ(snackDuration(), Millis(30s));
  ASSERT_TRUE(testing::waitRequestsSent());
  advance(85s, 1s);
  settleUi();
  EXPECT_FALSE(snack().startsWith(QStringLiteral("Could not delete data")));
  advance(6s, 1s);
  ASSERT_TRUE(until([&] { return snack().startsWith(QStringLiteral("Could not delete data: ")); })) << snack().toStdString();
  EXPECT_TRUE(snack().contains(QStringLiteral("timeout"))) << snack().toStdString();
}

TEST_F(PrivacySettingsScreenTest, PushLogNowUploadsAndReportsEitherOutcome) {
  mount();
  phoneLogs->uploadAnswers.push_back(peers::HubResponse::json(Json::object()).delayed(2s));
  tap(privacyRow("push_log"));
  ASSERT_TRUE(until([&] { return phoneLogs->uploads.size() == 1; }));
  EXPECT_EQ(snack(), QStringLiteral("Uploading diagnostic log\u2026"));
  EXPECT_EQ(snackDuration(), Millis(60s));
  advance(2500ms);
  ASSERT_TRUE(until([&] { return snack() == QStringLiteral("Diagnostic log uploaded to the hub."); })) << snack().toStdString();
  EXPECT_EQ(phoneLogs->uploads.size(), 1u);
  EXPECT_EQ(json::readQString(phoneLogs->uploadBodies[0], "trigger"), QStringLiteral("manual_push"));

  for (int i = 0; i < 4; ++i) phoneLogs->uploadAnswers.push_back(peers::HubResponse::error(500, QStringLiteral("down")));
  tap(privacyRow("push_log"));
  ASSERT_TRUE(until(
      [&] {
        advance(1s);
        return snack() == QStringLiteral("Could not upload the log. Check your connection and try again.");
      },
      15000))
      << snack().toStdString();
}

TEST_F(PrivacySettingsScreenTest, LandingOnDeleteDataFlashesItOnceAndAnUnknownIdFlashesNothing) {
  mount(QStringLiteral("delete_data"));
  for (int i = 0; i < 60; ++i) {
    clock.advance(10ms);
    harness->settle();
  }
  FocusFlash* target = page->landing().wrapperFor(QStringLiteral("delete_data"));
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->active());
  EXPECT_TRUE(page->landing().scheduled());
  for (const char* other : {"local_only", "push_log"}) EXPECT_FALSE(page->landing().wrapperFor(QString::fromLatin1(other))->active());
  // A rebuild keeps the one wrapper, so the flash does not start again.
  setLocalOnly(true);
  EXPECT_EQ(page->landing().wrapperFor(QStringLiteral("delete_data")), target);

  closeClient();
  mount(QStringLiteral("no_such_row"));
  advance(2s);
  settleUi();
  EXPECT_EQ(page->scrollArea()->verticalScrollBar()->value(), 0);
  for (const char* id : PrivacySettingsScreen::kRowIds) {
    if (FocusFlash* w = page->landing().wrapperFor(QString::fromLatin1(id))) {
      EXPECT_FALSE(w->active()) << id;
    }
  }
}

TEST(PrivacyShownErrors, SecretsAreTakenOutOfAnErrorBeforeItIsShown) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Error transferring http://ada:hunter2@hub.test/v1/account/erase", "Error transferring http://hub.test/v1/account/erase"},
      {"refused: Authorization: Bearer eyJ.abc.def", "refused: Authorization: Bearer ***"},
      {"server returned 500", "server returned 500"},
      {"wss://token@hub/ws and https://x:y@h/", "wss://hub/ws and https://h/"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactShownError(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

}  // namespace
}  // namespace wendrake
