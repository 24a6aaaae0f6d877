#include "app/screens/privacy/privacy_onboarding_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_switch.h"
#include "app/components/glyph.h"
#include "app/components/paint_helpers.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/privacy_prefs_provider.h"
#include "app/screens/home_screen.h"
#include "app/screens/settings/account_page_records.h"
#include "app/services/auth/auth_client.h"
#include "app/services/hub/hub_url.h"
#include "app/providers/l10n_source.h"
#include "app/providers/locale_providers.h"
#include "app/theme/app_theme.h"
#include "runtime/async/microtask.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

NotifierProvider<PrivacyPanelAcknowledged> privacyPanelAcknowledgedProvider(
    "privacyPanelAcknowledged", [](Ref&) { return std::make_unique<PrivacyPanelAcknowledged>(); },
    Lifetime::keepAlive);

bool privacyPanelIsDue(const AuthState& auth, const AccountRecordValue& account,
                       const std::optional<QString>& acknowledgedFor) {
  return auth.status == AuthStatus::authenticated && account.loaded() && account.info->consent.privacyPanelNeeded &&
         acknowledgedFor != account.info->accountId;
}

Provider<bool> privacyPanelDueProvider("privacyPanelDue", [](Ref& ref) {
  const AuthState& auth = ref.watch(authProvider);
  if (auth.status != AuthStatus::authenticated) return false;
  return privacyPanelIsDue(auth, ref.watch(accountPageRecordsProvider).account,
                           ref.watch(privacyPanelAcknowledgedProvider));
});

Provider<LocationPromptGate> locationPromptGateProvider("locationPromptGate", [](Ref& ref) {
  LocationPromptGate gate;
  gate.signedIn = ref.watch(authProvider).status == AuthStatus::authenticated;
  if (!gate.signedIn) return gate;
  const AccountRecordValue& account = ref.watch(accountPageRecordsProvider).account;
  gate.accountLoaded = account.loaded();
  if (gate.accountLoaded) {
    gate.accountId = account.info->accountId;
    gate.privacyPanelNeeded = account.info->consent.privacyPanelNeeded;
  }
  gate.privacyPanelAcknowledgedFor = ref.watch(privacyPanelAcknowledgedProvider);
  return gate;
});

namespace {

constexpr int kPrivacyPanelMaxWidth = 480;
constexpr int kPrivacyShieldSize = 56;
constexpr int kPrivacyCardRadius = 12;

// The record step of finishing: the consent to the hub, then the account record
// and the preferences read again. `containerAlive` guards the container, which
// may go while the answer is outstanding.
QCoro::Task<AuthResult<void>> privacyConsentRecordStep(ProviderContainer* container, AliveToken containerAlive,
                                                       QString base, QString token, bool choice) {
  if (token.isEmpty()) co_return fail(AuthFailure::of(AuthFailure::Kind::state, QStringLiteral("not authenticated")));
  const AuthClient client(base);
  Json panelState = Json::object();
  panelState["model_training"] = choice;
  Json preferences = Json::object();
  preferences["adaptive_chips_training"] = choice;
  auto task = client.recordPrivacyConsent(token, std::move(panelState), std::move(preferences));
  AuthResult<void> result = co_await std::move(task);
  if (result && containerAlive) {
    if (container->exists(accountPageRecordsProvider)) {
      spawn(container->read(accountPageRecordsProvider).refresh(), "account record after consent");
    }
    container->invalidate(privacyPrefsProvider);
  }
  co_return result;
}

// A bordered, lightly tinted box: symbol, title, text.
class PrivacyDisclosureCard final : public QWidget, public Themed {
 public:
  PrivacyDisclosureCard(Glyph glyph, const char* titleKey, const char* title, const char* bodyKey, const char* body,
                        QWidget* parent = nullptr)
      : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* icon = new GlyphView(glyph, ColorRole::primary, 22, this);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const ThemeData& base = AppTheme::dark();
    auto* heading = new ThemedText(QString::fromLatin1(titleKey), QString::fromUtf8(title),
                                   sizedRole(base.text.titleMedium, kBodyTextSize, true), ColorRole::text, this);
    auto* text = new ThemedText(QString::fromLatin1(bodyKey), QString::fromUtf8(body),
                                sizedRole(base.text.bodyMedium, kSmallTextSize + 1), ColorRole::muted, this);
    column->addWidget(heading);
    column->addWidget(text);
    row->addLayout(column, 1);
  }
  void applyTheme(const ThemeData& theme) override {
    border_ = theme.colors.outlineVariant.isValid() ? theme.colors.outlineVariant : theme.colors.outline;
    fill_ = theme.colors.primary;
    fill_.setAlphaF(0.06);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHairlineBox(p, rect(), border_, fill_, kPrivacyCardRadius);
  }

 private:
  QColor border_, fill_;
};

// A symbol and one small line.
QWidget* privacyDisclosureNote(Glyph glyph, const char* key, const char* fallback, QWidget* parent) {
  auto* note = new QWidget(parent);
  auto* row = new QHBoxLayout(note);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(10);
  row->addWidget(new GlyphView(glyph, ColorRole::muted, 16, note), 0, Qt::AlignTop);
  auto* text = new ThemedText(QString::fromLatin1(key), QString::fromUtf8(fallback),
                              sizedRole(AppTheme::dark().text.bodySmall, kSmallTextSize), ColorRole::muted, note);
  row->addWidget(text, 1);
  return note;
}

}  // namespace

PrivacyOnboardingPanel::PrivacyOnboardingPanel(QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("privacyOnboardingPanel"));
  auto* outer = edgeColumn(this);
  auto* scroll = edgeScrollArea(this);
  outer->addWidget(scroll);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(20, 32, 20, 32);
  auto* content = new QWidget(page);
  content->setMaximumWidth(kPrivacyPanelMaxWidth);
  centre->addWidget(content, 1, Qt::AlignHCenter | Qt::AlignTop);
  auto* column = edgeColumn(content, 14);

  const ThemeData& base = AppTheme::dark();
  column->addWidget(new GlyphView(Glyph::shield, ColorRole::primary, kPrivacyShieldSize, content), 0, Qt::AlignHCenter);
  auto* title = new ThemedText(QStringLiteral("privacyPanelTitle"), QStringLiteral("How Wendrake handles your data"),
                               sizedRole(base.text.headlineSmall, 22, true), ColorRole::text, content, Qt::AlignHCenter);
  column->addWidget(title);
  auto* intro = new ThemedText(
      QStringLiteral("privacyPanelIntro"),
      QStringLiteral("Model training is off unless you turn it on. Here's the rest, before you connect your first "
                     "computer."),
      sizedRole(base.text.bodyMedium, kBodyTextSize), ColorRole::muted, content, Qt::AlignHCenter);
  column->addWidget(intro);

  column->addWidget(new PrivacyDisclosureCard(
      Glyph::devices, "privacyPanelRequiredTitle", "How your sessions reach this device", "privacyPanelRequiredBody",
      "While connected, Wendrake relays live terminal content so it can appear on this device, and uses your account "
      "and device details to connect you to the right computer. This is never used for model training.",
      content));
  encryptionCard_ = new PrivacyDisclosureCard(
      Glyph::lock, "privacyPanelEncryptionTitle", "Your stored content is encrypted", "privacyPanelEncryptionBody",
      "The content we store for you (listed in Settings → Privacy & Data) is sealed with a key specific to your "
      "account, so a stolen database, snapshot, or backup does not by itself reveal it. Wendrake’s services can "
      "temporarily decrypt it to provide features like search and narration — this is server-side encryption, not "
      "end-to-end, so Wendrake can technically access it while providing those features.",
      content);
  encryptionCard_->setObjectName(QString::fromLatin1(kPrivacyEncryptionCardName));
  encryptionCard_->hide();
  column->addWidget(encryptionCard_);

  column->addWidget(new ThemedText(QStringLiteral("privacyPanelOptionalHeader"),
                                   QStringLiteral("Optional — off unless you choose"),
                                   sizedRole(base.text.labelLarge, kSmallTextSize + 1, true), ColorRole::muted, content));

  // The consent: a bordered box ending in the switch.
  auto* toggle = new PrivacyDisclosureCard(Glyph::none, "privacyPanelTrainingTitle",
                                           "Use my session content for AI training", "privacyPanelTrainingSubtitle",
                                           "Off by default. Turn on only for sessions you're allowed to share.", content);
  switch_ = new AppSwitch(toggle);
  switch_->setObjectName(QString::fromLatin1(kPrivacyTrainingSwitchName));
  switch_->setAccessibleName(QStringLiteral("Use my session content for AI training"));
  static_cast<QHBoxLayout*>(toggle->layout())->addWidget(switch_, 0, Qt::AlignVCenter);
  connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
    if (saving_ || on == training_) return;
    touched_ = true;
    training_ = on;
    _sync();
  });
  column->addWidget(toggle);

  column->addWidget(privacyDisclosureNote(
      Glyph::warning, "privacyPanelTrainingIrreversible",
      "This can't be fully undone. Content used to improve a shared model becomes part of it — turning this off later "
      "stops future use, but doesn't remove what a model has already learned.",
      content));
  column->addWidget(privacyDisclosureNote(
      Glyph::info, "privacyPanelDebugNote",
      "Support can see diagnostics from one device only when you approve a specific request. Access expires after 24 "
      "hours, is logged, and you can revoke it anytime.",
      content));
  column->addWidget(privacyDisclosureNote(
      Glyph::settings, "privacyPanelSettingsPointer",
      "Review model training and what the server keeps for titles, narration, and resuming work anytime in Settings → "
      "Privacy & Data.",
      content));

  auto* failed = new ThemedText(
      QStringLiteral("privacyPanelSaveFailed"),
      QStringLiteral("Couldn't save your choice — you may be offline. Try again when you reconnect."),
      sizedRole(base.text.bodySmall, kSmallTextSize), ColorRole::error, content, Qt::AlignHCenter);
  failed->setObjectName(QString::fromLatin1(kPrivacySaveFailedName));
  failed->hide();
  saveFailedLine_ = failed;
  column->addWidget(failed);

  button_ = new AppButton(ButtonVariant::filled, Glyph::none, QString(), content);
  button_->setObjectName(QString::fromLatin1(kPrivacyContinueName));
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(button_, &QAbstractButton::clicked, this, [this] { spawn(_finish(), "privacy panel finish"); });
  column->addWidget(button_);
  column->addStretch(1);

  saveLabel_ = QStringLiteral("Save and continue");
  offLabel_ = QStringLiteral("Continue with training off");
  _sync();
  bindScope();
}

PrivacyOnboardingPanel::~PrivacyOnboardingPanel() = default;

void PrivacyOnboardingPanel::render(Consumer& c) {
  const AccountRecordValue& account = c.watch(accountPageRecordsProvider).account;
  encryptionCard_->setVisible(account.loaded() && account.info->encryption.encrypted);
  saveLabel_ = dlString(c, QStringLiteral("privacyPanelSaveContinue"), QStringLiteral("Save and continue"));
  offLabel_ = dlString(c, QStringLiteral("privacyPanelContinueOff"), QStringLiteral("Continue with training off"));
  _sync();
  if (!loadStarted_) {
    loadStarted_ = true;
    scheduleMicrotask([self = QPointer<PrivacyOnboardingPanel>(this)] {
      if (self) spawn(self->_loadPreference(), "privacy panel preferences");
    });
  }
}

QCoro::Task<void> PrivacyOnboardingPanel::_loadPreference() {
  Consumer* c = consumer();
  if (!c) co_return;
  PrivacyPrefsNotifier& prefs = c->read(privacyPrefsProvider);
  const QPointer<PrivacyOnboardingPanel> self(this);
  auto task = prefs.load();
  const bool ok = co_await std::move(task);
  if (!self || !ok) co_return;
  Consumer* after = consumer();
  if (!after) co_return;
  loaded_ = true;
  loadedValue_ = after->read(privacyPrefsProvider).state().adaptiveChipsTraining;
  if (!touched_) training_ = loadedValue_;
  _sync();
}

void PrivacyOnboardingPanel::_sync() {
  {
    const QSignalBlocker block(switch_);
    switch_->setChecked(training_);
  }
  switch_->setEnabled(!saving_);
  saveFailedLine_->setVisible(saveFailed_);
  button_->setBusy(saving_);
  button_->setLabel(training_ ? saveLabel_ : offLabel_);
}

QCoro::Task<void> PrivacyOnboardingPanel::_finish() {
  if (saving_) co_return;
  Consumer* c = consumer();
  if (!c) co_return;
  ProviderContainer& container = c->container();
  const bool choice = training_;
  const QString token = container.state(authProvider).token();
  const AccountRecordValue& account = container.state(accountPageRecordsProvider).account;
  const std::optional<QString> accountId = account.loaded() ? std::optional(account.info->accountId) : std::nullopt;
  const QString base = hubHttpBase(container.read(hubUrlProvider));
  PrivacyPanelAcknowledged& acknowledged = container.read(privacyPanelAcknowledgedProvider);
  const AliveToken containerAlive = acknowledged.aliveToken();
  auto record = privacyConsentRecordStep(&container, containerAlive, base, token, choice);

  if (loaded_ && choice == loadedValue_) {
    acknowledged.acknowledge(accountId);
    spawn(std::move(record), "privacy consent");
    co_return;
  }
  saving_ = true;
  saveFailed_ = false;
  _sync();
  const QPointer<PrivacyOnboardingPanel> self(this);
  const AuthResult<void> result = co_await std::move(record);
  if (result) {
    if (containerAlive) acknowledged.acknowledge(accountId);
    co_return;
  }
  if (!self) co_return;
  saving_ = false;
  saveFailed_ = true;
  _sync();
}

}  // namespace wendrake
