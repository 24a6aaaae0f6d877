#include "app/screens/settings/privacy_settings_screen.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "app/models/app_settings.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/providers/settings_provider.h"
#include "app/providers/storage_encryption_provider.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/screens/settings/encryption_job_screen.h"
#include "app/screens/settings/settings_catalog.h"
#include "app/screens/settings/settings_landing.h"
#include "app/screens/settings/settings_rows.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

using namespace std::chrono_literals;

constexpr Millis kPrivacyEraseSnackDuration = 30s;
constexpr Millis kPrivacyPushSnackDuration = 60s;
constexpr int kPrivacyInfoRowPadding = 14;

// The information row of the encryption section: a title and a text of up to three lines.
QWidget* privacyEncryptionInfoRow(const QString& title, const QString& body) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromLatin1(kPrivacyEncryptionInfoName));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(kPrivacyInfoRowPadding, 12, kPrivacyInfoRowPadding, 12);
  line->setSpacing(14);
  auto* icon = new PageSymbol(page_symbols::kLock, ColorRole::primary, 22, row);
  line->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* heading = new ThemedLabel(title, sizedRole(AppTheme::dark().text.bodyLarge, kBodyTextSize + 1), ColorRole::text, row);
  heading->setObjectName(QStringLiteral("privacyEncryptionTitle"));
  heading->setWordWrap(true);
  texts->addWidget(heading);
  auto* text = new ThemedLabel(body, sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize + 1), ColorRole::muted, row);
  text->setObjectName(QStringLiteral("privacyEncryptionBody"));
  text->setWordWrap(true);
  texts->addWidget(text);
  line->addLayout(texts, 1);
  return row;
}

QWidget* privacyRetentionRow(const RetentionRow& entry) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(kPrivacyInfoRowPadding, 10, kPrivacyInfoRowPadding, 10);
  auto* label = new ThemedLabel(QString::fromUtf8(entry.label), sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize),
                                ColorRole::text, row);
  label->setWordWrap(true);
  line->addWidget(label, 1);
  TextStyle mono = sizedRole(AppTheme::dark().text.labelSmall, kSmallTextSize);
  mono.family = QStringLiteral("JetBrains Mono");
  auto* period = new ThemedLabel(QString::fromUtf8(entry.period), mono, ColorRole::muted, row);
  period->setObjectName(QStringLiteral("privacyRetentionPeriod"));
  line->addWidget(period, 0, Qt::AlignRight | Qt::AlignVCenter);
  return row;
}

template <class Op>
std::function<void(bool)> privacySetter(ProviderContainer* c, Op op) {
  return [c, op](bool on) { spawn((c->read(privacyPrefsProvider).*op)(on), "privacy preference"); };
}

}  // namespace

QString privacyRowName(const QString& id) { return QStringLiteral("privacyRow-") + id; }

PrivacySettingsScreen::PrivacySettingsScreen(std::optional<QString> landingFocusKey, QWidget* parent)
    : RebuildingSettingsPage(QStringLiteral("privacySettingsScreen"), parent),
      landing_(std::make_unique<SettingsLanding>(this, std::move(landingFocusKey))) {
  bindScope();
}

PrivacySettingsScreen::~PrivacySettingsScreen() = default;

QString PrivacySettingsScreen::pageTitle(Consumer& c) { return pageText(c, "settingsSectionPrivacy", "Privacy"); }

// The landing measures where its row sits, so it waits until the page is laid out in
// its window: a page built before it is shown schedules it when it appears.
void PrivacySettingsScreen::beforeBuild(Consumer&) {
  if (isVisible()) landing_->scheduleLanding();
}

void PrivacySettingsScreen::showEvent(QShowEvent* event) {
  RebuildingSettingsPage::showEvent(event);
  landing_->scheduleLanding();
}

void PrivacySettingsScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  const AppSettings& settings = c.watch(settingsProvider);
  const PrivacyPrefs& prefs = c.watch(privacyPrefsProvider);
  const auto& account = c.watch(accountInfoProvider);
  ProviderContainer* container = &c.container();
  QPointer<QWidget> page(this);
  auto keyed = [this](const char* id, SettingsBaseRow* row) -> QWidget* {
    row->setObjectName(privacyRowName(QString::fromLatin1(id)));
    return landing_->landing(QString::fromLatin1(id), row);
  };
  auto header = [&](const char* key, const char* fallback) {
    auto* h = new SettingsSectionHeader(pageText(c, key, fallback));
    h->setObjectName(QString::fromLatin1(key));
    column->addWidget(h);
  };

  // Encryption: only once a loaded record says the content is encrypted.
  const AccountInfo* info = account.dataOrNull() && *account.dataOrNull() ? &**account.dataOrNull() : nullptr;
  if (info && info->encryption.encrypted) {
    header("privacyEncryptionHeader", "Encryption");
    const QStringList& classes = info->encryption.deployedClasses;
    const QString body = pageText(c, "privacyEncryptionSettingsBody",
                                  "Sealed at rest with a key specific to your account. Wendrake\u2019s services can "
                                  "decrypt it to provide features (server-side, not end-to-end). Encrypted now:") +
                         QStringLiteral(" ") + (classes.isEmpty() ? QStringLiteral("\u2014") : classes.join(QStringLiteral(", "))) +
                         QStringLiteral(".");
    // The account seals new content; whether what was stored before is converted is
    // the storage status's to say, and the row must not claim more than that page does.
    const StorageEncryptionState& storage = c.watch(storageEncryptionProvider);
    const bool olderPlain = !storage.loading && storage.status && !storage.status->encrypted();
    const QString title = olderPlain ? pageText(c, "privacyEncryptionNewContentTitle", "New content is encrypted")
                                     : pageText(c, "privacyEncryptionSettingsTitle", "Stored content is encrypted");
    QString status;
    if (olderPlain) {
      status = storage.status->migrating()
                   ? pageText(c, "privacyEncryptionExistingConverting", "Existing content is being encrypted")
                   : pageText(c, "privacyEncryptionExistingPlain", "Existing content is not encrypted yet");
    }
    QWidget* infoRow = privacyEncryptionInfoRow(title, body);
    QWidget* manage = keyed("encryption_status",
                            makeSettingsActionRow(Glyph::lock, pageText(c, "privacyEncryptionManageTitle", "Encryption status"),
                                                  status, true, [page] {
                                                    if (page) _pushSettings(page, new EncryptionJobScreen, QStringLiteral("encryption"));
                                                  }));
    column->addWidget(new SettingsGroup({infoRow, manage}));
  }

  const bool localOnly = prefs.localOnlyMode;
  header("privacyMasterHeader", "Mode");
  column->addWidget(new SettingsGroup(
      {keyed("local_only", makeSettingsSwitchRow(Glyph::cloudOff, pageText(c, "settingsLocalOnlyTitle", "Local-only mode"),
                                                 pageText(c, "privacyLocalOnlyLong",
                                                          "Stop sending my data to the cloud. The features below turn off. Your "
                                                          "conversations stay on your own machines, so resume still works."),
                                                 localOnly, true, false,
                                                 privacySetter(container, &PrivacyPrefsNotifier::setLocalOnly)))}));

  header("privacyCloudHeader", "Cloud features");
  column->addWidget(new SettingsGroup({
      keyed("ai_context",
            makeSettingsSwitchRow(Glyph::brain, pageText(c, "privacyAiContextTitle", "AI context on hub"),
                                  pageText(c, "privacyAiContextSubtitle",
                                           "Store recent conversation text on the server to generate titles, narration, and "
                                           "resume search. Kept 30 days. Off = these features degrade; resume still works."),
                                  !localOnly && prefs.aiContextOnHub, !localOnly, false,
                                  privacySetter(container, &PrivacyPrefsNotifier::setAiContextOnHub))),
      keyed("voice_audio_retention",
            makeSettingsSwitchRow(Glyph::microphone, pageText(c, "privacyVoiceAudioTitle", "Voice audio retention"),
                                  pageText(c, "privacyVoiceAudioSubtitle",
                                           "Keep recorded voice clips on the server (for replay). Kept 7 days. Off = dictation "
                                           "still works; audio is transcribed and discarded."),
                                  !localOnly && prefs.voiceAudioRetention, !localOnly, false,
                                  privacySetter(container, &PrivacyPrefsNotifier::setVoiceAudioRetention))),
      keyed("chips_training",
            makeSettingsSwitchRow(Glyph::autoAwesome, pageText(c, "privacyChipsTitle", "Adaptive-chips training"),
                                  pageText(c, "privacyChipsSubtitle",
                                           "Contribute your command suggestions to improve the chip bar. Off = chips still work "
                                           "from the existing model; no new data from you."),
                                  !localOnly && prefs.adaptiveChipsTraining, !localOnly, false,
                                  privacySetter(container, &PrivacyPrefsNotifier::setAdaptiveChipsTraining))),
  }));

  header("privacyCaptureHeader", "Capture on this device");
  const bool pushAllowed = settings.debugLoggingEnabled && !settings.privacyLocalOnlyMode && !localOnly;
  column->addWidget(new SettingsGroup({
      keyed("session_recording",
            makeSettingsSwitchRow(Glyph::heartMonitor, pageText(c, "privacySessionRecordingTitle", "Session recording"),
                                  pageText(c, "privacySessionRecordingSubtitle",
                                           "Records terminal frames, keystrokes, voice, and diagnostics for replay. Kept up to 14 "
                                           "days."),
                                  settings.debugLoggingEnabled && !settings.privacyLocalOnlyMode, !localOnly, true,
                                  [container](bool on) {
                                    spawn(container->read(settingsProvider).setDebugLoggingEnabled(on), "session recording");
                                  })),
      keyed("push_log", makeSettingsActionRow(Glyph::cloudUpload, pageText(c, "privacyPushLogTitle", "Push log now"),
                                              pageText(c, "privacyPushLogSubtitle",
                                                       "Upload this device's diagnostic log to the hub so support can investigate "
                                                       "an issue."),
                                              pushAllowed,
                                              [page, container] {
                                                if (page) spawn(_pushDiagnosticLog(page, *container), "push diagnostic log");
                                              })),
  }));

  header("privacyManageHeader", "Manage my data");
  column->addWidget(new SettingsGroup({keyed(
      "delete_data", makeSettingsActionRow(Glyph::deleteForever, pageText(c, "privacyDeleteTitle", "Delete my data"),
                                           pageText(c, "privacyDeleteSubtitle",
                                                    "Remove my conversations, recordings, and logs from the server. Your machines "
                                                    "keep their own copies, so resume still works."),
                                           true, [page, container] {
                                             if (page) spawn(_confirmAndErase(page, *container), "erase my data");
                                           }))}));

  header("privacyRetentionHeader", "What we keep, and for how long");
  std::vector<QWidget*> retention;
  for (const RetentionRow& entry : kRetentionSummary) retention.push_back(privacyRetentionRow(entry));
  column->addWidget(new SettingsGroup(std::move(retention)));

  auto* note = new FadedLabel(pageText(c, "privacyRetentionNote",
                                       "Resume always works: your conversations live on your own machines, not our servers. "
                                       "Server copies are only kept for the windows above, then removed."),
                              sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, 0.8);
  note->setObjectName(QStringLiteral("privacyRetentionNote"));
  note->setWordWrap(true);
  note->setContentsMargins(4, 12, 4, 0);
  column->addWidget(note);
}

QCoro::Task<void> _confirmAndErase(QWidget* pageArg, ProviderContainer& container) {
  QPointer<QWidget> page(pageArg);
  auto asked = showAccountConfirmDialog(
      page, {.title = dlString(container, QStringLiteral("privacyDeleteDialogTitle"), QStringLiteral("Delete my data?")),
             .body = dlString(container, QStringLiteral("privacyDeleteDialogBody"),
                              QStringLiteral("This permanently removes your conversations, recordings, voice audio, and logs "
                                             "from the server. It cannot be undone. Your own machines keep their local copies, "
                                             "so resume still works. Your account stays signed in.")),
             .cancel = dlString(container, QStringLiteral("cancel"), QStringLiteral("Cancel")),
             .accept = dlString(container, QStringLiteral("privacyDeleteConfirm"), QStringLiteral("Delete")),
             .acceptIsDestructive = true});
  const bool yes = co_await std::move(asked);
  if (!yes || !page || !page->isVisible()) co_return;
  QPointer<OverlayHost> host = pageOverlayHost(page);
  showPageSnack(host, dlString(container, QStringLiteral("privacyDeleting"), QStringLiteral("Removing your data from the server\u2026")),
                kPrivacyEraseSnackDuration);
  const Json answer = co_await container.read(privacyPrefsProvider).eraseMyData();
  if (!host) co_return;
  host->snackBars().hideCurrent();
  std::optional<QString> error;
  if (!answer.is_object()) {
    error = QStringLiteral("no response");
  } else if (auto it = answer.find("error"); it != answer.end() && !it->is_null()) {
    error = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
  }
  if (!error) {
    showPageSnack(host, dlString(container, QStringLiteral("privacyDeleteDone"), QStringLiteral("Your server data was deleted.")));
  } else {
    showPageSnack(host, dlString(container, QStringLiteral("privacyDeleteFailed"), QStringLiteral("Could not delete data")) +
                            QStringLiteral(": ") + redactShownError(*error));
  }
}

QCoro::Task<void> _pushDiagnosticLog(QWidget* pageArg, ProviderContainer& container) {
  QPointer<OverlayHost> host = pageOverlayHost(pageArg);
  showPageSnack(host, dlString(container, QStringLiteral("privacyPushLogSending"), QStringLiteral("Uploading diagnostic log\u2026")),
                kPrivacyPushSnackDuration);
  const bool ok = co_await container.read(hubProvider).pushDiagnosticLogNow();
  if (!host) co_return;
  host->snackBars().hideCurrent();
  showPageSnack(host, ok ? dlString(container, QStringLiteral("privacyPushLogDone"), QStringLiteral("Diagnostic log uploaded to the hub."))
                         : dlString(container, QStringLiteral("privacyPushLogFailed"),
                                    QStringLiteral("Could not upload the log. Check your connection and try again.")));
}

}  // namespace wendrake
