/*
 * Runs the account sign-in and sign-up form, one request at a time. The button and Enter both
 * reach submit(), which checks the fields, sets busy_ and spawns _submit(); that calls the auth
 * notifier and turns the outcome into form state or a snack. mode_, busy_ and deviceNaming_ hold
 * the state, and refreshLayout() carries them to the widgets, so it has to follow a change to
 * them. When the hub wants a device name, the form swaps the credentials for the naming step, and
 * the next submit sends the same credentials with the name added.
 */
#include "app/screens/settings/account_auth_form.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "app/components/app_button.h"
#include "app/components/app_text_field.h"
#include "app/components/segmented_control.h"
#include "app/components/themed_text.h"
#include "app/providers/auth_provider.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/consumer.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/overlay_host.h"
#include "runtime/ui/snack_bar.h"

namespace wendrake {
namespace {

struct AuthFormText {
  const char* key;
  const char* fallback;
};

QString authFormLookup(ProviderContainer* container, const AuthFormText& t) {
  const QString fallback = QString::fromUtf8(t.fallback);
  return container ? dlString(*container, QString::fromLatin1(t.key), fallback) : fallback;
}

constexpr AuthFormText kKeyringMessage{
    "accountErrKeyringLocked",
    "Your system keyring is locked. Unlock it (or sign in to your desktop session) and try again."};

struct AuthErrorRow {
  const char* code;
  AuthFormText text;
};
// Codes are matched whole and case-sensitively, so the order of the rows doesn't matter while no
// code appears twice. A code without a row reaches the user as it is.
constexpr AuthErrorRow kAuthErrorTable[] = {
    {"invalid_credentials", {"accountErrInvalidCredentials", "Username or password is incorrect"}},
    {"rate_limited", {"accountErrRateLimited", "Too many attempts. Try again in a few minutes."}},
    {"missing_fields", {"accountErrMissingFields", "Enter all required fields"}},
    {"invalid_setup_token", {"accountErrInvalidSetupToken", "Setup token is invalid or expired"}},
    {"already_bootstrapped", {"accountErrAlreadyBootstrapped", "Wendrake already has an account here"}},
    {"username_taken", {"accountErrUsernameTaken", "That username is already taken"}},
    {"invalid_username", {"accountErrInvalidUsername", "Username must be 3-32 letters, numbers, dashes, or underscores"}},
    {"password_too_short", {"accountErrPasswordTooShort", "Password must be at least 10 characters"}},
};

constexpr AuthFormText kSignInText{"accountSignIn", "Sign in"};
constexpr AuthFormText kSignUpText{"accountSignUp", "Sign up"};

TextStyle authFormBody() { return sizedRole(AppTheme::dark().text.bodyMedium, kBodyTextSize); }

}  // namespace

QString authErrorMessage(const QString& errorText, ProviderContainer* container) {
  if (errorText.contains(u"Keyring")) return authFormLookup(container, kKeyringMessage);
  QString code = errorText;
  if (code.startsWith(u"AuthHttpError")) {
    // For "AuthHttpError(429): rate_limited" the cut falls on the colon and the code starts two
    // characters later, giving "rate_limited". With nothing after the ": " the text stays whole,
    // so the user doesn't get an empty message.
    const qsizetype cut = code.indexOf(u": ");
    if (cut >= 0 && cut + 2 < code.size()) code = code.mid(cut + 2);
  }
  for (const AuthErrorRow& row : kAuthErrorTable) {
    if (code == QLatin1String(row.code)) return authFormLookup(container, row.text);
  }
  return code;
}

// Replaces the secret first, as plain text, while it is still in one piece; the patterns after it
// could take away part of it. In a URL the "ann:pw@" between scheme and host is dropped, and
// "Bearer abc" becomes "Bearer •••".
QString sanitizedErrorText(const QString& text, const QString& secret) {
  static const QRegularExpression kUserInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/@\s]*@)"));
  static const QRegularExpression kBearer(QStringLiteral(R"(\b(Bearer)\s+\S+)"), QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression kJwt(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
  QString out = text;
  // An empty search text matches at each position and would put the mask between all the
  // characters.
  if (!secret.isEmpty()) out.replace(secret, QStringLiteral("•••"));
  out.replace(kUserInfo, QStringLiteral("\\1"));
  out.replace(kBearer, QStringLiteral("\\1 •••"));
  out.replace(kJwt, QStringLiteral("•••"));
  return out;
}

AccountAuthForm::AccountAuthForm(QWidget* parent) : ScopedView(parent) {
  keepOwnLook();
  setObjectName(QStringLiteral("accountAuthForm"));
  auto* column = edgeColumn(this, 12);

  namingStep_ = new QWidget(this);
  namingStep_->setObjectName(QString::fromLatin1(kAccountNamingStepName));
  auto* naming = edgeColumn(namingStep_, 8);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(new GlyphView(Glyph::phone, ColorRole::primary, 22, namingStep_));
  titleRow->addWidget(new ThemedText(QStringLiteral("accountNameThisDevice"), QStringLiteral("Name this device"),
                                     sizedRole(AppTheme::dark().text.titleMedium, kTitleTextSize), ColorRole::text,
                                     namingStep_),
                      1);
  naming->addLayout(titleRow);
  naming->addWidget(new ThemedText(QStringLiteral("accountNameThisDeviceBody"),
                                   QStringLiteral("This account has not seen this Wendrake install before."),
                                   authFormBody(), ColorRole::muted, namingStep_));
  deviceName_ = new AppTextField(QStringLiteral("Device name"), Glyph::edit, namingStep_);
  deviceName_->setObjectName(QString::fromLatin1(kAccountDeviceNameFieldName));
  naming->addWidget(deviceName_);
  column->addWidget(namingStep_);

  credentials_ = new QWidget(this);
  auto* creds = edgeColumn(credentials_, 12);
  modeControl_ = new SegmentedControl({{QString::fromUtf8(kSignInText.fallback), Glyph::signIn,
                                        QString::fromLatin1(kAccountModeSignInName)},
                                       {QString::fromUtf8(kSignUpText.fallback), Glyph::add,
                                        QString::fromLatin1(kAccountModeSignUpName)}},
                                      0, credentials_);
  modeControl_->setObjectName(QString::fromLatin1(kAccountModeControlName));
  // The index follows the order of the segments given above and must agree with setSelected() in
  // refreshLayout(). A change during a request is dropped, so the form keeps showing the mode that
  // request was made in.
  modeControl_->onSelected = [this](int index) {
    if (busy_) return;
    setMode(index == 0 ? AccountFormMode::login : AccountFormMode::signup);
  };
  creds->addWidget(modeControl_);
  username_ = new AppTextField(QStringLiteral("Username"), Glyph::person, credentials_);
  username_->setObjectName(QString::fromLatin1(kAccountUsernameFieldName));
  username_->lineEdit()->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  creds->addWidget(username_);
  password_ = new AppTextField(QStringLiteral("Password"), Glyph::lock, credentials_);
  password_->setObjectName(QString::fromLatin1(kAccountPasswordFieldName));
  password_->setObscured(true);
  password_->lineEdit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
  creds->addWidget(password_);
  column->addWidget(credentials_);

  submit_ = new AppButton(ButtonVariant::filled, Glyph::signIn, QString::fromUtf8(kSignInText.fallback), this);
  submit_->setObjectName(QString::fromLatin1(kAccountSubmitName));
  connect(submit_, &QAbstractButton::clicked, this, [this] { submit(); });
  column->addWidget(submit_);

  // Enter moves from the user name to the password and submits from the last field.
  username_->onSubmit = [this] { password_->lineEdit()->setFocus(); };
  password_->onSubmit = [this] { submit(); };
  deviceName_->onSubmit = [this] { submit(); };

  // refreshLayout() manages without a consumer by using the English texts. Binding comes last
  // because render() uses the widgets made above.
  refreshLayout();
  bindScope();
}

// The child widgets are deleted later, by the QWidget destructor, so the field can still be
// reached here.
AccountAuthForm::~AccountAuthForm() {
  password_->lineEdit()->clear();
}

void AccountAuthForm::render(Consumer& c) {
  applyThemeToTree(this, c.watch(appThemeProvider));
  refreshLayout();
}

void AccountAuthForm::setMode(AccountFormMode mode) {
  mode_ = mode;
  refreshLayout();
}

// Derives what the widgets show from the three state fields, so it can be called again at any
// time. The naming step wins over the mode: its button reads "Register device" even during a
// sign-up. Hidden credentials keep their text, which the next request reads again.
void AccountAuthForm::refreshLayout() {
  ProviderContainer* c = consumer() ? &consumer()->container() : nullptr;
  auto t = [c](const char* key, const char* fallback) { return authFormLookup(c, {key, fallback}); };
  namingStep_->setVisible(deviceNaming_);
  credentials_->setVisible(!deviceNaming_);
  modeControl_->setSelected(mode_ == AccountFormMode::login ? 0 : 1);
  modeControl_->setEnabled(!busy_);
  modeControl_->setLabels({authFormLookup(c, kSignInText), authFormLookup(c, kSignUpText)});
  deviceName_->setLabel(t("accountDeviceName", "Device name"));
  username_->setLabel(t("accountUsername", "Username"));
  password_->setLabel(t("accountPassword", "Password"));
  const bool signup = mode_ == AccountFormMode::signup;
  username_->setHint(signup ? std::optional(t("accountUsernameRule", "3–32 letters, numbers, dashes, or underscores."))
                            : std::nullopt);
  password_->setHint(signup ? std::optional(t("accountPasswordRule", "At least 10 characters.")) : std::nullopt);
  if (deviceNaming_) {
    submit_->setGlyph(Glyph::check);
    submit_->setLabel(t("accountRegisterDevice", "Register device"));
  } else if (signup) {
    submit_->setGlyph(Glyph::add);
    submit_->setLabel(t("accountCreateAccount", "Create account"));
  } else {
    submit_->setGlyph(Glyph::signIn);
    submit_->setLabel(authFormLookup(c, kSignInText));
  }
  submit_->setBusy(busy_);
}

// The naming step checks only the device name, since the credentials passed this check on the
// submit that led there.
bool AccountAuthForm::validate() {
  ProviderContainer* c = consumer() ? &consumer()->container() : nullptr;
  auto check = [c](AppTextField* field, const AuthFormText& message) {
    // Trimming serves the blank test alone: a password of three spaces is refused, while one with
    // a leading space passes and is sent with it.
    const bool ok = !field->text().trimmed().isEmpty();
    field->setError(ok ? std::nullopt : std::optional(authFormLookup(c, message)));
    return ok;
  };
  if (deviceNaming_) return check(deviceName_, {"accountEnterDeviceName", "Enter a device name"});
  // Both checks run before their results are joined. Joined directly, && would skip the password
  // when the user name is blank, and only one field would show its error.
  const bool user = check(username_, {"accountEnterUsername", "Enter a username"});
  const bool pass = check(password_, {"accountEnterPassword", "Enter a password"});
  return user && pass;
}

void AccountAuthForm::submit() {
  // Drops a second click or Enter during a request. _submit() uses consumer() without testing it,
  // so that is settled here.
  if (busy_ || !consumer()) return;
  if (!validate()) return;
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  busy_ = true;
  refreshLayout();
  spawn(_submit(), "account form submit");
}

// What is needed from the fields and the scope is taken before the first co_await, because the
// form may be deleted during it. After each wait the token is tested before a member is touched.
// The user name is trimmed, the password is not.
QCoro::Task<void> AccountAuthForm::_submit() {
  const AliveToken alive = alive_.token();
  ProviderContainer& container = consumer()->container();
  AuthNotifier& auth = container.read(authProvider);
  const QString username = username_->text().trimmed();
  QString password = password_->text();
  const std::optional<QString> device = deviceNaming_ ? std::optional(deviceName_->text().trimmed()) : std::nullopt;
  AuthResult<void> result;
  if (mode_ == AccountFormMode::signup) {
    result = co_await auth.signup(username, password, device);
  } else {
    result = co_await auth.login(username, password, device);
  }
  if (!alive) co_return;
  if (result.ok()) {
    deviceNaming_ = false;
  } else if (result.error().isHttp() && result.error().http.error == u"device_name_required") {
    // The suggestion is fetched before the step is switched on, so the field is already filled
    // when it appears. mode_ stays as it was: a login for "ann" without a device name is repeated
    // as a login for "ann" with one.
    co_await _prefillDeviceName();
    if (!alive) co_return;
    deviceNaming_ = true;
  } else {
    // Masking comes before the lookup because authErrorMessage() returns a text it doesn't know
    // unchanged.
    showSnack(authErrorMessage(sanitizedErrorText(result.error().toString(), password), &container));
  }
  password.fill(QChar(u' '));
  busy_ = false;
  refreshLayout();
}

// A name already in the field wins. The test is repeated after the wait, since the field may have
// been filled meanwhile. The coroutine frame holds identity, which keeps the object alive until
// its call returns.
QCoro::Task<void> AccountAuthForm::_prefillDeviceName() {
  if (!consumer() || !deviceName_->text().trimmed().isEmpty()) co_return;
  const AliveToken alive = alive_.token();
  std::shared_ptr<AccountDeviceIdentity> identity = consumer()->read(accountDeviceIdentityProvider);
  if (!identity) co_return;
  const QString name = co_await identity->suggestedDeviceName();
  if (!alive || !deviceName_->text().trimmed().isEmpty()) co_return;
  deviceName_->setText(name);
}

void AccountAuthForm::showSnack(const QString& text) {
  QWidget* top = window();
  OverlayHost* host = OverlayHost::of(this);
  if (!host && top) host = new OverlayHost(top);
  if (!host) return;
  (void)host->snackBars().show(SnackBar{.text = text});
}

}  // namespace wendrake
