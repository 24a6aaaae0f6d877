/*
 * Runs the pairing page: it shows the command to run on the other computer, takes an 8-character
 * code and claims it for the signed-in account. The code field calls claim when the eighth
 * character arrives or Enter is pressed, and the Connect button calls it too. claim starts the
 * coroutine _claim, which changes busy_, error_, success_ and claimedCode_ and calls refresh to
 * copy them to the widgets. The command card loads its text in a coroutine of its own. Both
 * coroutines check their alive token after a wait before they touch their widget again.
 */
#include "app/screens/pairing/pairing_screen.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QUrl>
#include <QValidator>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_card.h"
#include "app/components/layout_emptying.h"
#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/account_info_provider.h"
#include "app/providers/auth_provider.h"
#include "app/providers/connections_provider.h"
#include "app/providers/daemon_manage_agent_hooks_provider.h"
#include "app/providers/deep_link_hooks_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/theme_provider.h"
#include "app/screens/pairing/onboarding_chrome.h"
#include "app/services/auth/auth_client.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/core/log.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/navigator.h"

namespace wendrake {

// Upper-casing comes first because the pattern keeps capitals only: "ab3d-9xyz" becomes
// "AB3D-9XYZ" and then "AB3D9XYZ". Applying it to its own result changes nothing, so the
// validator, paste and _claim can each run it again.
QString normalizePairingCode(const QString& text) {
  static const QRegularExpression kOutside(QStringLiteral("[^A-Z0-9]"));
  QString out = text.toUpper();
  out.remove(kOutside);
  return out;
}

// Looks for each needle anywhere in the text, so a status number matches wherever it stands. Text
// with both "409" and "daemon_key_mismatch" stops at the third row, while a plain "409" goes on to
// the fourth. _claim also sends failures from saving the computer through this table, not just
// refusals of the code.
PairingErrorText pairingErrorText(const QString& failure) {
  struct Row {
    const char* needle;
    const char* key;
    const char* english;
  };
  // Order matters: a key mismatch comes back as 409 and must win over "claimed".
  static const Row kRows[] = {
      {"404", "onbPairErrInvalid", "Invalid pairing code"},
      {"410", "onbPairErrExpired", "Pairing code expired or already used"},
      {"daemon_key_mismatch", "onbPairErrKeyMismatch",
       "This computer is already registered with a different key (e.g. after a reinstall). Remove it under "
       "Account \u2192 Computers, then connect again."},
      {"409", "onbPairErrClaimed", "Pairing code already claimed"},
      {"429", "onbPairErrRateLimited", "Too many attempts. Please wait."},
  };
  for (const Row& row : kRows) {
    if (failure.contains(QLatin1String(row.needle))) {
      return {QString::fromLatin1(row.key), QString::fromUtf8(row.english)};
    }
  }
  // Without a match the raw failure becomes part of the English text, under one fixed key.
  return {QStringLiteral("onbPairErrGeneric"), QStringLiteral("Failed to connect: ") + failure};
}

// An address that does not parse or has no host counts as a different origin, so a claim for it is
// refused. Only the first host is tested for being empty, since an empty second one then fails the
// comparison below.
bool sameHubOrigin(const QString& wsA, const QString& wsB) {
  const QUrl a(hubHttpBase(wsA));
  const QUrl b(hubHttpBase(wsB));
  if (!a.isValid() || !b.isValid() || a.host().isEmpty()) return false;
  // Fills in a port that was left out, 443 for https and 80 for anything else, so an https address
  // without a port equals the same address with :443.
  const auto defaultPort = [](const QUrl& u) { return u.scheme().toLower() == QLatin1String("https") ? 443 : 80; };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

namespace {

constexpr int kPairBoxWidth = 40;
constexpr int kPairBoxHeight = 52;
constexpr int kPairBoxGap = 6;
constexpr int kPairDashWidth = 18;
constexpr int kPairPageWidth = 640;

// Normalises what is typed or pasted into the field and keeps the first 8
// characters, with the caret at the end.
class PairingCodeValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the input instead of rejecting it, so pasting "ab3d-9xyz!!" leaves AB3D9XYZ. The
  // answer is Acceptable at every length, which matters because QLineEdit emits returnPressed only
  // for acceptable input: Enter therefore works on a short code too.
  State validate(QString& input, int& pos) const override {
    input = normalizePairingCode(input).left(kPairingCodeLength);
    pos = static_cast<int>(input.size());
    return Acceptable;
  }
};

}  // namespace

// Eight boxes over an invisible field that takes the keyboard.
class PairingCodeInput final : public QWidget, public Themed {
 public:
  explicit PairingCodeInput(const QString& initial, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pairingCodeInput"));
    // Eight boxes, seven gaps and the dash: 8 * 40 + 7 * 6 + 18 = 380 pixels. paintEvent steps
    // through the same constants, so its last box ends at 380. A change to the layout in one place
    // has to be made in the other.
    setFixedSize(kPairingCodeLength * kPairBoxWidth + (kPairingCodeLength - 1) * kPairBoxGap + kPairDashWidth,
                 kPairBoxHeight);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::fromLatin1(kPairingCodeFieldName));
    edit_->setValidator(new PairingCodeValidator(edit_));
    // Opening with a complete code from a link must not claim by itself.
    edit_->setText(initial);
    // Set before textChanged is connected, so a prefilled code of 8 characters counts as already
    // there. Deleting one character and typing it again goes from 7 to 8 and does claim.
    previousLength_ = static_cast<int>(initial.size());
    edit_->setGeometry(rect());
    edit_->setFrame(false);
    // The field lies over the boxes with its own text and selection transparent; the characters
    // the user sees are drawn by paintEvent underneath.
    edit_->setStyleSheet(QStringLiteral("background: transparent; color: transparent; border: none; "
                                        "selection-background-color: transparent; selection-color: transparent;"));
    edit_->setContextMenuPolicy(Qt::NoContextMenu);
    edit_->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, [this] { onChanged(); });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
      if (onComplete) onComplete();
    });
    // Focus given to this widget goes on to the field.
    setFocusProxy(edit_);
  }

  QLineEdit* edit() const { return edit_; }
  std::function<void()> onComplete;

  void setInputEnabled(bool enabled) {
    edit_->setEnabled(enabled);
    update();
  }
  void applyTheme(const ThemeData& theme) override {
    primary_ = theme.colors.primary;
    outline_ = theme.colors.outline;
    text_ = theme.textColor;
    update();
  }

 protected:
  // The field takes the keyboard when it first shows, so the code can be typed at
  // once. Queued: the page is pushed after the sheet that opened it has handed the
  // keyboard back, and the navigator settles its focus on the same turn.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    // Only the first show takes the keyboard. The block can be hidden and shown again as the
    // sign-in state changes, and that must not pull the focus away from elsewhere.
    if (autofocused_) return;
    autofocused_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Checked when the queued call runs, since the field may have been hidden or disabled
          // after the show.
          if (edit_->isVisible() && edit_->isEnabled()) edit_->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The active border depends on the field's focus, and focus events go to the field and not to
    // this widget, so they are watched here to ask for a repaint. The event is not consumed, so
    // the field still handles it.
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QString text = edit_->text();
    QFont mono(QString::fromLatin1(Fonts::kTerminalFamily));
    mono.setPixelSize(24);
    mono.setWeight(QFont::DemiBold);
    p.setFont(mono);
    int x = 0;
    for (int i = 0; i < kPairingCodeLength; ++i) {
      // After four boxes x is 4 * (40 + 6) = 184. The dash is centred in the 24 pixels from 178,
      // where the fourth box ends, to 202, where x moves next and the fifth box starts.
      if (i == kPairingCodeLength / 2) {
        p.setPen(outline_);
        p.drawText(QRect(x - kPairBoxGap, 0, kPairDashWidth + kPairBoxGap, height()), Qt::AlignCenter,
                   QStringLiteral("\u2013"));
        x += kPairDashWidth;
      }
      const QRectF box(x + 1, 1, kPairBoxWidth - 2, kPairBoxHeight - 2);
      const bool filled = i < text.size();
      // Marks the box that the next character fills: with 3 characters that is index 3. A full
      // code has no index 8 to mark, so the last box stays active instead. The caret's place in
      // the field plays no part, and a disabled field marks none.
      const bool active = edit_->hasFocus() && edit_->isEnabled() &&
                          (i == text.size() || (text.size() == kPairingCodeLength && i == kPairingCodeLength - 1));
      QColor border = active ? primary_ : filled ? primary_.lighter(140) : outline_;
      p.setPen(QPen(border, active ? 2.5 : 1.0));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box, 8, 8);
      if (filled) {
        p.setPen(text_);
        p.drawText(box, Qt::AlignCenter, text.mid(i, 1));
      }
      x += kPairBoxWidth + kPairBoxGap;
    }
  }

 private:
  // Runs the completion once per arrival at 8 characters.
  void onChanged() {
    // Only growth from below 8 to 8 counts as an arrival. Typing the eighth character or pasting 8
    // into an empty field runs the completion; replacing one full code with another in a single
    // step does not, and leaves the claim to Connect or Enter.
    const int length = static_cast<int>(edit_->text().size());
    const bool arrived = length == kPairingCodeLength && previousLength_ < kPairingCodeLength;
    previousLength_ = length;
    update();
    if (arrived && onComplete) onComplete();
  }

  QLineEdit* edit_;
  int previousLength_ = 0;
  bool autofocused_ = false;
  QColor primary_{0xFF00C0D1};
  QColor outline_{Qt::gray};
  QColor text_{Qt::white};
};

// The pairing command for macOS / Linux or Windows, from the configured hub.
class PairCommandCard final : public AppCard {
 public:
  explicit PairCommandCard(QWidget* parent) : AppCard(parent) {
    setObjectName(QStringLiteral("pairingCommandCard"));
    body()->setSpacing(8);
  }

  // render calls this on every pass, but only the first call starts a fetch. Just the address of
  // the container is kept, so it must outlive its use here. t and _load use that pointer unchecked
  // and must not run before this.
  void start(ProviderContainer& container) {
    if (container_) return;
    container_ = &container;
    load();
  }

 private:
  QString t(const char* key, const char* english) const { return onboardingText(*container_, key, english); }

  void clear() {
    // The Try again button's click leads to rebuild through load, so the widgets taken out may
    // include the one whose signal is still running. They are therefore deleted later and not on
    // the spot.
    emptyLayout(body(), LeavingWidgets::deletedLater);
  }

  void load() {
    // Brings back the waiting line after a failed try, since commands_ is still empty whenever Try
    // again can be pressed.
    failed_ = false;
    show();
    spawn(_load(alive_.token()), "pair commands");
  }

  QCoro::Task<void> _load(AliveToken alive) {
    rebuild();
    const QString hub = container_->read(hubUrlProvider);
    if (hub.trimmed().isEmpty()) {
      // Without a configured hub there is nowhere to ask, so this ends in the same state as a
      // failed fetch, with the retry button on offer.
      failed_ = true;
      rebuild();
      co_return;
    }
    AuthClient client(hubHttpBase(hub));
    AuthResult<PairCommands> result = co_await client.pairCommands();
    // The card may have been destroyed during the wait, so none of its members may be used before
    // this check.
    if (!alive) co_return;
    if (result) {
      commands_ = result.value();
      failed_ = false;
    } else {
      consoleLog(u"PairingScreen", QStringLiteral("pair command fetch failed: ") + result.error().toString());
      failed_ = true;
    }
    rebuild();
  }

  // Two fields give three states: with neither commands_ nor failed_ set it shows the waiting
  // line, with failed_ alone the message and a retry button, and with commands_ the command,
  // whatever failed_ says. The contents are thrown away and built anew on each call, so pointers
  // to these widgets must not be kept.
  void rebuild() {
    clear();
    if (!commands_ && !failed_) {
      auto* waiting = new ThemedLabel(QStringLiteral("\u2026"), AppTheme::dark().text.bodyMedium, ColorRole::muted, this);
      waiting->setObjectName(QStringLiteral("pairingCommandLoading"));
      body()->addWidget(waiting);
    } else if (failed_ && !commands_) {
      auto* text = new ThemedLabel(t("onbPairCommandUnavailable", "Couldn\u2019t get the setup command just now."),
                                   AppTheme::dark().text.bodyMedium, ColorRole::muted, this);
      text->setObjectName(QStringLiteral("pairingCommandFailed"));
      auto* retry = new AppButton(ButtonVariant::text, Glyph::refresh, t("onbTryAgain", "Try again"), this);
      retry->setObjectName(QStringLiteral("pairingCommandRetry"));
      connect(retry, &QAbstractButton::clicked, this, [this] { load(); });
      body()->addWidget(text);
      body()->addWidget(retry, 0, Qt::AlignLeft);
    } else {
      body()->addWidget(new ThemedLabel(t("onbPairRunFirst", "First, run this on the computer:"),
                                        sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize, true),
                                        ColorRole::text, this));
      auto* platforms = new SegmentedControl(
          {Segment{t("onbInstallMacLinux", "macOS / Linux"), Glyph::none, QStringLiteral("pairingMacLinux")},
           Segment{t("onbInstallWindows", "Windows"), Glyph::none, QStringLiteral("pairingWindows")}},
          windows_ ? 1 : 0, this);
      platforms->onSelected = [this](int index) {
        windows_ = index == 1;
        // The control that makes this call is among the widgets that rebuild removes, so the
        // rebuild waits until the callback has returned. With the card as context, Qt drops the
        // queued call if the card is destroyed first.
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
      };
      body()->addWidget(platforms, 0, Qt::AlignLeft);
      auto* command = new ThemedLabel(shown(), AppTheme::dark().text.bodyMedium, ColorRole::text, this);
      command->setObjectName(QStringLiteral("pairingCommand"));
      QFont mono(QString::fromLatin1(Fonts::kTerminalFamily));
      mono.setPixelSize(13);
      command->setFont(mono);
      command->setWordWrap(true);
      command->setTextInteractionFlags(Qt::TextSelectableByMouse);
      command->setFrameShape(QFrame::Box);
      command->setMargin(8);
      body()->addWidget(command);
      if (windows_) {
        body()->addWidget(new ThemedLabel(
            t("onbPairWindowsNote", "Uses the built-in Windows PowerShell \u2014 no install needed. A QR code will appear."),
            AppTheme::dark().text.bodySmall, ColorRole::muted, this));
      }
      auto* copy = new AppButton(ButtonVariant::outlined, Glyph::paste, t("onbInstallCopyCommand", "Copy command"), this);
      copy->setObjectName(QStringLiteral("pairingCopyCommand"));
      connect(copy, &QAbstractButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(shown());
        onboardingSnack(this, t("onbPairCopiedToClipboard", "Copied to clipboard"));
      });
      body()->addWidget(copy, 0, Qt::AlignLeft);
    }
    // The new widgets start from the dark theme's text styles and have not yet been given the
    // current theme, so it is applied to the whole card after each rebuild.
    if (ProviderContainer* c = container_) applyThemeToTree(this, c->read(appThemeProvider));
  }

  // Both the label and the copy button take their text from here, so both follow the chosen
  // platform. Empty until the commands have been fetched.
  QString shown() const {
    if (!commands_) return {};
    return windows_ ? commands_->pairCommandWindows : commands_->pairCommand;
  }

  ProviderContainer* container_ = nullptr;
  std::optional<PairCommands> commands_;
  bool failed_ = false;
  bool windows_ = false;
  AliveFlag alive_;
};

PairingScreen::PairingScreen(QWidget* parent) : PairingScreen(PairingRequest{}, parent) {}

PairingScreen::PairingScreen(const PairingRequest& request, QWidget* parent) : ScopedView(parent) {
  setObjectName(QStringLiteral("pairingScreen"));
  // Kept for any link that names a hub, even the configured one; sameHubOrigin decides at each
  // render and claim whether it is foreign. It must be set before buildPage, which makes the
  // notice about another hub only when it has a value. A blank address counts as none.
  if (request.hubUrl && !request.hubUrl->trimmed().isEmpty()) linkHubUrl_ = request.hubUrl->trimmed();
  buildPage(normalizePairingCode(request.code));
  // render and refresh use the page's widgets without null checks, so the page has to be complete
  // before the scope is bound.
  bindScope();
}

PairingScreen::~PairingScreen() = default;

void PairingScreen::buildPage(const QString& initialCode) {
  auto* outer = edgeColumn(this, 0);
  // Titles are replaced with the user's language on the first render.
  outer->addWidget(onboardingTopBar(QStringLiteral("pairing"), QStringLiteral("Connect a computer"), nullptr, this));
  auto* scroll = edgeScrollArea(this);
  // Has no parent at first; the scroll area takes ownership in setWidget below.
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  auto* columnHost = new QWidget(page);
  columnHost->setMaximumWidth(kPairPageWidth);
  centre->addStretch();
  centre->addWidget(columnHost, 1);
  centre->addStretch();
  auto* column = new QVBoxLayout(columnHost);
  column->setContentsMargins(16, 16, 16, 32);
  column->setSpacing(12);

  const TextTheme& text = AppTheme::dark().text;
  auto* heading = new ThemedText(QStringLiteral("onbPairHeading"), QStringLiteral("Connect a new computer"),
                                 sizedRole(text.titleLarge, 20, true), ColorRole::text, columnHost);
  column->addWidget(heading);
  column->addWidget(new ThemedText(QStringLiteral("onbPairCodeHint"),
                                   QStringLiteral("Enter the code shown in the terminal on that computer."),
                                   text.bodyMedium, ColorRole::muted, columnHost));
  commandCard_ = new PairCommandCard(columnHost);
  column->addWidget(commandCard_);

  pairingBlock_ = new QWidget(columnHost);
  pairingBlock_->setObjectName(QStringLiteral("pairingBlock"));
  auto* block = new QVBoxLayout(pairingBlock_);
  block->setContentsMargins(0, 8, 0, 0);
  block->setSpacing(10);
  block->addWidget(new ThemedText(QStringLiteral("onbPairCodeLabel"), QStringLiteral("Pairing code"),
                                  sizedRole(text.labelLarge, kBodyTextSize, true), ColorRole::text, pairingBlock_));
  auto* codeRow = new QHBoxLayout;
  codeInput_ = new PairingCodeInput(initialCode, pairingBlock_);
  codeInput_->onComplete = [this] { claim(); };
  codeRow->addWidget(codeInput_);
  codeRow->addStretch();
  block->addLayout(codeRow);
  paste_ = new AppButton(ButtonVariant::text, Glyph::paste, QStringLiteral("Paste"), pairingBlock_);
  paste_->setObjectName(QString::fromLatin1(kPairingPasteName));
  connect(paste_, &QAbstractButton::clicked, this, [this] { paste(); });
  block->addWidget(paste_, 0, Qt::AlignRight);
  keepHistory_ = new QCheckBox(pairingBlock_);
  keepHistory_->setObjectName(QString::fromLatin1(kPairingKeepHistoryName));
  keepHistory_->setChecked(true);
  block->addWidget(keepHistory_);
  auto* keepBody = new ThemedText(
      QStringLiteral("onbPairKeepHistoryBody"),
      QStringLiteral("Wendrake adds read-only integration for supported coding agents (Claude Code, etc.) so you can "
                     "reopen the right conversation after its terminal goes idle. It does not send prompts or edit "
                     "files. Changeable later under Settings."),
      text.bodySmall, ColorRole::muted, pairingBlock_);
  keepBody->setContentsMargins(26, 0, 0, 0);
  block->addWidget(keepBody);
  connect_ = new AppButton(ButtonVariant::filled, Glyph::link, QStringLiteral("Connect"), pairingBlock_);
  connect_->setObjectName(QString::fromLatin1(kPairingConnectName));
  connect(connect_, &QAbstractButton::clicked, this, [this] { claim(); });
  block->addWidget(connect_, 0, Qt::AlignLeft);
  column->addWidget(pairingBlock_);

  signInCard_ = new AppCard(columnHost);
  signInCard_->setObjectName(QString::fromLatin1(kPairingSignInCardName));
  auto* signIn = static_cast<AppCard*>(signInCard_)->body();
  signIn->addWidget(new ThemedText(QStringLiteral("onbPairSignInRequired"), QStringLiteral("Sign in required"),
                                   sizedRole(text.titleMedium, kTitleTextSize, true), ColorRole::error, signInCard_));
  signIn->addWidget(new ThemedText(QStringLiteral("onbPairSignInBody"),
                                   QStringLiteral("You need to sign in before connecting a computer."),
                                   text.bodyMedium, ColorRole::text, signInCard_));
  auto* toAccount = new AppButton(ButtonVariant::outlined, Glyph::person, QStringLiteral("Go to Account"), signInCard_);
  toAccount->setObjectName(QStringLiteral("pairingGoToAccount"));
  connect(toAccount, &QAbstractButton::clicked, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->popUntilFirst();
  });
  signIn->addWidget(toAccount, 0, Qt::AlignLeft);
  column->addWidget(signInCard_);

  if (linkHubUrl_) {
    auto* other = new ThemedLabel(QString(), text.bodyMedium, ColorRole::error, columnHost);
    other->setObjectName(QString::fromLatin1(kPairingOtherHubName));
    other->setWordWrap(true);
    other->hide();
    column->addWidget(other);
  }

  errorLabel_ = new ThemedLabel(QString(), text.bodyMedium, ColorRole::error, columnHost);
  errorLabel_->setObjectName(QString::fromLatin1(kPairingErrorName));
  errorLabel_->setWordWrap(true);
  column->addWidget(errorLabel_);

  successCard_ = new AppCard(columnHost);
  successCard_->setObjectName(QString::fromLatin1(kPairingSuccessName));
  successLabel_ = new ThemedLabel(QString(), sizedRole(text.titleMedium, kTitleTextSize, true), ColorRole::primary,
                                  successCard_);
  static_cast<AppCard*>(successCard_)->body()->addWidget(successLabel_);
  auto* done = new AppButton(ButtonVariant::filled, Glyph::check, QStringLiteral("Done"), successCard_);
  done->setObjectName(QStringLiteral("pairingDone"));
  connect(done, &QAbstractButton::clicked, this, [this] {
    // Pops only while this page is the current one, so a press cannot close a page that lies above
    // it.
    if (Navigator* nav = Navigator::of(this); nav && nav->isCurrent(this)) nav->pop();
  });
  static_cast<AppCard*>(successCard_)->body()->addWidget(done, 0, Qt::AlignLeft);
  column->addWidget(successCard_);
  column->addStretch();

  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  // Connect follows the field: a code that already connected is not offered again.
  connect(codeInput_->edit(), &QLineEdit::textChanged, this, [this] { refresh(); });
}

void PairingScreen::render(Consumer& c) {
  ProviderContainer& container = c.container();
  const AuthState& auth = c.watch(authProvider);
  const QString configured = c.watch(hubUrlProvider);
  commandCard_->start(container);
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  if (auto* title = findChild<QLabel*>(QStringLiteral("pairingTitle"))) title->setText(t("onbPairTitle", "Connect a computer"));
  paste_->setLabel(t("onbPairPaste", "Paste"));
  connect_->setLabel(t("onbPairConnect", "Connect"));
  keepHistory_->setText(t("onbPairKeepHistoryTitle", "Keep agent history connected"));
  if (auto* go = findChild<AppButton*>(QStringLiteral("pairingGoToAccount"))) go->setLabel(t("onbPairGoToAccount", "Go to Account"));
  if (auto* done = findChild<AppButton*>(QStringLiteral("pairingDone"))) done->setLabel(t("onbPairDone", "Done"));
  // Exactly one of the two is shown, the code block or the sign-in card. An authenticated status
  // is enough here, while _claim also asks for an access token.
  const bool signedIn = auth.status == AuthStatus::authenticated;
  pairingBlock_->setVisible(signedIn);
  signInCard_->setVisible(!signedIn);
  // The label exists only if linkHubUrl_ was set in the constructor, which is why the value can be
  // used below without another check.
  if (auto* other = findChild<ThemedLabel*>(QString::fromLatin1(kPairingOtherHubName))) {
    const bool foreign = linkHubUrl_ && !sameHubOrigin(*linkHubUrl_, configured);
    const QUrl link(*linkHubUrl_);
    // Names the link's host, or the whole address as given when no host can be read from it.
    other->setText(QStringLiteral("This link is for the hub at %1, not the one this app uses. To pair with it, "
                                  "switch hubs in Settings first.")
                       .arg(link.host().isEmpty() ? *linkHubUrl_ : link.host()));
    other->setVisible(foreign);
  }
  refresh();
}

// Copies the state fields to the widgets and changes none of them, so it can be called at any time
// once the page is built. Code that changes busy_, error_ or success_ must call it for the change
// to show.
void PairingScreen::refresh() {
  codeInput_->setInputEnabled(!busy_);
  paste_->setEnabled(!busy_);
  keepHistory_->setEnabled(!busy_);
  connect_->setBusy(busy_);  // enables the button when not busy
  // Has to come after setBusy, which would otherwise leave the button enabled for a code that has
  // already connected its computer.
  connect_->setEnabled(!busy_ && !claimedShown());
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
  successLabel_->setText(success_.value_or(QString()));
  successCard_->setVisible(success_.has_value());
}

// Replaces the whole field and does not insert at the caret: "ab3d 9xyz ok" gives AB3D9XYZ. An
// empty clipboard leaves the field alone, but text without a letter or digit from the accepted set
// clears it.
void PairingScreen::paste() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard ? clipboard->text() : QString();
  if (text.isEmpty()) return;
  // Set as the field's value, not through typing: a complete code claims at once.
  codeInput_->edit()->setText(normalizePairingCode(text).left(kPairingCodeLength));
  codeInput_->edit()->setCursorPosition(static_cast<int>(codeInput_->edit()->text().size()));
}

// A code is good for one claim: once it connected its computer, claiming it again
// (a press on Connect after the code claimed itself) could only be refused.
bool PairingScreen::claimedShown() const {
  // Both values are needed, because a new claim resets success_ but leaves claimedCode_ from the
  // earlier one. Editing the field to another code makes this false, and Connect is offered again.
  return success_ && claimedCode_ && *claimedCode_ == normalizePairingCode(codeInput_->edit()->text());
}

void PairingScreen::claim() {
  // The disabled Connect button is not enough as a guard, since Enter, the eighth character and
  // outside callers also come through here.
  if (busy_ || claimedShown()) return;
  spawn(_claim(alive_.token()), "pairing claim");
}

QCoro::Task<void> PairingScreen::_claim(AliveToken alive) {
  Consumer* consumer = this->consumer();
  if (!consumer) co_return;
  ProviderContainer& container = consumer->container();
  auto t = [&container](const char* key, const char* english) { return onboardingText(container, key, english); };
  const QString code = normalizePairingCode(codeInput_->edit()->text());
  // Only an empty code is stopped here; a shorter one, such as 3 characters followed by Enter, is
  // sent as it is.
  if (code.isEmpty()) {
    error_ = t("onbPairEnterCode", "Enter a pairing code");
    refresh();
    co_return;
  }
  // Sign-in is checked again because claim is public and does not depend on the code block being
  // visible. The state is copied, as is the hub address below, so the token and hub that pass the
  // checks are the ones used for the request.
  const AuthState auth = container.state(authProvider);
  if (auth.status != AuthStatus::authenticated || !auth.hasAccessToken()) {
    error_ = t("onbPairSignInRequired", "Sign in required");
    refresh();
    co_return;
  }
  // The token goes to the configured hub only; a link naming another hub is refused.
  const QString configured = container.read(hubUrlProvider);
  if (linkHubUrl_ && !sameHubOrigin(*linkHubUrl_, configured)) {
    error_ = QStringLiteral("This code belongs to another hub. Switch hubs in Settings, then pair again.");
    refresh();
    co_return;
  }
  // From here to the end busy_ keeps a second claim out, and refresh disables the field, Paste and
  // the checkbox. The checks above return before it is set and have nothing to undo. A new early
  // return below must clear it again, unless the screen is gone.
  busy_ = true;
  error_.reset();
  success_.reset();
  refresh();

  std::optional<QString> failure;
  AuthClient client(hubHttpBase(configured));
  AuthResult<PairingClaimResult> claimed = co_await client.claimPairingCode(auth.token(), code);
  // As after each wait in this method, a destroyed screen ends the work at once, without touching
  // busy_ or the widgets.
  if (!alive) co_return;
  if (!claimed) {
    failure = claimed.error().toString();
  } else {
    // The code is spent from this point, even if a later step fails, so both values are set before
    // the next wait. busy_ stays on while the computer is saved. If saving fails, its error
    // appears together with the success card.
    success_ = t("onbPairSuccess", "Computer connected");
    claimedCode_ = code;
    refresh();
    const PairingClaimResult result = claimed.value();
    AccountMachineInfo machine{.machineId = result.daemonId,
                               .publicKey = QString(),
                               .createdAt = result.enrolledAt,
                               .accessRole = QStringLiteral("admin"),
                               .isOwner = true};
    QCoro::Task<ConnectionsResult> reconciling = container.read(connectionsProvider).reconcileAccountMachines({machine});
    const ConnectionsResult saved = co_await std::move(reconciling);
    if (!alive) co_return;
    // The claim itself succeeded, so this failure does not take back success_ or claimedCode_, and
    // the same code is still not offered again.
    if (!saved) failure = saved.error().message;
    // Runs whether or not saving worked, since the account has gained a computer in both cases.
    container.invalidate(accountInfoProvider);
    // A cleared box makes one call that turns the hooks off for the new computer; a ticked box
    // makes no call. The box still holds the choice made before the claim, as refresh disabled it
    // for the whole time.
    if (!keepHistory_->isChecked()) {
      QCoro::Task<bool> switching = container.read(daemonManageHooksProvider).setEnabled(result.daemonId, false);
      (void)co_await std::move(switching);
      if (!alive) co_return;
    }
  }
  // Reached by a refused claim and by a failed save alike. The log gets the full text, the page
  // the message chosen from the table.
  if (failure) {
    consoleLog(u"PairingScreen", QStringLiteral("Pairing claim failed: ") + *failure);
    const PairingErrorText message = pairingErrorText(*failure);
    error_ = dlString(container, message.key, message.english);
  }
  busy_ = false;
  refresh();
}

}  // namespace wendrake
