#pragma once
// The sign-in and sign-up form of the account page and the sign-in gate. It calls
// AuthNotifier::login or ::signup and leaves the rest to the published AuthState.
// The password lives only in its field and in the one call; the field is emptied
// when the form goes. Binds to the nearest provider scope once put into one.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "runtime/async/alive.h"

namespace wendrake {

class AppButton;
class AppTextField;
class Consumer;
class ProviderContainer;
class SegmentedControl;
class ThemedText;
class GlyphView;

enum class AccountFormMode { login, signup };

// Object names, for tests.
inline constexpr const char* kAccountModeControlName = "accountModeControl";
inline constexpr const char* kAccountModeSignInName = "accountModeSignIn";
inline constexpr const char* kAccountModeSignUpName = "accountModeSignUp";
inline constexpr const char* kAccountUsernameFieldName = "accountUsernameField";
inline constexpr const char* kAccountPasswordFieldName = "accountPasswordField";
inline constexpr const char* kAccountDeviceNameFieldName = "accountDeviceNameField";
inline constexpr const char* kAccountNamingStepName = "accountNamingStep";
inline constexpr const char* kAccountSubmitName = "accountSubmitButton";

// The user message for a failed sign-in or sign-up, from the failure's text: the
// keyring message for any text naming the keyring, the hub code of an
// "AuthHttpError(...): code" text looked up in the table, any other text as it is.
// Texts through `container` when given, else their English fallbacks.
QString authErrorMessage(const QString& errorText, ProviderContainer* container = nullptr);

// A failure text made fit to show: no URL user info, bearer or JWT-shaped tokens,
// and never the given secret.
QString sanitizedErrorText(const QString& text, const QString& secret = {});

class AccountAuthForm : public ScopedView<> {
 public:
  explicit AccountAuthForm(QWidget* parent = nullptr);
  ~AccountAuthForm() override;

  AccountFormMode mode() const { return mode_; }
  bool busy() const { return busy_; }
  bool deviceNaming() const { return deviceNaming_; }

 private:
  void render(Consumer& c) override;
  void setMode(AccountFormMode mode);
  void refreshLayout();
  bool validate();
  void submit();
  QCoro::Task<void> _submit();
  QCoro::Task<void> _prefillDeviceName();
  void showSnack(const QString& text);

  AccountFormMode mode_ = AccountFormMode::login;
  bool busy_ = false;
  bool deviceNaming_ = false;

  QWidget* namingStep_;
  QWidget* credentials_;
  SegmentedControl* modeControl_;
  AppTextField* username_;
  AppTextField* password_;
  AppTextField* deviceName_;
  AppButton* submit_;
  AliveFlag alive_;
};

}  // namespace wendrake
