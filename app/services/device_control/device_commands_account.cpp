// The account, assistant and glasses commands, the add-machine and upload sheets,
// text sending and the fault-injection profile.
#include <stdexcept>

#include <QFileInfo>
#include <QRegularExpression>

#include "app/services/auth/auth_notifier.h"
#include "app/services/chaos/chaos_service.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/keychain/secure_storage.h"
#include "app/services/rokid/rokid_companion_service.h"
#include "app/services/session/session_input_delivery.h"
#include "app/services/session/session_service.h"
#include "app/services/tessarch/global_tessarch_state.h"
#include "app/services/uploads/pane_upload_intent.h"
#include "runtime/providers/async_notifier.h"
#include "runtime/storage/preference_store.h"
#include "runtime/ui/frame_scheduler.h"

namespace wendrake {

// The user name of the account that scripted sign-ins use when they name none; its
// password lives in the secure store. Neither has a default.
inline constexpr char kDeviceControlTestUsernameKey[] = "device_control_test_username";

namespace {

const QString kDefaultDeviceName = QStringLiteral("Wendrake Emulator");

// An account failure as the commands answer it: the hub's error code with its HTTP
// status, or the failure's own text.
Json accountFailure(const QString& code, const AuthFailure& failure) {
  if (failure.isHttp()) {
    return DeviceCommandRunner::_err(code, failure.http.error, Json{{"code", failure.http.code}});
  }
  return DeviceCommandRunner::_err(code, failure.toString());
}

// The same for a failure that only arrived as text ("AuthHttpError(401): code").
Json accountFailureText(const QString& code, const QString& text) {
  static const QRegularExpression http(QStringLiteral("^AuthHttpError\\((\\d+)\\): (.*)$"));
  const QRegularExpressionMatch m = http.match(text);
  if (m.hasMatch()) return DeviceCommandRunner::_err(code, m.captured(2), Json{{"code", m.captured(1).toInt()}});
  return DeviceCommandRunner::_err(code, text);
}

std::optional<QString> directText(const Json& args, const char* key) {
  const Json* value = json::member(args, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw std::runtime_error(std::string("signIn: ") + key + " must be a string");
  return QString::fromStdString(value->get<std::string>());
}

QString sendResultName(SendResult result) {
  switch (result) {
    case SendResult::sent: return QStringLiteral("sent");
    case SendResult::dropped: return QStringLiteral("dropped");
    case SendResult::queued: return QStringLiteral("queued");
  }
  return QStringLiteral("dropped");
}

}  // namespace

QCoro::Task<Json> DeviceCommandRunner::_signIn(Json args) {
  const AliveToken alive = alive_.token();
  std::optional<QString> username = directText(args, "username");
  std::optional<QString> password = directText(args, "password");
  const std::optional<QString> deviceName = directText(args, "deviceName");
  if (!username) {
    if (PreferenceStore* prefs = holders_.preferences()) username = prefs->getString(kDeviceControlTestUsernameKey);
  }
  if (!password) {
    SecureStorageService store(*holders_.secureStore());
    const SecureResult<std::optional<QString>> stored = co_await store.getDeviceControlTestPassword();
    if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
    if (stored) password = stored.value();
  }
  // There is no built-in account: without both, nothing is tried.
  if (!username || username->isEmpty() || !password || password->isEmpty()) {
    co_return _err(QStringLiteral("missing_credentials"),
                   QStringLiteral("signIn requires username and password; no device-control test account is set up"));
  }
  const AuthResult<void> result =
      co_await holders_.auth().login(*username, *password, deviceName.value_or(kDefaultDeviceName));
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (!result) co_return accountFailure(QStringLiteral("auth_failed"), result.error());
  co_return _ok(Json{{"username", username->toStdString()}, {"status", "authenticated"}});
}

QCoro::Task<Json> DeviceCommandRunner::_signUp(Json args) {
  const AliveToken alive = alive_.token();
  const std::optional<QString> username = _stringArg(args, {"username"});
  const std::optional<QString> password = _stringArg(args, {"password"});
  const std::optional<QString> deviceName = _stringArg(args, {"deviceName", "device-name"});
  if (!username || username->trimmed().isEmpty())
    co_return _err(QStringLiteral("missing_username"), QStringLiteral("signUp requires username"));
  if (!password || password->isEmpty())
    co_return _err(QStringLiteral("missing_password"), QStringLiteral("signUp requires password"));
  const AuthResult<void> result =
      co_await holders_.auth().signup(*username, *password, deviceName.value_or(kDefaultDeviceName));
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (!result) co_return accountFailure(QStringLiteral("auth_failed"), result.error());
  co_return _ok(Json{{"auth", _authJson()}});
}

QCoro::Task<Json> DeviceCommandRunner::_createEnrollmentCode(Json args) {
  const AliveToken alive = alive_.token();
  const qint64 ttl = _intArg(args, {"ttlSeconds", "ttl-seconds"}).value_or(300);
  const AuthResult<EnrollmentCodeResult> result =
      co_await holders_.auth().createEnrollmentCode(static_cast<int>(ttl));
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  if (!result) co_return accountFailure(QStringLiteral("enrollment_code_failed"), result.error());
  const EnrollmentCodeResult& code = result.value();
  Json enrollment = Json{{"code", code.code.toStdString()}, {"expiresAt", code.expiresAt}};
  if (code.capabilityPublicKey) enrollment["capabilityPublicKey"] = code.capabilityPublicKey->toStdString();
  co_return _ok(Json{{"enrollmentCode", std::move(enrollment)}, {"auth", _authJson()}});
}

QCoro::Task<Json> DeviceCommandRunner::_accountInfo(Json) {
  for (int i = 0; i < kConnectionsChecks; ++i) {
    if (holders_.auth().state().status == AuthStatus::authenticated) break;
    if (!co_await _pause(kConnectionsPoll)) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  }
  // Watched while it reads, so the record is not released half way.
  const std::shared_ptr<void> watching = holders_.holdAccountInfo();
  const AliveToken alive = alive_.token();
  co_await holders_.accountInfo().refresh();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  const AsyncValue<std::optional<AccountInfo>>& value = holders_.accountInfo().state();
  if (value.hasError()) co_return accountFailureText(QStringLiteral("account_info_failed"), value.errorText());
  const std::optional<AccountInfo>* info = value.dataOrNull();
  if (!info || !*info)
    co_return _err(QStringLiteral("not_authenticated"), QStringLiteral("No authenticated account session"));
  const AccountInfo account = **info;
  (void)co_await holders_.fetchHubTreeSnapshot(kTreeSnapshotWait);
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  Json machines = Json::array();
  for (const AccountMachineInfo& m : account.machines) {
    Json machine = Json{{"machineId", m.machineId.toStdString()},
                        {"publicKey", m.publicKey.toStdString()},
                        {"createdAt", m.createdAt}};
    if (m.revokedAt) machine["revokedAt"] = *m.revokedAt;
    machine["accessRole"] = m.accessRole.toStdString();
    machine["isOwner"] = m.isOwner;
    machines.push_back(std::move(machine));
  }
  co_return _ok(Json{{"account", Json{{"accountId", account.accountId.toStdString()},
                                      {"username", account.username.toStdString()},
                                      {"role", account.role.toStdString()},
                                      {"machines", std::move(machines)}}}});
}

QCoro::Task<Json> DeviceCommandRunner::_openTessarch(Json) {
  holders_.openTessarchPanel();
  co_return _ok(Json{{"tessarch", _tessarchJson()}});
}

QCoro::Task<Json> DeviceCommandRunner::_startTessarchOnboarding(Json) {
  const AliveToken alive = alive_.token();
  co_await holders_.startTessarchOnboarding();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  co_return co_await _openTessarch(Json::object());
}

QCoro::Task<Json> DeviceCommandRunner::_submitTessarch(Json args) {
  const std::optional<QString> text = _stringArg(args, {"text", "message", "prompt"});
  if (!text || text->trimmed().isEmpty())
    co_return _err(QStringLiteral("missing_text"), QStringLiteral("submitTessarch requires text"));
  const AliveToken alive = alive_.token();
  holders_.openTessarchPanel();
  holders_.setTessarchComposerText(*text);
  co_await holders_.submitTessarchIntent();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  co_return _ok(Json{{"tessarch", _tessarchJson()}});
}

QCoro::Task<Json> DeviceCommandRunner::_answerTessarchQuestion(Json args) {
  if (!holders_.tessarchState().pendingQuestion)
    co_return _err(QStringLiteral("no_pending_question"), QStringLiteral("Tessarch has no pending question"));
  const AliveToken alive = alive_.token();
  // Read before the wait: a brace list may not live across it.
  const QString text = _stringArg(args, {"text", "answer"}).value_or(QString());
  const std::optional<QString> choice = _stringArg(args, {"choiceId", "choice-id"});
  co_await holders_.answerTessarchQuestion(text, choice);
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  co_return _ok(Json{{"tessarch", _tessarchJson()}});
}

QCoro::Task<Json> DeviceCommandRunner::_rokidStatus(Json) {
  const std::shared_ptr<RokidCompanionService> rokid = holders_.rokid();
  const AliveToken alive = alive_.token();
  Json diagnostics = Json{{"enabled", false}, {"available", false}, {"platform", "other"}};
  if (rokid) diagnostics = co_await rokid->getDiagnostics();
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  co_return _ok(Json{{"rokid", diagnostics},
                     {"summary", RokidCompanionService::summarizeDiagnostics(diagnostics).toStdString()}});
}

QCoro::Task<Json> DeviceCommandRunner::_openAddMachine(Json args) {
  const QString which = _stringArg(args, {"which", "screen"}).value_or(QStringLiteral("install-command"));
  if (!ui_.navigatorReady || !ui_.navigatorReady())
    co_return _err(QStringLiteral("navigator_unavailable"), QStringLiteral("root navigator is not ready"));
  if (ui_.popToRoot) ui_.popToRoot();
  // Opened after the pop has been drawn; the answer does not wait for it.
  FrameScheduler::instance().addPostFrameCallback([ui = ui_, which, alive = alive_.token()] {
    if (!alive || !ui.navigatorReady || !ui.navigatorReady() || !ui.openAddMachine) return;
    ui.openAddMachine(which);
  });
  co_return _ok(Json{{"opened", which.toStdString()}});
}

QCoro::Task<Json> DeviceCommandRunner::_openUploadSheet(Json args) {
  QStringList paths;
  for (const char* key : {"paths", "path", "files"}) {
    const Json* value = json::member(args, key);
    if (!value || value->is_null()) continue;
    if (value->is_string() && !value->get_ref<const std::string&>().empty()) {
      paths << QString::fromStdString(value->get<std::string>());
    } else if (value->is_array()) {
      for (const Json& each : *value)
        if (each.is_string() && !each.get_ref<const std::string&>().empty()) paths << QString::fromStdString(each.get<std::string>());
    }
    break;
  }
  if (paths.isEmpty())
    co_return _err(QStringLiteral("missing_paths"), QStringLiteral("open-upload-sheet requires one or more existing file paths"));
  QStringList missing;
  for (const QString& path : paths)
    if (!QFileInfo(path).isFile()) missing << path;
  if (!missing.isEmpty())
    co_return _err(QStringLiteral("file_not_found"), QStringLiteral("no such file(s): ") + missing.join(QStringLiteral(", ")));
  holders_.paneUploads()
      .request(PaneUploadIntent{.localPaths = paths, .destination = _stringArg(args, {"destination", "dest", "remotePath"})});
  co_return _ok(Json{{"seeded", json::fromStringList(paths)}});
}

QCoro::Task<Json> DeviceCommandRunner::_sendText(Json args) {
  std::optional<QString> text = _stringArg(args, {"text", "data", "input"});
  if (!text) co_return _err(QStringLiteral("missing_text"), QStringLiteral("send-text requires text"));
  if (_boolArg(args, {"enter", "return", "newline"}, false)) *text += QLatin1Char('\r');
  const qsizetype bytes = text->size();
  if (ui_.wallMounted && ui_.wallMounted()) {
    const std::optional<QString> pane = ui_.wallSendTextToFocused ? ui_.wallSendTextToFocused(*text) : std::nullopt;
    if (!pane) co_return _err(QStringLiteral("no_hot_tile"), QStringLiteral("wall has no focused tile to receive input"));
    co_return _ok(Json{{"via", "wall"}, {"pane", pane->toStdString()}, {"bytes", bytes}});
  }
  const AliveToken alive = alive_.token();
  const std::optional<QString> pane = _stringArg(args, {"pane", "paneId"});
  SessionServiceNotifier& session = holders_.sessionService();
  SendResult result = SendResult::dropped;
  if (pane) {
    result = co_await session.sendKeyDataToPane(*pane, *text);
  } else {
    result = co_await session.sendKeyData(*text);
  }
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QString());
  co_return _ok(Json{{"via", "session"}, {"result", sendResultName(result).toStdString()}, {"bytes", bytes}});
}

QCoro::Task<Json> DeviceCommandRunner::_setChaos(Json args) {
  const QString name = _stringArg(args, {"profile"}).value_or(QStringLiteral("off"));
  ChaosService& chaos = ChaosService::instance();
  co_await chaos.setProfile(chaosProfileFromName(name));
  co_return _ok(Json{{"available", chaos.available()},
                     {"enabled", chaos.enabled()},
                     {"profile", chaosProfileName(chaos.profile()).toStdString()}});
}

}  // namespace wendrake
