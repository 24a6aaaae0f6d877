#pragma once
// The identity of this installation towards the account: the client device id (made
// once, kept in the secure store) and the device names offered at sign-in.

#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/auth_failure.h"
#include "runtime/async/serial_gate.h"

namespace wendrake {

class Messenger;
class SecureStorageService;

inline constexpr char kDeviceIdentityChannel[] = "io.vornix.wendrake/device_identity";

// The name of the operating system that runs the client: "macOS", "Linux",
// "Windows", else what the system calls itself.
QString runningSystemName();

// The default device name: "Wendrake " and the running system, followed by a blank and the build number
// when one is known (a device name configured into the build wins; none is shipped).
QString defaultAccountDeviceName(std::optional<qint64> buildNumber = std::nullopt);

// The label of a native "getDeviceLabel" answer ("platform", "manufacturer",
// "model"), or an empty text when it gives none.
QString deviceLabelFromNative(const std::map<QString, QString>& answer);

// Each word with its first character upper case and the rest lower case.
QString titleCaseWords(const QString& text);

// The suggested name from its sources, first non-empty one wins: the build's name,
// the native label, the host name (unless "localhost") followed by a blank and the
// running system, the default.
QString suggestedDeviceNameFrom(const QString& nativeLabel, const QString& hostName, const QString& defaultName);

class AccountDeviceIdentity {
 public:
  // `messenger` carries the device identity channel; null means no host answers it
  // (it must outlive every call otherwise).
  explicit AccountDeviceIdentity(std::shared_ptr<SecureStorageService> store, Messenger* messenger = nullptr);
  ~AccountDeviceIdentity();

  // "wdc_" and a UUID v4, made on the first call and stored under
  // "account_client_device_id"; overlapping first calls get the same id.
  // A store failure is returned.
  QCoro::Task<AuthResult<QString>> getOrCreateClientDeviceId();

  // The name sign-in and sign-up offer for this device.
  QCoro::Task<QString> suggestedDeviceName();

  // Tests set what the machine would say; none means the real host name.
  void setHostNameForTesting(std::optional<QString> hostName) { hostName_ = std::move(hostName); }
  void setBuildNumber(std::optional<qint64> buildNumber) { buildNumber_ = buildNumber; }

 private:
  QCoro::Task<QString> nativeDeviceLabel();

  std::shared_ptr<SecureStorageService> store_;
  Messenger* messenger_;
  SerialGate gate_;
  std::optional<QString> hostName_;
  std::optional<qint64> buildNumber_;
};

}  // namespace wendrake
