#pragma once
// The two screens shown instead of the application until a session is
// authenticated: LoginGate (sign in) and AuthGateLoading (a saved session is being
// resumed). Both are centred columns at most 420 logical pixels wide under the
// brand header, and bind to the nearest provider scope once they are put into one.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/components/scoped_view.h"
#include "app/services/auth/auth_state.h"
#include "runtime/providers/provider.h"

class QStackedLayout;
class QVBoxLayout;

namespace wendrake {

class Consumer;

inline constexpr int kAuthGateMaxWidth = 420;

// The account page's parts the sign-in screen embeds; the account subsystem fills
// them in. Empty members leave their slot empty.
struct LoginGateParts {
  // The account status card for the whole state.
  std::function<QWidget*(const AuthState& state)> statusPanel;
  // The sign-in and sign-up form.
  std::function<QWidget*()> authForm;
};
extern Provider<LoginGateParts> loginGatePartsProvider;  // keepAlive

// The status card shows for a revoked session, or for an error that is neither
// empty nor "account_required" (trimmed, any letter case).
bool loginGateShowsStatusPanel(const AuthState& state);

// Object names, for tests and diagnostics.
inline constexpr const char* kBrandTileName = "brandTile";
inline constexpr const char* kBrandTitleName = "brandTitle";
inline constexpr const char* kBrandTaglineName = "brandTagline";
inline constexpr const char* kAccountStatusSlotName = "accountStatusSlot";
inline constexpr const char* kAccountAuthFormSlotName = "accountAuthFormSlot";
inline constexpr const char* kSignInEachDeviceName = "signInEachDeviceNote";
inline constexpr const char* kAuthGateSpinnerName = "authGateSpinner";
inline constexpr const char* kUnreachableLineName = "unreachableRetryingLine";
inline constexpr const char* kStillSignedInLineName = "stillSignedInLine";
inline constexpr const char* kSignInInsteadName = "signInInsteadButton";
inline constexpr const char* kSignInSlowLineName = "signInSlowLine";

class LoginGate : public ScopedView<> {
 public:
  explicit LoginGate(QWidget* parent = nullptr);
  ~LoginGate() override;

 private:
  void render(Consumer& c) override;

  QWidget* statusSlot_;
  QVBoxLayout* statusLayout_;
  QWidget* formSlot_;
  QPointer<QWidget> statusPanel_;
  std::optional<AuthState> shownState_;
  bool formBuilt_ = false;
};

class AuthGateLoading : public QWidget {
 public:
  explicit AuthGateLoading(std::optional<QString> message = std::nullopt, QWidget* parent = nullptr);
  ~AuthGateLoading() override;

  // Keeps the choice to sign in instead.
  void setMessage(std::optional<QString> message);
  bool showsSignIn() const { return showSignIn_; }

 private:
  void showSignIn();
  void applyMessage();

  std::optional<QString> message_;
  bool showSignIn_ = false;
  // The spinner ran out its time without the session coming back.
  bool stalled_ = false;
  QStackedLayout* pages_;
  QWidget* retryBlock_;
  QWidget* unreachableLine_;
  QWidget* slowLine_;
};

}  // namespace wendrake
