/*
 * Builds the account encryption page out of the state of storageEncryptionProvider. buildBody
 * picks one view for that state: spinner, error, signed out, encrypted, converting or not yet
 * encrypted. On its way it tells _ensurePolling whether a conversion is running. The timer then
 * refreshes the same provider that buildBody watches, and hideEvent and showEvent drop and resume
 * it. The protect button starts _confirmAndEncrypt, a coroutine that asks, triggers the conversion
 * and reports the result in a snack. busy_ links the two: the coroutine sets it, and the button
 * shows it and refuses clicks by it.
 */
#include "app/screens/settings/encryption_job_screen.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/providers/storage_encryption_provider.h"
#include "app/screens/settings/account_dialogs.h"
#include "app/providers/l10n_source.h"
#include "app/theme/app_theme.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {
namespace {

// The lock of the encrypted view: green tells the state.
const QColor kEncryptedLockColor(0x22, 0xC5, 0x5E);

// Only two states have a line of their own. Anything else, including the empty string buildBody
// passes when the status carries no migration state, reads as "Encrypting your existing data…".
QString encryptionPhaseLine(const QString& state) {
  if (state == QLatin1String("preparing")) return QStringLiteral("Preparing encryption\u2026");
  if (state == QLatin1String("verifying")) return QStringLiteral("Verifying encrypted data\u2026");
  return QStringLiteral("Encrypting your existing data\u2026");
}

// The box is made without a parent and belongs to nobody until the caller adds it to a layout;
// content moves under it through its own column.
QWidget* encryptionView(QWidget* content) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 40, 24, 24);
  column->addWidget(content);
  return box;
}

}  // namespace

EncryptionJobScreen::EncryptionJobScreen(QWidget* parent) : RebuildingSettingsPage(QStringLiteral("encryptionJobScreen"), parent) {
  bindScope();
}

EncryptionJobScreen::~EncryptionJobScreen() = default;

QString EncryptionJobScreen::pageTitle(Consumer& c) {
  return pageText(c, "encryptionJobAccountEncryption", "Account encryption");
}

void EncryptionJobScreen::buildBody(Consumer& c, QVBoxLayout* column) {
  const StorageEncryptionState& state = c.watch(storageEncryptionProvider);
  // Loading and error return before _ensurePolling is reached, so a running timer and
  // shownMigrating_ stay as they were. A refresh that passes through either state therefore does
  // not end the polling.
  if (state.loading) {
    column->addWidget(makeCentredPageSpinner(QStringLiteral("encLoading")));
    return;
  }
  if (state.error) {
    column->addWidget(makeCentredPageMessage(
        pageText(c, "encryptionJobCouldNotLoadYour", "Could not load your encryption status."), QStringLiteral("enc-error")));
    return;
  }
  const std::optional<StorageEncryptionStatus>& status = state.status;
  // Runs ahead of the signed-out return on purpose: with no status the argument is false, which
  // stops a timer left from an earlier conversion.
  _ensurePolling(status && status->migrating());
  if (!status) {
    column->addWidget(makeCentredPageMessage(
        pageText(c, "encryptionJobSignInToView", "Sign in to view your encryption status."), QStringLiteral("enc-signed-out")));
    return;
  }
  auto* content = new QWidget;
  auto* v = edgeColumn(content, 12);
  const TextStyle title = sizedRole(AppTheme::dark().text.titleLarge, 20, true);
  const TextStyle body = sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize);
  // The order decides: a status that reports both encrypted and migrating is shown as encrypted.
  if (status->encrypted()) {
    auto* lock = new PageSymbol(page_symbols::kLock, ColorRole::primary, 48, content);
    lock->setObjectName(QStringLiteral("enc-lock"));
    lock->setFixedColor(kEncryptedLockColor);
    v->addWidget(lock, 0, Qt::AlignHCenter);
    auto* heading = new ThemedLabel(pageText(c, "encryptionJobEncrypted", "Encrypted"), title, ColorRole::text, content);
    heading->setObjectName(QString::fromLatin1(kEncEncryptedName));
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    auto* line = new ThemedLabel(QStringLiteral("Your stored content is sealed at rest with a key specific to your account."),
                                 body, ColorRole::muted, content);
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    v->addWidget(line);
  } else if (status->migrating()) {
    auto* bar = new QProgressBar(content);
    bar->setObjectName(QStringLiteral("enc-progress"));
    // In Qt a range of 0 to 0 turns the bar into a busy indicator without a percentage; the page
    // has only a phase to show, no progress figure.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    v->addWidget(bar);
    auto* phase = new ThemedLabel(encryptionPhaseLine(status->migrationState.value_or(QString())),
                                  sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize, true), ColorRole::text, content);
    phase->setObjectName(QString::fromLatin1(kEncPhaseName));
    phase->setAlignment(Qt::AlignCenter);
    v->addWidget(phase);
    auto* note = new ThemedLabel(pageText(c, "encryptionJobNewDataIsAlready",
                                          "New data is already encrypted. You can keep using the app while existing data converts."),
                                 body, ColorRole::muted, content);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    v->addWidget(note);
  } else {
    auto* open = new PageSymbol(page_symbols::kLockOpen, ColorRole::muted, 48, content);
    open->setObjectName(QStringLiteral("enc-lock-open"));
    v->addWidget(open, 0, Qt::AlignHCenter);
    auto* text = new ThemedLabel(pageText(c, "encryptionJobYourStoredContentIs", "Your stored content is not encrypted at rest yet."),
                                 body, ColorRole::text, content);
    text->setObjectName(QString::fromLatin1(kEncNotYetName));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto* button = new AppButton(ButtonVariant::filled, Glyph::shield,
                                 pageText(c, "encryptionJobProtectExistingData2", "Protect existing data"), content);
    button->setObjectName(QString::fromLatin1(kEncProtectButtonName));
    // Each rebuild makes a new button, so the busy look has to be set again from busy_, which
    // outlives the widgets.
    button->setBusy(busy_);
    QObject::connect(button, &QAbstractButton::clicked, this, [this] {
      if (!busy_) spawn(_confirmAndEncrypt(), "encrypt my data");
    });
    v->addWidget(button, 0, Qt::AlignHCenter);
    auto* oneWay = new ThemedLabel(pageText(c, "encryptionJobThisIsOneWay", "This is one-way and cannot be undone."),
                                   sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, content);
    oneWay->setAlignment(Qt::AlignCenter);
    v->addWidget(oneWay);
  }
  column->addWidget(encryptionView(content));
}

// Starts or stops the periodic refresh and may be called at every rebuild. A timer that already
// runs is left alone, so a rebuild 2 s into the 3 s interval does not push the next refresh back
// to 5 s.
void EncryptionJobScreen::_ensurePolling(bool on) {
  // Recorded before the visibility test below, so a page that is hidden now still knows in
  // showEvent that it has to poll.
  shownMigrating_ = on;
  if (!on) {
    timer_.reset();
    return;
  }
  if (timer_ || !isVisible()) return;
  Consumer* c = consumer();
  if (!c) return;
  timer_ = std::make_unique<Timer>();
  // The tick captures the container and not the page, and looks the notifier up anew each time.
  // The container has to outlive the timer, which the page owns.
  ProviderContainer* container = &c->container();
  timer_->startPeriodic(kPollInterval, [container] {
    spawn(container->read(storageEncryptionProvider).refresh(), "encryption status poll");
  });
}

// Qt marks events that come from the window system, such as minimising, as spontaneous.
// shownMigrating_ is left untouched here, so showEvent can start the timer again.
void EncryptionJobScreen::hideEvent(QHideEvent* event) {
  // Leaving the page ends the polling; the window merely going away does not count.
  if (!event->spontaneous()) timer_.reset();
  RebuildingSettingsPage::hideEvent(event);
}

// Qt has already marked the widget visible when this event arrives, so the isVisible test in
// _ensurePolling passes.
void EncryptionJobScreen::showEvent(QShowEvent* event) {
  RebuildingSettingsPage::showEvent(event);
  if (shownMigrating_) _ensurePolling(true);
}

// Runs from the click to the final snack and may be suspended twice, at the dialog and at the
// request. The page can be deleted or hidden during either wait, so what follows each one starts
// with a check.
QCoro::Task<void> EncryptionJobScreen::_confirmAndEncrypt() {
  // The token lives in the coroutine's own frame and can be asked after the page is gone. It must
  // come first in the conditions below, since isVisible and busy_ already reach into the page.
  const AliveToken alive = alive_.token();
  Consumer* c = consumer();
  if (!c || busy_) co_return;
  ProviderContainer& container = c->container();
  auto asked = showAccountConfirmDialog(
      this, {.title = dlString(container, QStringLiteral("encryptionJobProtectExistingData"), QStringLiteral("Protect existing data?")),
             .body = QStringLiteral("This can't be undone. Your app stays usable \u2014 new data is encrypted right away, and your "
                                    "existing data is converted in the background. Once it starts, encryption cannot be turned "
                                    "off."),
             .cancel = dlString(container, QStringLiteral("uploadCancel"), QStringLiteral("Cancel")),
             .accept = dlString(container, QStringLiteral("encryptionJobEncryptMyData"), QStringLiteral("Encrypt my data"))});
  const bool yes = co_await std::move(asked);
  // busy_ is tested a second time because it is set only after the answer: a second run that was
  // waiting at its own dialog stops here once the first has begun.
  if (!alive || !yes || !isVisible() || busy_) co_return;
  // Set before the rebuild is requested, so the new button comes up busy while the request runs.
  busy_ = true;
  requestRerender();
  const EncryptTriggerResult result = co_await container.read(storageEncryptionProvider).encryptMyData();
  if (!alive || !isVisible()) co_return;
  busy_ = false;
  requestRerender();
  QString text;
  switch (result) {
    case EncryptTriggerResult::started:
      text = dlString(container, QStringLiteral("encryptionJobEncryptingYourData"), QStringLiteral("Encrypting your data\u2026"));
      break;
    case EncryptTriggerResult::disabled:
      text = dlString(container, QStringLiteral("encryptionJobAccountEncryptionIsManaged"),
                      QStringLiteral("Account encryption is managed by your administrator."));
      break;
    case EncryptTriggerResult::inactive:
      text = dlString(container, QStringLiteral("encryptionJobEncryptionIsNotAvailable"),
                      QStringLiteral("Encryption is not available right now."));
      break;
    case EncryptTriggerResult::error:
      text = dlString(container, QStringLiteral("encryptionJobCouldNotStartEncryption"),
                      QStringLiteral("Could not start encryption. Please try again."));
      break;
  }
  showPageSnack(pageOverlayHost(this), text, kResultSnackDuration);
}

}  // namespace wendrake
