#pragma once
// The devices card of the account page: the app installs signed in to the account,
// this one marked, each with when it was last seen; any can be renamed, any other
// removed. Also the card, the status line and the error-text rules the computers
// card reuses.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/components/glyph.h"
#include "app/components/scoped_view.h"
#include "app/services/auth/account_records.h"
#include "app/services/auth/auth_failure.h"

class QVBoxLayout;

namespace wendrake {

struct AccountRecordValue;
class ProviderContainer;

// Object names, for tests: "accountDeviceRow-" + device id, its menu "accountDeviceMenu-" + id.
inline constexpr const char* kAccountDevicesCardName = "accountDevicesCard";
inline constexpr const char* kAccountDevicesStatusName = "accountDevicesStatus";
inline constexpr const char* kAccountDevicesRefreshName = "accountDevicesRefresh";

// An icon and a text, both in the error colour when it reports an error, muted otherwise.
QWidget* machineListStatus(Glyph glyph, const QString& text, bool isError, QWidget* parent = nullptr);

// The card an account list sits in, filling `panel`: an icon and a title over the
// rows, with a button that refreshes the account's records. Returns the layout the
// rows go in.
struct AccountListCard {
  Glyph glyph;
  const char* titleKey;
  const char* title;
  const char* refreshName;
  const char* refreshTip;
  const char* refreshTask;
};
QVBoxLayout* buildAccountListCard(ScopedView<>* panel, const AccountListCard& card);

// The hub's error code of an "AuthHttpError(...): code" text, else the whole text.
QString accountAuthErrorCode(const QString& text);

class DevicesPanel : public ScopedView<> {
 public:
  // `currentDeviceId` marks this device (an exact match).
  explicit DevicesPanel(std::optional<QString> currentDeviceId, QWidget* parent = nullptr);
  ~DevicesPanel() override;

  // "just now", "5m ago", "3h ago", "2d ago"; a time in the future reads "just now".
  static QString _relativeAge(qint64 unixSeconds);
  static QString _deviceSubtitle(const AccountDeviceInfo& device);
  static QString _renameErrorMessage(const QString& errorText);

  QCoro::Task<void> _renameDevice(AccountDeviceInfo device);
  QCoro::Task<void> _removeDevice(AccountDeviceInfo device);

 protected:
  void render(Consumer& c) override;

 private:
  QWidget* _deviceRow(const AccountDeviceInfo& device, bool isThisDevice);
  // After a rename or removal: the account record again when it went through, else a snack.
  void _deviceCallDone(ProviderContainer& container, const AuthResult<void>& result, const char* refreshLabel,
                       const char* failurePrefix);

  std::optional<QString> currentDeviceId_;
  QVBoxLayout* rows_;
  QWidget* content_ = nullptr;
};

}  // namespace wendrake
