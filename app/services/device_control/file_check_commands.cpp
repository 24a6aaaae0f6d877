// The file checks: a write, read and list round trip through the session's shared
// daemon connection, the same with a generated payload through a connection of the
// command's own, and the upload journal's states built offline. The daemon token
// that fileSmokeDirect is handed is only ever passed to its own client: it is never
// logged, stored or put into an answer.
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include <QDateTime>
#include <QUrl>

#include "app/models/mesh_state.h"
#include "app/models/upload_operation_state.h"
#include "app/services/daemon/daemon_client.h"
#include "app/services/daemon/daemon_route_endpoint.h"
#include "app/services/device_control/device_command_runner.h"
#include "app/services/files/byte_source.h"
#include "app/services/files/daemon_file_service.h"
#include "app/services/files/upload_paths.h"
#include "app/services/session/session_service.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

constexpr qint64 kFileSmokeReadMax = 65536;
constexpr int kFileSmokeRecentFiles = 10;
constexpr int kFileSmokeRecentDepth = 2;
constexpr qint64 kDirectPayloadMax = 16777216;
constexpr qint64 kDirectChunkMax = 1048576;
constexpr qint64 kDirectReadSlack = 1024;
const QString kSimulationLabel = QStringLiteral("simulation");
constexpr QStringView kDebugPartSuffix = u".debug-upload.part";

[[noreturn]] void throwFileCheckError(const DaemonError& error) { throw std::runtime_error(error.message.toStdString()); }

// Views of one payload, made as the writer asks for them.
class PayloadViewSource final : public ByteSource {
 public:
  PayloadViewSource(QByteArray payload, qint64 chunk) : payload_(std::move(payload)), chunk_(std::max<qint64>(1, chunk)) {}
  QCoro::Task<DaemonResult<std::optional<QByteArray>>> next() override {
    if (offset_ >= payload_.size()) co_return std::optional<QByteArray>();
    const qint64 length = std::min<qint64>(chunk_, payload_.size() - offset_);
    // A view into the shared payload, which this source keeps alive.
    QByteArray view = QByteArray::fromRawData(payload_.constData() + offset_, length);
    offset_ += length;
    co_return std::optional<QByteArray>(std::move(view));
  }
  void cancel() override { offset_ = payload_.size(); }

 private:
  const QByteArray payload_;  // shared with the caller's buffer, never written
  qint64 chunk_;
  qint64 offset_ = 0;
};

bool sameBytes(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), a.size()) == 0);
}

// What every step of one fileSmoke run shares.
struct FileSmokeRun {
  std::shared_ptr<DaemonFileService> files;
  std::function<SessionServiceNotifier&()> sessionService;
  AliveToken alive;  // the runner's: the session is reached only while it holds
  Millis stepTimeout{15000};
  int attempts = 8;
  Millis deadline{0};  // on the monotonic clock
};

QCoro::Task<void> recoverForFileSmoke(std::function<SessionServiceNotifier&()> sessionService, AliveToken alive,
                                      QString reason) {
  if (!alive) co_return;
  try {
    auto recovering = sessionService().recoverDaemonTransport(std::move(reason));
    co_await std::move(recovering);
  } catch (...) {
    // A recovery that fails leaves the next attempt to find out.
  }
}

// One step against the shared client, retried across reconnections: each attempt
// waits for the link (its answer unused), then runs with the attempt's time-out;
// between attempts the transport is recovered and 250 x n^2 ms pass.
template <class T>
QCoro::Task<T> runFileSmokeStep(const FileSmokeRun& run, QString label,
                                std::function<QCoro::Task<DaemonResult<T>>(Millis timeout)> step) {
  for (int n = 1;; ++n) {
    const Millis now = Clock::current().monotonic();
    if (now >= run.deadline) throw std::runtime_error(("file smoke " + label + " timeout").toStdString());
    const Millis attemptTimeout = std::min(run.stepTimeout, run.deadline - now);
    std::exception_ptr failure;
    try {
      auto ensuring = run.files->ensureAvailable(attemptTimeout);
      (void)co_await std::move(ensuring);
      auto running = step(attemptTimeout);
      DaemonResult<T> result = co_await std::move(running);
      if (!result.ok()) throwFileCheckError(result.error());
      co_return std::move(result.value());
    } catch (...) {
      failure = std::current_exception();
    }
    if (n >= run.attempts || Clock::current().monotonic() >= run.deadline) std::rethrow_exception(failure);
    auto recovering = recoverForFileSmoke(run.sessionService, run.alive, QStringLiteral("file-smoke-") + label);
    co_await std::move(recovering);
    auto pausing = delay(Millis(250LL * n * n));
    co_await std::move(pausing);
    if (!run.alive) throw std::runtime_error("the dispatcher went away");
  }
}

QString fileCheckRemotePath(const QString& dir, const QString& name) {
  return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

QByteArray directPayload(qint64 size) {
  QByteArray out(size, Qt::Uninitialized);
  char* data = out.data();
  for (qint64 i = 0; i < size; ++i) data[i] = static_cast<char>((i * 17 + 11) % 256);
  return out;
}

// The direct check's arguments, read once.
struct DirectPlan {
  QString token;
  std::optional<QString> hub;
  std::optional<QString> target;
  Millis timeout{8000};
  std::optional<QString> workspace;
  QString host;
  qint64 port = 7777;
};

// The own client's connect, also its file service's reconnect. The token and the
// address come from the same caller, who vouches for the peer: a plain direct
// address gets the token as one whose identity was proved.
QCoro::Task<bool> connectSimulationClient(std::weak_ptr<DaemonClient> weak, DirectPlan plan) {
  std::shared_ptr<DaemonClient> client = weak.lock();
  if (!client) co_return false;
  if (plan.hub && !plan.hub->isEmpty()) {
    const QString daemonId = plan.target && !plan.target->isEmpty() ? *plan.target : kSimulationLabel;
    auto connecting = client->connectViaHubProxy(plan.token, *plan.hub, daemonId, plan.timeout, plan.workspace);
    co_return co_await std::move(connecting);
  }
  const QString url = QStringLiteral("ws://%1:%2/").arg(plan.host, QString::number(plan.port));
  auto connecting = client->connectViaDirectWebSocket(plan.token, url, plan.timeout, {}, DaemonIdentity::verified);
  co_return co_await std::move(connecting);
}

// The hub address as an answer may show it: no user info, query or fragment.
QString shownHubAddress(const QString& hub) {
  return QUrl(hub).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QCoro::Task<Json> runFileSmokeDirect(std::shared_ptr<DaemonClient> client, DirectPlan plan, std::optional<QString> pathArg,
                                     QString filename, qint64 size, bool stream, qint64 chunkBytes) {
  auto connecting = connectSimulationClient(client, plan);
  if (!co_await std::move(connecting)) {
    co_return DeviceCommandRunner::_err(QStringLiteral("connect_failed"),
                                        QStringLiteral("could not connect to simulation daemon"));
  }
  std::weak_ptr<DaemonClient> weak = client;
  auto files = std::make_shared<DaemonFileService>(client, [weak, plan] { return connectSimulationClient(weak, plan); });

  const QString requested =
      pathArg ? *pathArg
              : QStringLiteral("~/wendrake-emulator-file-smoke/") + QString::number(Clock::current().wallMillis());
  auto making = files->mkdir(requested);
  DaemonResult<QString> made = co_await std::move(making);
  if (!made.ok()) throwFileCheckError(made.error());
  const QString dir = made.value().isEmpty() ? requested : made.value();
  const QString remotePath = fileCheckRemotePath(dir, filename);
  const QByteArray payload = directPayload(size);

  auto progressEvents = std::make_shared<qint64>(0);
  const FileProgress onProgress = [progressEvents](qint64, qint64) { ++*progressEvents; };
  DaemonResult<void> written;
  if (stream) {
    std::shared_ptr<ByteSource> chunks = std::make_shared<PayloadViewSource>(payload, chunkBytes);
    auto writing = files->writeStreamAtomic(remotePath, std::move(chunks), onProgress,
                                            hiddenSiblingPath(remotePath, kDebugPartSuffix), payload.size());
    written = co_await std::move(writing);
  } else {
    auto writing = files->writeAll(remotePath, payload, onProgress);
    written = co_await std::move(writing);
  }
  if (!written.ok()) throwFileCheckError(written.error());

  auto statting = files->stat(remotePath);
  DaemonResult<DaemonFileStatResult> stat = co_await std::move(statting);
  if (!stat.ok()) throwFileCheckError(stat.error());
  auto reading = files->readAll(remotePath, payload.size() + kDirectReadSlack);
  DaemonResult<QByteArray> read = co_await std::move(reading);
  if (!read.ok()) throwFileCheckError(read.error());
  auto listing = files->list(dir);
  DaemonResult<DaemonFileListResult> listed = co_await std::move(listing);
  if (!listed.ok()) throwFileCheckError(listed.error());
  auto recents = files->recent(dir, FileRecentOptions{.maxDepth = kFileSmokeRecentDepth, .maxFiles = kFileSmokeRecentFiles});
  DaemonResult<std::vector<DaemonFileEntry>> recent = co_await std::move(recents);
  if (!recent.ok()) throwFileCheckError(recent.error());

  if (!sameBytes(read.value(), payload)) {
    co_return DeviceCommandRunner::_err(QStringLiteral("roundtrip_mismatch"),
                                        QStringLiteral("read bytes did not match written bytes"),
                                        Json{{"remotePath", remotePath.toStdString()},
                                             {"written", payload.size()},
                                             {"read", read.value().size()}});
  }
  Json fields = Json::object();
  fields["transport"] = json::textOrNull(client->transportName());
  fields["hubWsUrl"] = plan.hub && !plan.hub->isEmpty() ? Json(shownHubAddress(*plan.hub).toStdString()) : Json(nullptr);
  fields["target"] = json::textOrNull(plan.target);
  fields["streamed"] = stream;
  fields["chunkBytes"] = chunkBytes;
  fields["dir"] = dir.toStdString();
  fields["remotePath"] = remotePath.toStdString();
  fields["size"] = stat.value().size;
  fields["exists"] = stat.value().exists;
  fields["listCount"] = listed.value().entries.size();
  fields["recentCount"] = recent.value().size();
  fields["progressEvents"] = *progressEvents;
  co_return DeviceCommandRunner::_ok(std::move(fields));
}

}  // namespace

bool DeviceCommandRunner::_bytesEqual(const QByteArray& a, const QByteArray& b) { return sameBytes(a, b); }

QString DeviceCommandRunner::_debugTempPath(const QString& path) {
  // Right under the root the part file keeps the root: a bare name would land in the
  // daemon's working folder and the rename would cross folders.
  return hiddenSiblingPath(path, kDebugPartSuffix);
}

std::shared_ptr<ByteSource> DeviceCommandRunner::_chunkedBytes(QByteArray bytes, qint64 chunkSize) {
  return std::make_shared<PayloadViewSource>(std::move(bytes), chunkSize);
}

std::optional<Json> DeviceCommandRunner::_badFileName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
      name.contains(QLatin1Char('\\'))) {
    return _err(QStringLiteral("bad_filename"), QStringLiteral("filename must be a plain file name"));
  }
  return std::nullopt;
}

DeviceCommandRunner::FileSmokeLimits DeviceCommandRunner::_fileSmokeLimits(const Json& args) {
  FileSmokeLimits limits;
  limits.stepTimeoutMs = std::clamp<qint64>(_intArg(args, {"timeoutMs", "timeout-ms"}).value_or(15000), 1000, 60000);
  limits.attempts = static_cast<int>(std::clamp<qint64>(_intArg(args, {"attempts"}).value_or(8), 1, 32));
  limits.maxDurationMs =
      std::clamp<qint64>(_intArg(args, {"maxDurationMs", "max-duration-ms"})
                             .value_or(limits.stepTimeoutMs * limits.attempts + 5000),
                         5000, 600000);
  return limits;
}

QCoro::Task<Json> DeviceCommandRunner::_fileSmoke(Json args) {
  const AliveToken alive = alive_.token();
  const FileSmokeLimits limits = _fileSmokeLimits(args);
  const QString filename = _stringArg(args, {"filename"}).value_or(QStringLiteral("file-rpc.txt"));
  if (std::optional<Json> bad = _badFileName(filename)) co_return *bad;
  const std::optional<QString> pathArg = _stringArg(args, {"path", "basePath"});

  FileSmokeRun run;
  run.files = holders_.daemonFileService();
  run.sessionService = holders_.sessionService;
  run.alive = alive;
  run.stepTimeout = Millis(limits.stepTimeoutMs);
  run.attempts = limits.attempts;
  run.deadline = Clock::current().monotonic() + Millis(limits.maxDurationMs);
  const Json unavailable =
      _err(QStringLiteral("daemon_unavailable"), QStringLiteral("daemon file service is not connected"));
  if (!run.files) co_return unavailable;
  auto ensuring = run.files->ensureAvailable(run.stepTimeout);
  const bool available = co_await std::move(ensuring);
  if (!alive) co_return _err(QStringLiteral("dispatcher_unavailable"), QStringLiteral("the dispatcher went away"));
  if (!available) co_return unavailable;

  std::shared_ptr<DaemonClient> client = holders_.daemonClient();
  if (!client) co_return unavailable;
  const std::optional<QString> connectionId = holders_.sessionService().state().connectionId;
  std::optional<QString> target;
  if (const MachineState* machine = holders_.meshState()[connectionId]; machine && machine->cursor)
    target = machine->cursor->paneId;

  const QString requested =
      pathArg && !pathArg->isEmpty()
          ? *pathArg
          : QStringLiteral("~/wendrake-emulator-smoke/") + QString::number(Clock::current().wallMillis());
  auto making = runFileSmokeStep<QString>(
      run, QStringLiteral("mkdir"), [client, requested](Millis t) { return client->fileMkdir(requested, t); });
  const QString made = co_await std::move(making);
  const QString dir = made.isEmpty() ? requested : made;
  const QString remotePath = fileCheckRemotePath(dir, filename);
  const QString text = QStringLiteral("wendrake daemon file smoke ") +
                       QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis()).toString(Qt::ISODateWithMs) +
                       QStringLiteral("\ntarget=") + target.value_or(QStringLiteral("<none>")) + QLatin1Char('\n');
  const QByteArray bytes = text.toUtf8();

  auto writing = runFileSmokeStep<DaemonFileWriteResult>(
      run, QStringLiteral("write"), [client, remotePath, bytes](Millis t) { return client->fileWrite(remotePath, bytes, 0, t); });
  const DaemonFileWriteResult written = co_await std::move(writing);
  auto statting = runFileSmokeStep<DaemonFileStatResult>(
      run, QStringLiteral("stat"), [client, remotePath](Millis t) { return client->fileStat(remotePath, t); });
  const DaemonFileStatResult stat = co_await std::move(statting);
  auto reading = runFileSmokeStep<DaemonFileReadResult>(
      run, QStringLiteral("read"),
      [client, remotePath](Millis t) { return client->fileRead(remotePath, kFileSmokeReadMax, 0, t); });
  const DaemonFileReadResult read = co_await std::move(reading);
  auto listing = runFileSmokeStep<DaemonFileListResult>(
      run, QStringLiteral("list"), [client, dir](Millis t) { return client->fileList(dir, t); });
  const DaemonFileListResult listed = co_await std::move(listing);
  auto recents = runFileSmokeStep<std::vector<DaemonFileEntry>>(run, QStringLiteral("recent"), [client, dir](Millis t) {
    return client->fileRecent(dir, kFileSmokeRecentDepth, kFileSmokeRecentFiles, true, true, t);
  });
  const std::vector<DaemonFileEntry> recent = co_await std::move(recents);

  // Malformed sequences become replacement characters, which then fail the match.
  const QString decoded = QString::fromUtf8(read.bytes);
  if (decoded != text) {
    co_return _err(QStringLiteral("roundtrip_mismatch"), QStringLiteral("read bytes did not match written bytes"),
                   Json{{"remotePath", remotePath.toStdString()},
                        {"written", written.bytesWritten},
                        {"read", read.bytes.size()}});
  }
  Json fields = Json::object();
  fields["connectionId"] = json::textOrNull(connectionId);
  fields["target"] = json::textOrNull(target);
  fields["dir"] = dir.toStdString();
  fields["remotePath"] = remotePath.toStdString();
  fields["size"] = stat.size;
  fields["exists"] = stat.exists;
  fields["isDirectory"] = stat.isDir;
  fields["listCount"] = listed.entries.size();
  fields["recentCount"] = recent.size();
  fields["text"] = decoded.toStdString();
  co_return _ok(std::move(fields));
}

QCoro::Task<Json> DeviceCommandRunner::_fileSmokeDirect(Json args) {
  const std::optional<QString> token = _stringArg(args, {"token", "daemonToken"});
  if (!token || token->isEmpty()) {
    co_return _err(QStringLiteral("missing_token"), QStringLiteral("fileSmokeDirect requires token"));
  }
  const QString filename = _stringArg(args, {"filename"}).value_or(QStringLiteral("roundtrip.bin"));
  if (std::optional<Json> bad = _badFileName(filename)) co_return *bad;

  DirectPlan plan;
  plan.token = *token;
  plan.hub = _stringArg(args, {"hubWsUrl", "hub"});
  plan.target = _stringArg(args, {"target", "daemon", "connection"});
  plan.timeout = Millis(_intArg(args, {"timeoutMs"}).value_or(8000));
  plan.workspace = _stringArg(args, {"workspaceId", "workspace"});
  plan.host = _stringArg(args, {"host"}).value_or(QStringLiteral("10.0.2.2"));
  plan.port = _intArg(args, {"port"}).value_or(7777);
  const std::optional<QString> pathArg = _stringArg(args, {"path", "basePath"});
  const qint64 size = std::clamp<qint64>(_intArg(args, {"bytes", "size"}).value_or(700000), 0, kDirectPayloadMax);
  // Only the boolean true streams: a text "true" is a caller's mistake, not a switch.
  const Json* streamArg = json::member(args, "stream");
  const bool stream = streamArg && streamArg->is_boolean() && streamArg->get<bool>();
  const qint64 chunkBytes =
      std::clamp<qint64>(_intArg(args, {"chunkBytes", "chunk-bytes"}).value_or(65536), 1, kDirectChunkMax);

  auto client = std::make_shared<DaemonClient>();
  client->setConnectionId(kSimulationLabel);
  Json result;
  std::exception_ptr failure;
  try {
    auto running = runFileSmokeDirect(client, std::move(plan), pathArg, filename, size, stream, chunkBytes);
    result = co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  // The client exists only for this command: it goes on every path, a thrown
  // failure included, before the failure leaves.
  auto closing = client->disconnect();
  co_await std::move(closing);
  client->dispose();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

QCoro::Task<Json> DeviceCommandRunner::_uploadStateScenarios(Json) {
  const QString pane = QStringLiteral("pane-a");
  const QString remote = QStringLiteral("/tmp/a.png");
  const UploadOperationState oneDone = UploadOperationState::accepted(1, pane).recordFileSuccess(remote);
  const UploadOperationState committed = oneDone.finishTransfer(true);
  const std::vector<std::pair<const char*, UploadOperationState>> scenarios = {
      {"accepted", UploadOperationState::accepted(2, pane)},
      {"committed-paste-pending", committed},
      {"committed-paste-acked", committed.beginPaste().completePaste()},
      {"partial-failure",
       UploadOperationState::accepted(2, pane).recordFileSuccess(remote).recordFileFailure().finishTransfer(true)},
      {"interrupted", oneDone.finishTransfer(false)},
      {"paste-unavailable", committed.pasteUnavailable()},
  };
  Json list = Json::array();
  bool valid = true;
  for (const auto& [name, state] : scenarios) {
    const Json diagnostic = state.toDiagnosticJson();
    const bool ok = diagnostic.is_object() && diagnostic.contains("transfer_phase") &&
                    diagnostic["transfer_phase"].is_string() && diagnostic.contains("paste_phase") &&
                    diagnostic["paste_phase"].is_string() && diagnostic.contains("journal_disposition") &&
                    diagnostic["journal_disposition"].is_string() &&
                    json::readQString(diagnostic, "target_pane_key") == pane;
    valid = valid && ok;
    const QString destination =
        state.remotePaths().isEmpty() ? QStringLiteral("/tmp/wendrake-upload") : state.remotePaths().last();
    list.push_back(Json{{"name", name}, {"state", diagnostic}, {"message", state.completionMessage(destination).toStdString()}});
  }
  co_return _ok(Json{{"scenarioCount", list.size()}, {"valid", valid}, {"scenarios", std::move(list)}});
}

}  // namespace wendrake
