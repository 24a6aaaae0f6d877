#pragma once
// The account API of the test hub: every "/v1/auth/" call the client makes (and the
// account's "/nodes"), over
// users, devices, machines and rotating refresh tokens held in memory. Access
// tokens are "header.payload.signature" with the claims the client reads ("acct",
// "sub", "fam", "exp"); the signature is not real. Any path can be given scripted
// answers (statuses, delays, silence) that take precedence over the normal ones.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"
#include "runtime/clock/clock.h"

namespace wendrake::peers {

// A token carrying `claims` (a JSON object) as its payload.
QString makeAccessToken(const Json& claims);

class HubAccounts {
 public:
  // Installs its routes on `hub`, which must outlive it.
  explicit HubAccounts(TestHub& hub);
  ~HubAccounts();
  HubAccounts(const HubAccounts&) = delete;
  HubAccounts& operator=(const HubAccounts&) = delete;

  // A user that can sign in; returns the account id ("acct_" and a number unless given).
  QString addUser(const QString& username, const QString& password, const QString& accountId = {});
  // A machine of the account, as "/v1/auth/me" lists it.
  void addMachine(const QString& accountId, const QString& machineId, std::optional<qint64> revokedAt = std::nullopt);
  // What "/v1/auth/me" says of a machine's access beyond its id.
  void setMachineAccess(const QString& accountId, const QString& machineId, const QString& accessRole, bool isOwner);
  // The account's role in "/v1/auth/me" ("member" unless set) and its full-capture exemption.
  void setRole(const QString& accountId, const QString& role) { roles_[accountId] = role; }
  // The role of the account whose valid bearer token the request carries ("member"
  // unless set); none without one.
  std::optional<QString> bearerRole(const HubRequest& request) const;
  void setFullCapture(const QString& accountId, bool on) { fullCapture_[accountId] = on; }
  // A key of one machine's element in "/v1/auth/me" (a setting flag such as
  // "auto_update_enabled"); a PUT of the daemon settings changes it too.
  void setMachineKey(const QString& accountId, const QString& machineId, const std::string& key, const Json& value) {
    machineKeys_[{accountId, machineId}][key] = value;
  }
  // The elements of the account's "/nodes" answer ({"nodes": [...]}, empty unless set).
  void setNodes(const QString& accountId, const Json& nodes) { nodes_[accountId] = nodes; }
  // The account record's consent flag and encryption information.
  void setPrivacyPanelNeeded(const QString& accountId, bool needed) { privacyPanelNeeded_[accountId] = needed; }
  void setEncryption(const QString& accountId, bool encrypted, const QStringList& deployedClasses = {});
  // The last-seen time "/v1/auth/me" reports for a device (none: not reported).
  void setDeviceLastSeen(const QString& deviceId, std::optional<qint64> lastSeen) { lastSeen_[deviceId] = lastSeen; }
  // The next leave or uninstall of a machine answers with these keys added.
  void setMachineRemovalAnswer(const QString& machineId, const Json& keys) { removalAnswers_[machineId] = keys; }
  // An OAuth code that redeems into a session of the user.
  // With a verifier, the redemption must carry it as "code_verifier".
  void addOAuthCode(const QString& code, const QString& username, std::optional<QString> verifier = std::nullopt);
  // A pairing code that a claim turns into this daemon id.
  void addPairingCode(const QString& code, const QString& daemonId);
  // Called after a claim added its machine to the account.
  std::function<void(const QString& accountId, const QString& daemonId)> onPairingClaimed;

  // A session as a past sign-in would have left it; returns its refresh token.
  QString seedSession(const QString& username, const QString& deviceId = QStringLiteral("dev_seed"));
  // Forgets every session handed out so far, as a hub that never issued them (a new
  // run of the peers): their refresh and access tokens are refused as unknown.
  void forgetSessions();

  // The next request to `path` (exact, percent-decoded) gets `response`; several queue.
  void scriptNext(const QString& path, HubResponse response);
  // Every request to `path` gets `response` until cleared with none.
  void scriptAlways(const QString& path, std::optional<HubResponse> response);
  // The next request to `path` is answered as usual (its effect, such as a token
  // rotation, happens at once), but the answer leaves this long later on the runtime clock.
  void delayNext(const QString& path, Millis by) { delayedNext_[path].push_back(by); }

  // Access tokens live this long (seconds); offline grants and enrolment codes too.
  void setAccessTtl(qint64 seconds) { accessTtl_ = seconds; }
  void setOfflineGrantTtl(qint64 seconds) { offlineGrantTtl_ = seconds; }

  // The refresh token that is valid now for the family, or empty.
  QString currentRefreshToken(const QString& familyId) const;
  bool isFamilyRevoked(const QString& familyId) const { return revokedFamilies_.count(familyId) > 0; }
  // The refresh tokens the hub has seen presented, in order.
  const std::vector<QString>& presentedRefreshTokens() const { return presented_; }
  // Client device ids and names sent at sign-in, sign-up and redemption, in order.
  struct DeviceSeen {
    std::optional<QString> clientDeviceId;
    std::optional<QString> deviceName;
  };
  const std::vector<DeviceSeen>& devicesSeen() const { return devicesSeen_; }
  // Every capability request, in order: the daemon, the "route" and "workspace_id"
  // of its body, and the token issued (none when refused).
  struct CapabilityRequest {
    QString daemonId;
    QString route;
    std::optional<QString> workspaceId;
    std::optional<QString> token;
  };
  const std::vector<CapabilityRequest>& capabilityRequests() const { return capabilityRequests_; }
  // Whether this hub issued `token` (a capability or an offline grant) for `daemonId`.
  bool isIssuedDaemonToken(const QString& token, const QString& daemonId) const;
  // Whether `token` is an access token this hub issued that is still valid.
  bool isIssuedAccessToken(const QString& token) const { return accountOfToken(token).has_value(); }

  // For a hub other local users and web pages can reach (the one `make run` starts):
  // sign-up answers 403 "signup_closed"; a capability or offline grant is issued only
  // for a machine the account holds (listed and not revoked, or given access), 403
  // "machine_not_permitted" otherwise; and the hub's gate takes only access tokens
  // issued here, with the sign-in routes open. `refused` hears each refusal.
  void lockDown(std::function<void(const QString& what)> refused = {});

 private:
  struct User {
    QString accountId;
    QString username;
    QString password;
  };
  struct Device {
    QString deviceId;
    QString accountId;
    QString name;
    qint64 createdAt = 0;
    bool deleted = false;
  };
  struct Family {
    QString familyId;
    QString accountId;
    QString deviceId;
    QString refreshToken;
  };

  HubResponse dispatch(const HubRequest& request);
  HubResponse answer(const HubRequest& request);
  HubResponse issueSession(const User& user, const Json& body, bool refreshForm, const QString& deviceHint = {});
  // The account of a valid bearer token, or none.
  std::optional<QString> bearerAccount(const HubRequest& request) const;
  std::optional<QString> accountOfToken(const QString& token) const;
  bool mayUseMachine(const QString& accountId, const QString& machineId) const;
  const User* userByName(const QString& username) const;
  const User* userByAccount(const QString& accountId) const;
  QString next(const char* prefix);
  QString secret(const char* prefix);
  QString issueAccessToken(const Json& claims);

  TestHub& hub_;
  std::vector<User> users_;
  std::map<QString, QString> oauthCodes_;
  std::map<QString, QString> oauthVerifiers_;
  std::map<QString, QString> pairingCodes_;
  std::map<QString, std::vector<std::pair<QString, std::optional<qint64>>>> machines_;
  std::vector<Device> devices_;
  std::map<QString, Family> families_;
  std::set<QString> revokedFamilies_;
  std::map<QString, QString> retiredTokens_;  // retired refresh token -> family
  std::map<QString, std::deque<HubResponse>> scripted_;
  std::map<QString, HubResponse> always_;
  std::map<QString, std::deque<Millis>> delayedNext_;
  std::vector<QString> presented_;
  std::vector<DeviceSeen> devicesSeen_;
  std::vector<CapabilityRequest> capabilityRequests_;
  std::set<QString> accessTokens_;
  std::map<QString, QString> daemonTokens_;  // issued capability or grant -> its daemon
  struct MachineAccess {
    QString accessRole;
    bool isOwner = true;
  };
  std::map<std::pair<QString, QString>, MachineAccess> machineAccess_;
  std::map<QString, bool> privacyPanelNeeded_;
  std::map<QString, QString> roles_;
  std::map<QString, bool> fullCapture_;
  std::map<std::pair<QString, QString>, Json> machineKeys_;
  std::map<QString, std::pair<bool, QStringList>> encryption_;
  std::map<QString, std::optional<qint64>> lastSeen_;
  std::map<QString, Json> removalAnswers_;
  std::map<QString, Json> nodes_;
  qint64 accessTtl_ = 900;
  qint64 offlineGrantTtl_ = 7 * 24 * 3600;
  int counter_ = 0;
  bool lockedDown_ = false;
};

}  // namespace wendrake::peers
