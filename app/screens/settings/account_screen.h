#pragma once
// The account page: the status card at the top in every state; under it the
// signed-in section (ids, devices, computers, "Connect a computer", "Sign out")
// while authenticated, else the sign-in form. It lands on the leaf it was opened
// with ("devices", "account_machines", "sign_out") and flashes it once.

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>

#include "app/components/scoped_view.h"
#include "app/services/auth/auth_state.h"
#include "runtime/providers/provider.h"

class QScrollArea;
class QVBoxLayout;

namespace wendrake {

class AccountAuthForm;
class AccountStatusPanel;
class SettingsLanding;

// Pages of the machines subsystem that the signed-in section opens; empty makers
// leave their buttons disabled.
struct AccountPageParts {
  std::function<QWidget*()> pairingScreen;
  std::function<QWidget*()> installCommandScreen;
  // The devices and computers cards for a signed-in state; none shows no card.
  std::function<QWidget*(const AuthState& state)> devicesPanel;
  std::function<QWidget*(const AuthState& state)> machinesPanel;
};
extern Provider<AccountPageParts> accountPagePartsProvider;  // keepAlive

// Object names, for tests.
inline constexpr const char* kAccountScrollName = "accountScroll";
inline constexpr const char* kAccountSignOutName = "accountSignOutButton";
inline constexpr const char* kAccountPairName = "accountPairMachineButton";
inline constexpr const char* kAccountIdRowName = "accountIdRow";
inline constexpr const char* kAccountDeviceIdRowName = "accountDeviceIdRow";
inline constexpr const char* kAccountSignedInName = "accountSignedInSection";

class AccountScreen : public ScopedView<> {
 public:
  explicit AccountScreen(std::optional<QString> landingLeaf = std::nullopt, QWidget* parent = nullptr);
  ~AccountScreen() override;

  SettingsLanding& landing() { return *landing_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void render(Consumer& c) override;

 private:
  QWidget* buildSignedIn(Consumer& c, const AuthState& state);

  std::unique_ptr<SettingsLanding> landing_;
  QScrollArea* scroll_;
  QVBoxLayout* column_;
  QPointer<AccountStatusPanel> panel_;
  QPointer<AccountAuthForm> form_;
  QPointer<QWidget> signedIn_;
  std::optional<AuthState> shown_;
};

}  // namespace wendrake
