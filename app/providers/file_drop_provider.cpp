/*
 * Talks to the hub about file drops and holds the settings it answers. Every call goes through one
 * request method, which gets the address and a fresh token, checks that the token may travel, and
 * turns each failure into an empty optional. Calls that change sets or defaults then refresh the
 * held settings; batch and item reports mark the separate history holder stale instead. Because
 * the holder can go while a call waits, an alive token taken beforehand guards each later use of
 * its members.
 */
#include "app/providers/file_drop_provider.h"

#include <stdexcept>

#include <QUrl>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/hub/hub_url.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

constexpr QStringView kLogTag = u"FileDropProvider";

// Escapes an id for use as one path segment: "a/b" becomes "a%2Fb", so a slash in an id cannot add
// a path level. The escaped form is plain ASCII, which makes the Latin-1 conversion lossless.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// A plain function: the coroutine keeps its own copy of the container pointer, not
// a reference into a function object that may go while it waits.
QCoro::Task<QString> freshHubToken(ProviderContainer* container) {
  AuthNotifier& auth = container->read(authProvider);
  // The account holder can be replaced during the refresh, so its state is read afterwards only if
  // it is still there. The empty text returned otherwise makes the request give up before anything
  // is sent.
  const AliveToken alive = auth.aliveToken();
  QCoro::Task<void> freshening = auth.ensureFreshForHub();
  co_await std::move(freshening);
  if (!alive) co_return QString();
  co_return auth.state().token();
}

// Leaves the key out when there is no value, which differs from sending null. A present but empty
// text is still sent.
void putText(Json& body, const char* key, const std::optional<QString>& value) {
  if (value) body[key] = json::toStd(*value);
}

// The part of the body that creating and updating share. Both switches are written even when
// false, so turning one off does reach the hub.
Json setBody(const FileDropSetDraft& draft) {
  Json body = Json::object();
  body["name"] = json::toStd(draft.name);
  body["folderSlug"] = json::toStd(draft.folderSlug);
  body["acceptsFiles"] = draft.acceptsFiles;
  body["acceptsText"] = draft.acceptsText;
  return body;
}

// Only an explicit true counts: {"ok": true} gives true, while {"ok": false}, {} and a failed
// request all give false.
bool answeredOk(const std::optional<Json>& answer) {
  return answer && json::readBool(*answer, "ok").value_or(false);
}

// The answer's `key` read by `read` when it is a map, else none.
template <class T>
RecordResult<std::optional<T>> recordIn(const std::optional<Json>& answer, const char* key,
                                        RecordResult<T> (*read)(const Json&)) {
  // A failed request and an answer without the map both end as an empty optional, so callers
  // cannot tell them apart. Only a map that `read` rejects becomes an error, passed on with the
  // key it was found under.
  const Json* value = answer ? json::readObject(*answer, key) : nullptr;
  if (!value) return std::optional<T>();
  RecordResult<T> parsed = read(*value);
  if (!parsed) return fail(parsed.error().within(key));
  return std::optional<T>(std::move(parsed).value());
}

}  // namespace

// Both callables look things up per call, so a changed hub address or session applies from the
// next request. They hold a bare pointer, so the container must outlive them.
FileDropHubAccess FileDropHubAccess::of(ProviderContainer& container) {
  ProviderContainer* c = &container;
  return FileDropHubAccess{
      .hubUrl = [c] { return c->read(hubUrlProvider); },
      .accessToken = [c] { return freshHubToken(c); },
  };
}

FileDropNotifier::FileDropNotifier(FileDropHubAccess access, std::function<void()> historyStale)
    : access_(std::move(access)), historyStale_(std::move(historyStale)) {}

QCoro::Task<std::optional<Json>> FileDropNotifier::_requestJson(QByteArray method, QString path,
                                                                std::optional<Json> body) {
  const AliveToken alive = aliveToken();
  const QString hubUrl = access_.hubUrl ? access_.hubUrl() : QString();
  // Without an address the call ends before a token is asked for, so no session refresh is started
  // for nothing.
  if (hubUrl.isEmpty()) co_return std::nullopt;
  QString token;
  if (access_.accessToken) {
    QCoro::Task<QString> fetching = access_.accessToken();
    token = co_await std::move(fetching);
  }
  // Getting the token may have taken a while; if the holder went meanwhile, nothing is sent. From
  // here on no member is touched, so the rest needs no further check.
  if (!alive || token.isEmpty()) co_return std::nullopt;
  // The path already carries escaped ids, so the address is parsed as encoded text; "%2F" stays as
  // it is and is not escaped a second time.
  const QUrl url = QUrl::fromEncoded((hubHttpBase(hubUrl) + path).toUtf8());
  const QString label = QString::fromLatin1(method) + QLatin1Char(' ') + path;
  // This must come before the request is built, since the request carries the token. The check is
  // made on the full address that will be called.
  if (!mayCarryToken(url)) {
    consoleLog(kLogTag, QStringLiteral("File drop request refused %1: the hub address is not secure").arg(label));
    co_return std::nullopt;
  }
  HttpRequest request{.method = method, .url = url, .json = std::move(body), .bearerToken = token};
  request.connectTimeout = kFileDropRequestTimeout;
  request.responseTimeout = kFileDropRequestTimeout;
  HttpClient client;
  auto sending = client.send(std::move(request));
  Result<HttpResponse, HttpError> answer = co_await std::move(sending);
  if (!answer) {
    const HttpError& error = answer.error();
    if (error.kind == HttpError::Kind::status) {
      consoleLog(kLogTag, QStringLiteral("File drop request failed %1: %2 %3")
                              .arg(label)
                              .arg(error.status)
                              .arg(QString::fromUtf8(error.body)));
    } else {
      consoleLog(kLogTag, QStringLiteral("File drop request error %1: %2").arg(label, error.describe()));
    }
    co_return std::nullopt;
  }
  const std::optional<Json>& parsed = answer.value().json();
  // A valid body such as [] or "x" is refused here, so callers can look up keys without checking
  // the type again.
  if (!parsed || !parsed->is_object()) co_return std::nullopt;
  co_return *parsed;
}

// A hub that cannot be reached gives the default settings as ordinary data, so watchers see no
// error. An answer of the wrong shape is thrown instead, which is how a failing build reports its
// error.
QCoro::Task<FileDropSettings> FileDropNotifier::build() {
  auto fetching = _requestJson("GET", QStringLiteral("/v1/file-drops/settings"));
  const std::optional<Json> answer = co_await std::move(fetching);
  if (!answer) co_return FileDropSettings::defaultValue();
  RecordResult<FileDropSettings> parsed = FileDropSettings::fromJson(*answer);
  if (!parsed) throw std::runtime_error(parsed.error().describe().toStdString());
  co_return std::move(parsed).value();
}

QCoro::Task<RecordResult<std::optional<FileDropSet>>> FileDropNotifier::createSet(FileDropSetDraft draft) {
  Json body = setBody(draft);
  putText(body, "defaultMachineId", draft.defaultMachineId);
  putText(body, "defaultBasePath", draft.defaultBasePath);
  body["askDestinationEveryTime"] = draft.askDestinationEveryTime;
  const FileDropSettings* loaded = dataOrNull();
  // Places the new set after those loaded: with three sets held it sends 4, and with no settings
  // loaded yet it sends 1.
  body["sortOrder"] = loaded ? static_cast<qint64>(loaded->sets.size()) + 1 : 1;
  const AliveToken alive = aliveToken();
  auto sending = _requestJson("POST", QStringLiteral("/v1/file-drops/sets"), std::move(body));
  const std::optional<Json> answer = co_await std::move(sending);
  // The refresh runs whether or not the request succeeded, and the result is returned only after
  // it ends. It is skipped when the holder is gone; the answer is a local and can still be read.
  if (alive) co_await refresh();
  co_return recordIn(answer, "set", &FileDropSet::fromJson);
}

QCoro::Task<RecordResult<std::optional<FileDropSet>>> FileDropNotifier::updateSet(QString setId, FileDropSetDraft draft,
                                                                                  bool clearDefaultMachineId) {
  Json body = setBody(draft);
  // Null is sent to clear the machine, because a missing id would simply leave the key out. The
  // flag wins over an id in the draft.
  if (clearDefaultMachineId) {
    body["defaultMachineId"] = nullptr;
  } else {
    putText(body, "defaultMachineId", draft.defaultMachineId);
  }
  putText(body, "defaultBasePath", draft.defaultBasePath);
  body["askDestinationEveryTime"] = draft.askDestinationEveryTime;
  const AliveToken alive = aliveToken();
  auto sending = _requestJson("PATCH", QStringLiteral("/v1/file-drops/sets/") + segment(setId), std::move(body));
  const std::optional<Json> answer = co_await std::move(sending);
  if (alive) co_await refresh();
  co_return recordIn(answer, "set", &FileDropSet::fromJson);
}

// Success is read from the body, not from the status: a 2xx answer without a JSON object gives
// false. The settings are refreshed in either case.
QCoro::Task<bool> FileDropNotifier::archiveSet(QString setId) {
  const AliveToken alive = aliveToken();
  auto sending = _requestJson("DELETE", QStringLiteral("/v1/file-drops/sets/") + segment(setId));
  const std::optional<Json> answer = co_await std::move(sending);
  if (alive) co_await refresh();
  co_return answeredOk(answer);
}

QCoro::Task<bool> FileDropNotifier::updateDefaults(FileDropDefaultsUpdate update) {
  Json body = Json::object();
  // Tests whether a value is present, not whether it is true, so an explicit false is sent and an
  // unset switch is left out.
  if (update.enabled) body["enabled"] = *update.enabled;
  if (update.clearDefaultMachineId) {
    body["defaultMachineId"] = nullptr;
  } else {
    putText(body, "defaultMachineId", update.defaultMachineId);
  }
  putText(body, "defaultBasePath", update.defaultBasePath);
  const AliveToken alive = aliveToken();
  auto sending = _requestJson("POST", QStringLiteral("/v1/file-drops/defaults"), std::move(body));
  const std::optional<Json> answer = co_await std::move(sending);
  if (alive) co_await refresh();
  co_return answeredOk(answer);
}

QCoro::Task<RecordResult<FileDropHistory>> FileDropNotifier::fetchHistory() {
  auto fetching = _requestJson("GET", QStringLiteral("/v1/file-drops/history"));
  const std::optional<Json> answer = co_await std::move(fetching);
  // A failed request looks the same as a hub with no history; callers get an empty one and no
  // error.
  if (!answer) co_return FileDropHistory::empty();
  co_return FileDropHistory::fromJson(*answer);
}

// Shared by the batch and item reports. The history is marked stale even when no answer came,
// since a request that timed out may still have been carried out by the hub.
QCoro::Task<std::optional<Json>> FileDropNotifier::_reportAndMarkStale(QString path, Json body) {
  const AliveToken alive = aliveToken();
  auto sending = _requestJson("POST", std::move(path), std::move(body));
  std::optional<Json> answer = co_await std::move(sending);
  if (alive && historyStale_) historyStale_();
  co_return answer;
}

QCoro::Task<RecordResult<std::optional<FileDropBatch>>> FileDropNotifier::acceptBatch(FileDropBatchRequest request) {
  Json body = Json::object();
  body["setId"] = json::toStd(request.setId);
  putText(body, "sourceAndroidPackage", request.sourcePackage);
  body["selectedMachineId"] = json::toStd(request.selectedMachineId);
  body["selectedBasePath"] = json::toStd(request.selectedBasePath);
  body["selectedFolderSlug"] = json::toStd(request.selectedFolderSlug);
  // The items are moved out, as the request was taken by value and they are not needed again.
  body["items"] = std::move(request.items);
  auto sending = _reportAndMarkStale(QStringLiteral("/v1/file-drops/batches"), std::move(body));
  const std::optional<Json> answer = co_await std::move(sending);
  co_return recordIn(answer, "batch", &FileDropBatch::fromJson);
}

QCoro::Task<bool> FileDropNotifier::recordItemDropped(QString batchId, QString itemId, QString remotePath,
                                                      qint64 sizeBytes, QString contentHash,
                                                      FileDropTransportMode mode) {
  Json body = Json::object();
  body["remotePath"] = json::toStd(remotePath);
  body["sizeBytes"] = sizeBytes;
  body["contentHash"] = json::toStd(contentHash);
  body["transportMode"] = json::toStd(fileDropTransportModeName(mode));
  // Both ids are filled in by one call to arg. With two chained calls, an escape such as "%20" in
  // the first id could be taken for a placeholder by the second.
  auto sending = _reportAndMarkStale(
      QStringLiteral("/v1/file-drops/batches/%1/items/%2/dropped").arg(segment(batchId), segment(itemId)),
      std::move(body));
  co_return answeredOk(co_await std::move(sending));
}

QCoro::Task<bool> FileDropNotifier::recordItemFailed(QString batchId, QString itemId, QString error) {
  Json body = Json::object();
  body["error"] = json::toStd(error);
  auto sending = _reportAndMarkStale(
      QStringLiteral("/v1/file-drops/batches/%1/items/%2/failed").arg(segment(batchId), segment(itemId)),
      std::move(body));
  // False covers both a refusal and a report that got no usable answer, so it does not prove that
  // the hub recorded nothing.
  co_return answeredOk(co_await std::move(sending));
}

QCoro::Task<std::optional<QString>> FileDropNotifier::suggestMarkdownTitle(QString text, std::optional<QString> subject,
                                                                           std::optional<QString> sourcePackage) {
  Json body = Json::object();
  body["text"] = json::toStd(text);
  putText(body, "subject", subject);
  putText(body, "sourceAndroidPackage", sourcePackage);
  auto sending = _requestJson("POST", QStringLiteral("/v1/file-drops/title"), std::move(body));
  const std::optional<Json> answer = co_await std::move(sending);
  const std::optional<QString> title = answer ? json::readQString(*answer, "title") : std::nullopt;
  // A title of only spaces gives none, while " Notes " gives "Notes", so a caller that gets a
  // title can use it without a blank check.
  if (!title || title->trimmed().isEmpty()) co_return std::nullopt;
  co_return title->trimmed();
}

NotifierProvider<FileDropNotifier> fileDropSettingsProvider(
    "fileDropSettingsProvider",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      return std::make_unique<FileDropNotifier>(FileDropHubAccess::of(*c),
                                                [c] { c->invalidate(fileDropHistoryProvider); });
    },
    Lifetime::keepAlive);

namespace {

// Turns the error value of the fetch into an exception, the form in which an AsyncNotifier load
// fails.
QCoro::Task<FileDropHistory> loadHistory(FileDropNotifier* notifier) {
  auto fetching = notifier->fetchHistory();
  RecordResult<FileDropHistory> history = co_await std::move(fetching);
  if (!history) throw std::runtime_error(history.error().describe().toStdString());
  co_return std::move(history).value();
}

}  // namespace

NotifierProvider<AsyncNotifier<FileDropHistory>> fileDropHistoryProvider(
    "fileDropHistoryProvider", [](Ref& ref) {
      // The settings holder is kept alive while this one may be disposed and rebuilt, so the
      // loader can borrow it by pointer.
      FileDropNotifier* notifier = &ref.read(fileDropSettingsProvider);
      return std::make_unique<AsyncNotifier<FileDropHistory>>([notifier] { return loadHistory(notifier); });
    });

}  // namespace wendrake
