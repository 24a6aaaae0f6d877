#include "app/screens/pairing/install_command_screen.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/screens/pairing/onboarding_chrome.h"
#include "app/services/auth/account_machine_scope.h"
#include "app/services/auth/auth_notifier.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

QString installExpiryText(qint64 expiresAtUnixSeconds) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(expiresAtUnixSeconds).toLocalTime();
  return QLocale::system().toString(local.time(), QLocale::ShortFormat);
}

namespace {

constexpr int kInstallPageWidth = 640;
enum InstallBody { installLoading = 0, installError = 1, installCommand = 2, installConnected = 3 };

}  // namespace

InstallCommandScreen::InstallCommandScreen(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("installCommandScreen"));
  auto* outer = edgeColumn(this, 0);
  outer->addWidget(onboardingTopBar(QStringLiteral("install"), QStringLiteral("Add a computer"), nullptr, this));
  auto* scroll = edgeScrollArea(this);
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->addStretch();
  body_ = new QStackedWidget(page);
  body_->setMaximumWidth(kInstallPageWidth);
  centre->addWidget(body_, 1, Qt::AlignTop);
  centre->addStretch();
  const TextTheme& text = AppTheme::dark().text;

  auto* loading = new ThemedLabel(QStringLiteral("\u2026"), text.titleLarge, ColorRole::muted, body_);
  loading->setObjectName(QStringLiteral("installLoading"));
  loading->setAlignment(Qt::AlignCenter);
  body_->addWidget(loading);

  auto* errorBody = new QWidget(body_);
  auto* errorColumn = new QVBoxLayout(errorBody);
  errorText_ = new ThemedLabel(QString(), text.bodyLarge, ColorRole::error, errorBody);
  errorText_->setObjectName(QStringLiteral("installError"));
  errorText_->setAlignment(Qt::AlignCenter);
  auto* retry = new AppButton(ButtonVariant::outlined, Glyph::refresh, QStringLiteral("Try again"), errorBody);
  retry->setObjectName(QStringLiteral("installRetry"));
  connect(retry, &QAbstractButton::clicked, this, [this] { mint(); });
  errorColumn->addWidget(errorText_);
  errorColumn->addWidget(retry, 0, Qt::AlignCenter);
  errorColumn->addStretch();
  body_->addWidget(errorBody);

  auto* commandBody = new QWidget(body_);
  auto* column = new QVBoxLayout(commandBody);
  column->setContentsMargins(16, 16, 16, 32);
  column->setSpacing(12);
  column->addWidget(new ThemedText(QStringLiteral("onbInstallRunOnComputer"),
                                   QStringLiteral("Run this on the computer you want to add."),
                                   sizedRole(text.titleLarge, 20, true), ColorRole::text, commandBody));
  column->addWidget(new ThemedText(
      QStringLiteral("onbInstallPasteHint"),
      QStringLiteral("Open a terminal on that computer, paste the command, and it will appear here once it connects."),
      text.bodyMedium, ColorRole::muted, commandBody));
  platforms_ = new SegmentedControl(
      {Segment{QStringLiteral("macOS / Linux"), Glyph::none, QStringLiteral("installMacLinux")},
       Segment{QStringLiteral("Windows"), Glyph::none, QStringLiteral("installWindows")}},
      0, commandBody);
  platforms_->onSelected = [this](int index) {
    windows_ = index == 1;
    refresh();
  };
  column->addWidget(platforms_, 0, Qt::AlignLeft);
  auto* trust = new AppCard(commandBody);
  trust->setObjectName(QStringLiteral("installTrustNote"));
  auto* trustRow = new QHBoxLayout;
  trustRow->addWidget(new GlyphView(Glyph::shield, ColorRole::primary, 20, trust), 0, Qt::AlignTop);
  auto* trustTexts = new QVBoxLayout;
  trustTexts->addWidget(new ThemedText(
      QStringLiteral("onbInstallTrustWhat"),
      QStringLiteral("Installs the Wendrake helper on that computer. It connects out to Wendrake and lets this account "
                     "view and control the coding-agent terminals running there."),
      text.bodySmall, ColorRole::text, trust));
  const TextStyle italic = text.bodySmall;
  trustTexts->addWidget(new ThemedText(QStringLiteral("onbInstallTrustRemove"),
                                       QStringLiteral("To remove it later, run \u201cwendrake-daemon uninstall\u201d on "
                                                      "that computer, or uninstall it from this account screen."),
                                       italic, ColorRole::muted, trust));
  trustRow->addLayout(trustTexts, 1);
  trust->body()->addLayout(trustRow);
  column->addWidget(trust);
  command_ = new ThemedLabel(QString(), text.bodyMedium, ColorRole::text, commandBody);
  command_->setObjectName(QStringLiteral("installCommand"));
  QFont mono(QString::fromLatin1(Fonts::kTerminalFamily));
  mono.setPixelSize(13);
  command_->setFont(mono);
  command_->setWordWrap(true);
  command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  command_->setFrameShape(QFrame::Box);
  command_->setMargin(10);
  column->addWidget(command_);
  auto* copyButton = new AppButton(ButtonVariant::filled, Glyph::paste, QStringLiteral("Copy command"), commandBody);
  copyButton->setObjectName(QStringLiteral("installCopy"));
  connect(copyButton, &QAbstractButton::clicked, this, [this] { copy(); });
  column->addWidget(copyButton, 0, Qt::AlignLeft);
  waiting_ = new ThemedLabel(QString(), text.bodyMedium, ColorRole::muted, commandBody);
  waiting_->setObjectName(QStringLiteral("installWaiting"));
  waiting_->setWordWrap(true);
  column->addWidget(waiting_);
  expiry_ = new ThemedLabel(QString(), text.bodySmall, ColorRole::muted, commandBody);
  expiry_->setObjectName(QStringLiteral("installExpiry"));
  expiry_->setWordWrap(true);
  column->addWidget(expiry_);
  column->addStretch();
  body_->addWidget(commandBody);

  auto* connectedBody = new QWidget(body_);
  auto* done = new QVBoxLayout(connectedBody);
  done->setContentsMargins(16, 32, 16, 32);
  done->addWidget(new GlyphView(Glyph::checkCircle, ColorRole::primary, 48, connectedBody), 0, Qt::AlignCenter);
  done->addWidget(new ThemedText(QStringLiteral("onbInstallConnected"), QStringLiteral("Computer connected"),
                                 sizedRole(text.titleLarge, 20, true), ColorRole::text, connectedBody,
                                 Qt::AlignCenter));
  machineId_ = new ThemedLabel(QString(), text.bodyMedium, ColorRole::muted, connectedBody);
  machineId_->setObjectName(QStringLiteral("installMachineId"));
  machineId_->setAlignment(Qt::AlignCenter);
  done->addWidget(machineId_);
  auto* doneButton = new AppButton(ButtonVariant::filled, Glyph::check, QStringLiteral("Done"), connectedBody);
  doneButton->setObjectName(QStringLiteral("installDone"));
  connect(doneButton, &QAbstractButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this); nav && nav->isCurrent(this)) nav->pop();
  });
  done->addWidget(doneButton, 0, Qt::AlignCenter);
  done->addStretch();
  body_->addWidget(connectedBody);

  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  bindScope();
}

InstallCommandScreen::~InstallCommandScreen() = default;

void InstallCommandScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  if (!started_) {
    started_ = true;
    if (auto* title = findChild<QLabel*>(QStringLiteral("installTitle"))) title->setText(t("onbInstallTitle", "Add a computer"));
    if (auto* b = findChild<AppButton*>(QStringLiteral("installRetry"))) b->setLabel(t("onbTryAgain", "Try again"));
    if (auto* b = findChild<AppButton*>(QStringLiteral("installCopy"))) b->setLabel(t("onbInstallCopyCommand", "Copy command"));
    if (auto* b = findChild<AppButton*>(QStringLiteral("installDone"))) b->setLabel(t("onbInstallDone", "Done"));
    platforms_->setLabels({t("onbInstallMacLinux", "macOS / Linux"), t("onbInstallWindows", "Windows")});
    mint();
    startWatching();
  }
  const auto& account = c.watch(accountInfoProvider);
  const std::optional<AccountInfo>* record = account.dataOrNull();
  observeMachines(record && *record ? &**record : nullptr);
  refresh();
}

void InstallCommandScreen::mint() {
  loading_ = true;
  error_.reset();
  refresh();
  spawn(_mint(alive_.token()), "install command mint");
}

QCoro::Task<void> InstallCommandScreen::_mint(AliveToken alive) {
  Consumer* consumer = this->consumer();
  if (!consumer) co_return;
  ProviderContainer& container = consumer->container();
  QCoro::Task<AuthResult<EnrollmentCodeResult>> minting = container.read(authProvider).createEnrollmentCode();
  AuthResult<EnrollmentCodeResult> minted = co_await std::move(minting);
  if (!alive) co_return;
  if (minted) {
    result_ = minted.value();
  } else {
    consoleLog(u"InstallCommand", QStringLiteral("createEnrollmentCode failed: ") + minted.error().toString(),
               LogLevel::debug);
    error_ = onboardingText(container, "onbInstallMintFailed", "Couldn\u2019t create an install command just now.");
  }
  loading_ = false;
  refresh();
}

void InstallCommandScreen::startWatching() {
  watchStarted_ = Clock::current().monotonic();
  watch_.startPeriodic(kInstallWatchInterval, [this] { tick(); });
}

void InstallCommandScreen::tick() {
  Consumer* consumer = this->consumer();
  const bool inTime = Clock::current().monotonic() - watchStarted_ <= kInstallWatchLimit;
  if (!consumer || connected_ || !inTime) {
    watch_.stop();
    if (!connected_ && !inTime) {
      timedOut_ = true;
      refresh();
    }
    return;
  }
  consumer->container().invalidate(accountInfoProvider);
}

void InstallCommandScreen::observeMachines(const AccountInfo* account) {
  if (!account || connected_) return;
  const std::optional<QSet<QString>> ids = activeAccountMachineIds(account);
  if (!ids) return;
  if (!baselineTaken_) {
    baseline_ = *ids;
    baselineTaken_ = true;
    return;
  }
  // The first new one in the record's order, not the set's.
  for (const AccountMachineInfo& machine : account->machines) {
    const QString id = machine.machineId.trimmed();
    if (id.isEmpty() || machine.revokedAt || baseline_.contains(id)) continue;
    connected_ = id;
    return;
  }
}

QString InstallCommandScreen::shownCommand() const {
  if (!result_) return {};
  return (windows_ ? result_->installCommandWindows : result_->installCommand).value_or(QString());
}

void InstallCommandScreen::copy() {
  const QString command = shownCommand();
  if (command.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(command);
  if (Consumer* consumer = this->consumer()) {
    onboardingSnack(this, onboardingText(consumer->container(), "onbInstallCopied", "Install command copied"));
  }
}

void InstallCommandScreen::refresh() {
  Consumer* consumer = this->consumer();
  if (!consumer) return;
  ProviderContainer& container = consumer->container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  if (loading_) {
    body_->setCurrentIndex(installLoading);
    return;
  }
  if (error_) {
    errorText_->setText(*error_);
    body_->setCurrentIndex(installError);
    return;
  }
  if (connected_) {
    machineId_->setText(*connected_);
    body_->setCurrentIndex(installConnected);
    return;
  }
  body_->setCurrentIndex(installCommand);
  command_->setText(shownCommand());
  waiting_->setText(timedOut_ ? QStringLiteral("No computer has connected yet. Check that the command finished on "
                                               "that computer, then come back to this page to try again.")
                              : t("onbInstallWaiting", "Waiting for that computer to connect\u2026"));
  waiting_->setRole(timedOut_ ? ColorRole::error : ColorRole::muted);
  expiry_->setVisible(result_.has_value());
  if (result_) {
    expiry_->setText(t("onbInstallExpiresLead", "This command contains a single-use code that expires at") +
                     u' ' + installExpiryText(result_->expiresAt) + u'.');
  }
}

}  // namespace wendrake
