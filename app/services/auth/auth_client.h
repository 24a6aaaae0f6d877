#pragma once
// The client of the hub's account API under "/v1/auth/". Stateless: every call
// takes the bearer token it needs, and a new client is made for each use from the
// current hub address. Non-success statuses come back as AuthHttpError; transport
// failures and the 20 s time-out as their own kinds. Nothing is retried here.

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QString>

#include "app/services/auth/account_records.h"
#include "app/services/auth/auth_failure.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

namespace wendrake {

class HttpClient;

inline constexpr Millis kAuthRequestTimeout{20'000};

class AuthClient {
 public:
  // Every byte of the account API goes to data usage under the category `auth`. A
  // recorder set here takes the counts (received, sent) instead; an empty one puts
  // data usage back.
  using UsageRecorder = std::function<void(qint64 rxBytes, qint64 txBytes)>;
  static void setUsageRecorder(UsageRecorder recorder);

  // `httpBase` is the hub HTTP base (hubHttpBase of the WebSocket address); paths are
  // appended to it as they are. The first form makes its own HTTP client; the second
  // uses `http`, which must outlive every call of this client.
  explicit AuthClient(QString httpBase);
  AuthClient(QString httpBase, HttpClient& http);

  const QString& httpBase() const { return base_; }

  QCoro::Task<AuthResult<AuthSession>> login(QString username, QString password, QString deviceName,
                                             QString clientDeviceId) const;
  QCoro::Task<AuthResult<AuthSession>> signup(QString username, QString password, QString deviceName,
                                              QString clientDeviceId) const;
  // `codeVerifier`, when given, is the PKCE verifier of the sign-in that asked for the code.
  QCoro::Task<AuthResult<AuthSession>> redeemOAuthSession(QString code, QString deviceName, QString clientDeviceId,
                                                          std::optional<QString> codeVerifier = std::nullopt) const;
  // The answer holds only tokens and expiry; the ids of the session stay empty.
  QCoro::Task<AuthResult<AuthSession>> refresh(QString refreshToken) const;
  QCoro::Task<AuthResult<void>> logout(QString accessToken, std::optional<QString> refreshToken) const;
  QCoro::Task<AuthResult<AccountInfo>> me(QString accessToken) const;

  QCoro::Task<AuthResult<DaemonCapabilityResult>> issueDaemonCapability(QString accessToken, QString daemonId,
                                                                        QString route, int ttlSeconds,
                                                                        std::optional<QString> workspaceId) const;
  QCoro::Task<AuthResult<DaemonCapabilityResult>> issueOfflineDirectGrant(QString accessToken,
                                                                          QString daemonId) const;
  QCoro::Task<AuthResult<EnrollmentCodeResult>> createEnrollmentCode(QString accessToken,
                                                                     std::optional<int> ttlSeconds) const;
  QCoro::Task<AuthResult<Json>> revokeMachine(QString accessToken, QString daemonId) const;
  QCoro::Task<AuthResult<Json>> uninstallMachine(QString accessToken, QString daemonId) const;
  QCoro::Task<AuthResult<void>> deleteDevice(QString accessToken, QString deviceId) const;
  QCoro::Task<AuthResult<void>> renameDevice(QString accessToken, QString deviceId, QString name) const;
  QCoro::Task<AuthResult<PairingClaimResult>> claimPairingCode(QString accessToken, QString code) const;
  // Fails with Kind::state "hub did not supply a pairing command" when either is missing.
  QCoro::Task<AuthResult<PairCommands>> pairCommands() const;
  QCoro::Task<AuthResult<void>> recordPrivacyConsent(QString accessToken, Json panelState, Json preferences) const;

 private:
  // One exchange: the body (when given) as JSON, the answer as a JSON object.
  QCoro::Task<AuthResult<Json>> sendJson(QByteArray method, QString path, std::optional<Json> body, QString bearer,
                                         bool alwaysBearer) const;
  QCoro::Task<AuthResult<Json>> getJson(QString path, QString bearer) const;
  QCoro::Task<AuthResult<Json>> postJson(QString path, Json body, QString bearer) const;
  QCoro::Task<AuthResult<Json>> patchJson(QString path, Json body, QString bearer) const;
  QCoro::Task<AuthResult<void>> deleteRequest(QString path, QString bearer) const;
  QCoro::Task<AuthResult<AuthSession>> session(QString path, Json body) const;

  QString base_;
  std::shared_ptr<HttpClient> owned_;
  HttpClient* http_;
};

}  // namespace wendrake
