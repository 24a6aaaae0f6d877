/*
 * Runs an HTTP exchange for each send() on the client's QNetworkAccessManager and turns the
 * outcome into a response or an error. send() checks the route for credentials, builds the request
 * and its body, then waits on an Exchange while reply signals and timers act on it. The Exchange
 * drains the body as it arrives, and its finish() copies the rest out of the reply, so the code
 * after the wait reads the Exchange and not the reply. The coroutine owns the Exchange; signals,
 * timers and pending_ hold weak pointers to it. A process-wide counter follows the requests not
 * yet known to be out.
 */
#include "runtime/net/http_client.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"
#include "runtime/net/token_route.h"

namespace wendrake {
namespace {

// Headers the network stack adds on its own (Host, Connection, Accept-Encoding,
// Accept-Language, User-Agent); close enough for usage accounting.
constexpr qint64 kImplicitRequestHeaderBytes = 120;

// Why the client itself cut an exchange short. With none the reply finished by itself, and its
// status and network error decide the result.
enum class Ending { none, connectionTimeout, connectTimeout, answerTimeout, responseTimeout, cancelled, tooLarge };

bool isSuccess(int status) { return status >= 200 && status < 300; }

// Errors that mean the request never left the machine.
bool nothingSent(QNetworkReply::NetworkError error) {
  // Errors outside this list, an abort included, count the whole request as sent. The answer
  // matters when no status arrived, since a status proves by itself that the request went out.
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
      return true;
    default:
      return false;
  }
}

// The two extra pairs of bytes are the colon with its space and the line end: "Host" with
// "localhost" gives 4 + 2 + 9 + 2 = 17.
qint64 headerBytes(const QByteArray& name, const QByteArray& value) { return name.size() + 2 + value.size() + 2; }

// An estimate in HTTP/1.1 form. A null `body` means none, or a streamed one: send() has then
// already put Content-Length among the raw headers and adds the streamed size itself.
qint64 requestWireBytes(const QNetworkRequest& request, const QByteArray& method, const QByteArray* body) {
  const QUrl url = request.url();
  qint64 n = method.size() + 1 +
             url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment).size() +
             QByteArrayLiteral(" HTTP/1.1\r\n").size();
  n += headerBytes("Host", url.authority().toUtf8());
  for (const QByteArray& name : request.rawHeaderList()) n += headerBytes(name, request.rawHeader(name));
  if (body) {
    n += headerBytes("Content-Length", QByteArray::number(body->size()));
    n += body->size();
  }
  // The last 2 bytes are the empty line that closes the header block.
  return n + kImplicitRequestHeaderBytes + 2;
}

// prefix + file + suffix as one random-access device, so the network stack can
// rewind it when it resends the request.
class StreamedFileBody final : public QIODevice {
 public:
  StreamedFileBody(QByteArray prefix, const QString& path, QByteArray suffix)
      : prefix_(std::move(prefix)), file_(path), suffix_(std::move(suffix)) {}

  // Must succeed before the device is handed to the network stack. The file size is taken once, so
  // size() and the announced content length stay equal even if the file changes later.
  bool openAll() {
    if (!file_.open(QIODevice::ReadOnly)) return false;
    fileSize_ = file_.size();
    return open(QIODevice::ReadOnly);
  }
  qint64 size() const override { return prefix_.size() + fileSize_ + suffix_.size(); }
  bool isSequential() const override { return false; }

 protected:
  // One call may cross all three parts. With a prefix of 10 bytes, a file of 100 and a suffix of
  // 5, a read of 20 bytes at position 105 copies the last 5 file bytes, moves on to 110, copies
  // the 5 suffix bytes and returns 10.
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 at = pos();
    qint64 done = 0;
    while (done < maxSize && at < size()) {
      qint64 n = 0;
      if (at < prefix_.size()) {
        n = std::min<qint64>(maxSize - done, prefix_.size() - at);
        memcpy(data + done, prefix_.constData() + at, static_cast<size_t>(n));
      } else if (at < prefix_.size() + fileSize_) {
        const qint64 inFile = at - prefix_.size();
        // Reads in sequence find the file already in place; after a rewind this seek brings it
        // back in step with pos().
        if (file_.pos() != inFile && !file_.seek(inFile)) return done > 0 ? done : -1;
        n = file_.read(data + done, std::min<qint64>(maxSize - done, fileSize_ - inFile));
        // A file that shrank after openAll() ends up here. Bytes already copied are returned
        // first, and the next call reports -1.
        if (n <= 0) return done > 0 ? done : -1;
      } else {
        const qint64 inSuffix = at - prefix_.size() - fileSize_;
        n = std::min<qint64>(maxSize - done, suffix_.size() - inSuffix);
        memcpy(data + done, suffix_.constData() + inSuffix, static_cast<size_t>(n));
      }
      done += n;
      at += n;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray prefix_;
  QFile file_;
  QByteArray suffix_;
  qint64 fileSize_ = 0;
};

struct ServerError {
  QString code;
  QString message;
};

// A string under "error" wins over one under "code". A body that is not a JSON object leaves both
// fields empty, and send() then words the message from the status.
ServerError readServerError(const std::optional<Json>& body) {
  ServerError out;
  if (!body || !body->is_object()) return out;
  if (auto code = json::readQString(*body, "error")) {
    out.code = *code;
  } else if (auto alt = json::readQString(*body, "code")) {
    out.code = *alt;
  }
  out.message = json::readQString(*body, "message").value_or(QString());
  return out;
}

// Requests not yet known to be out, across every client (see requestsOnTheirWay).
std::atomic<int> unsentExchanges{0};

}  // namespace

int HttpClient::requestsOnTheirWay() { return unsentExchanges.load(); }

// The state of one exchange, counted in unsentExchanges from construction to the first markSent().
// Copying is barred because a copy would lower the counter without having raised it.
struct HttpClient::Exchange {
  Exchange() { ++unsentExchanges; }
  ~Exchange() { markSent(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // The client's own knowledge that the request is out: the network thread's report,
  // the response, or the end. The connection time-out stops here.
  void markSent() {
    connectionTimer.stop();
    // requestSent, the headers, finish() and the destructor all come through here; the flag lets
    // the counter drop once.
    if (unsent) {
      unsent = false;
      --unsentExchanges;
    }
  }

  bool unsent = true;
  QPointer<QNetworkReply> reply;
  Completer<void> done;
  Timer connectionTimer;
  Timer connectTimer;
  Timer answerTimer;
  Timer responseTimer;
  Millis answerTimeout{0};
  bool headersSeen = false;
  Ending ending = Ending::none;
  bool finished = false;
  qint64 maxBodyBytes = kDefaultHttpMaxBodyBytes;
  bool headRequest = false;

  // Taken from the reply as it arrives and when it finishes, so nothing reads the
  // reply afterwards.
  int status = 0;
  HttpHeaders headers;
  QByteArray body;
  // Body bytes taken so far; kept when an oversized body is dropped.
  qint64 bodyBytes = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorString;
  qint64 requestBytes = 0;
  qint64 receivedBytes = 0;
  Millis startedAt{0};
  std::optional<Millis> sentAfter;

  // The body is drained as it comes, so the reply never buffers more than one read
  // and an oversized body ends the exchange as soon as it shows.
  void takeBody() {
    // end() sets `ending` before it aborts, so the takeBody() inside finish() stops here instead
    // of adding to an oversized body that was just dropped.
    if (!reply || !reply->isOpen() || ending == Ending::tooLarge) return;
    const QByteArray chunk = reply->readAll();
    bodyBytes += chunk.size();
    // A body of exactly maxBodyBytes passes. With a limit of 10, chunks of 6 and 5 bring bodyBytes
    // to 11: the 6 bytes kept are dropped and the exchange ends, while the 11 still count in
    // receivedBytes.
    if (bodyBytes > maxBodyBytes) {
      body.clear();
      end(Ending::tooLarge);
      return;
    }
    body.append(chunk);
  }

  // Headers stand in for a requestSent that was not reported. headersSeen keeps a late requestSent
  // from starting answerTimer for an answer that is already there.
  void onHeaders() {
    markSent();
    connectTimer.stop();
    answerTimer.stop();
    headersSeen = true;
    // The answer to a HEAD request may declare the length of a body that does not follow, so that
    // length is not held against the limit.
    if (!reply || headRequest) return;
    bool known = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Without a declared length, takeBody() finds the excess as the bytes come in.
    if (known && declared > maxBodyBytes) end(Ending::tooLarge);
  }

  // Reached from the reply's finished signal and from end(), in either order or nested; the first
  // run that gets past the checks does the work.
  void finish() {
    if (finished) return;
    takeBody();
    // takeBody() may have passed the limit and finished the exchange through end(), and then the
    // steps below have already run.
    if (finished) return;
    finished = true;
    markSent();
    connectTimer.stop();
    answerTimer.stop();
    responseTimer.stop();
    if (reply) {
      status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      for (const auto& pair : reply->rawHeaderPairs()) headers.push_back(pair);
      error = reply->error();
      errorString = reply->errorString();
      if (status > 0) {
        const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        // The status line, the reason, the empty line and the body bytes, then the headers. A
        // reason of "OK", no headers and a 10-byte body give 15 + 2 + 2 + 10 = 29. Without a
        // status the count stays 0.
        receivedBytes = QByteArrayLiteral("HTTP/1.1 000 \r\n").size() + reason.size() + 2 + bodyBytes;
        for (const auto& [name, value] : headers) receivedBytes += headerBytes(name, value);
      }
      // This may run inside one of the reply's own signals, so the reply is cut off from further
      // calls and deleted later, not on the spot.
      reply->disconnect();
      reply->deleteLater();
    }
    // Comes last because the waiting send() reads the fields filled above.
    done.complete();
  }

  void end(Ending why) {
    if (finished) return;
    // Set before abort(), which can emit finished and run finish() from within this call. The
    // finish() below then returns at once; it does the work itself when the reply is gone.
    ending = why;
    if (reply) reply->abort();
    finish();
  }
};

const std::optional<Json>& HttpResponse::json() const {
  // A failed parse is kept too, as a non-null pointer to an empty optional, so it is not tried
  // again. Copies made after the first call share the result, and later changes to `body` do not
  // show in it.
  if (!parsed_) parsed_ = std::make_shared<const std::optional<Json>>(json::parse(body));
  return *parsed_;
}

// For example, status 404 with code "gone" and message "No such item" reads "status 404 (gone): No
// such item". Empty parts are left out with their punctuation.
QString HttpError::describe() const {
  QString text;
  switch (kind) {
    case Kind::status:
      text = QStringLiteral("status %1").arg(status);
      break;
    case Kind::transport:
      text = QStringLiteral("transport");
      break;
    case Kind::timeout:
      text = QStringLiteral("timeout");
      break;
    case Kind::cancelled:
      text = QStringLiteral("cancelled");
      break;
    case Kind::tooLarge:
      text = QStringLiteral("too large");
      break;
  }
  if (!code.isEmpty()) text += QStringLiteral(" (%1)").arg(code);
  if (!message.isEmpty()) text += QStringLiteral(": ") + message;
  return text;
}

// Zero turns off Qt's own transfer time-out, leaving the time limits to the timers of each
// Exchange.
HttpClient::HttpClient() : manager_(std::make_unique<QNetworkAccessManager>()) { manager_->setTransferTimeout(0); }

// Runs while manager_ and its replies still exist, so that they can be aborted.
HttpClient::~HttpClient() { cancelAll(); }

void HttpClient::cancelAll() {
  // The list is moved out first because ending an exchange could lead to a new send(), which would
  // grow pending_ during the loop.
  const auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& weak : pending) {
    if (auto exchange = weak.lock()) exchange->end(Ending::cancelled);
  }
}

QCoro::Task<Result<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) {
  const bool credentials =
      !request.bearerToken.isEmpty() || request.carriesSecret || hasHeader(request.headers, "Authorization");
  if (credentials && !mayCarryToken(request.url)) {
    co_return fail(HttpError{.kind = HttpError::Kind::transport,
                             .status = 0,
                             .code = {},
                             .message = QString::fromLatin1(kCredentialRefused)});
  }
  QNetworkRequest outgoing(request.url);
  outgoing.setTransferTimeout(0);
  // setRawHeader() replaces an earlier value of the same name, so the last of several duplicates
  // goes out. The Content-Type of a JSON body and the bearer token are set later and replace the
  // caller's in the same way.
  for (const auto& [name, value] : request.headers) outgoing.setRawHeader(name, value);

  std::optional<QByteArray> body;
  std::unique_ptr<StreamedFileBody> streamed;
  if (request.fileBody) {
    streamed = std::make_unique<StreamedFileBody>(request.fileBody->prefix, request.fileBody->path,
                                                  request.fileBody->suffix);
    if (!streamed->openAll()) {
      co_return fail(HttpError{.kind = HttpError::Kind::transport,
                               .status = 0,
                               .code = {},
                               .message = QStringLiteral("cannot read the body file")});
    }
    outgoing.setHeader(QNetworkRequest::ContentLengthHeader, streamed->size());
  } else if (request.json) {
    body = json::dumpBytes(*request.json);
    outgoing.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  } else if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" ||
             request.method == "PATCH") {
    body = request.body;
  }
  if (!request.bearerToken.isEmpty()) {
    outgoing.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + request.bearerToken.toUtf8());
  }
  if (credentials) {
    // A redirect to another origin must not carry the credentials there.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  }

  auto exchange = std::make_shared<Exchange>();
  // A negative limit becomes 0, which accepts an empty body and nothing longer.
  exchange->maxBodyBytes = std::max<qint64>(request.maxBodyBytes, 0);
  exchange->headRequest = request.method == "HEAD";
  exchange->answerTimeout = request.answerTimeout;
  exchange->startedAt = Clock::current().monotonic();
  exchange->requestBytes = requestWireBytes(outgoing, request.method, body ? &*body : nullptr);
  QNetworkReply* reply = nullptr;
  if (streamed) {
    exchange->requestBytes += streamed->size();
    reply = manager_->sendCustomRequest(outgoing, request.method, streamed.get());
    // The reply becomes the device's parent and deletes it with itself, so the coroutine must give
    // up ownership here.
    streamed.release()->setParent(reply);  // read until the reply is done with it
  } else if (body) {
    reply = manager_->sendCustomRequest(outgoing, request.method, *body);
  } else {
    reply = manager_->sendCustomRequest(outgoing, request.method);
  }
  exchange->reply = reply;
  // The Exchange owns the timers, so a shared pointer in their callbacks would form a cycle.
  std::weak_ptr<Exchange> weak = exchange;
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
    auto ex = weak.lock();
    if (!ex) return;
    // requestSent can fire more than once for a reply, as after a redirect. The first moment is
    // kept, and a running answerTimer is not started again.
    if (!ex->sentAfter) ex->sentAfter = Clock::current().monotonic() - ex->startedAt;
    ex->markSent();
    if (ex->answerTimeout > Millis(0) && !ex->answerTimer.isActive() && !ex->headersSeen) {
      ex->answerTimer.start(ex->answerTimeout, [weak] {
        if (auto late = weak.lock()) late->end(Ending::answerTimeout);
      });
    }
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak] {
    if (auto ex = weak.lock()) ex->onHeaders();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [weak] {
    if (auto ex = weak.lock()) ex->takeBody();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
    if (auto ex = weak.lock()) ex->finish();
  });
  // The timers run side by side, and the first to fire decides the error. With the defaults,
  // headers must begin within 15,000 ms and the whole exchange must end within 60,000 ms, both
  // measured from here.
  if (request.connectionTimeout > Millis(0)) {
    exchange->connectionTimer.start(request.connectionTimeout, [weak] {
      if (auto ex = weak.lock()) ex->end(Ending::connectionTimeout);
    });
  }
  if (request.connectTimeout > Millis(0)) {
    exchange->connectTimer.start(request.connectTimeout, [weak] {
      if (auto ex = weak.lock()) ex->end(Ending::connectTimeout);
    });
  }
  if (request.responseTimeout > Millis(0)) {
    exchange->responseTimer.start(request.responseTimeout, [weak] {
      if (auto ex = weak.lock()) ex->end(Ending::responseTimeout);
    });
  }
  pending_.push_back(weak);

  // Taken before the wait, since the client may be destroyed during it. Afterwards members are
  // touched only if `alive` still holds; `request` and `exchange` belong to the coroutine and stay
  // valid.
  const AliveToken alive = alive_.token();
  co_await exchange->done.future();

  Exchange& ex = *exchange;
  const bool sent = ex.status > 0 || !nothingSent(ex.error);
  const qint64 bytesSent = sent ? ex.requestBytes : 0;
  if (alive) {
    // This call still holds its own exchange, so its entry remains until a later sweep.
    std::erase_if(pending_, [](const std::weak_ptr<Exchange>& w) { return w.expired(); });
    if (usageHook_) usageHook_(request.usageTag, bytesSent, ex.receivedBytes);
  }

  auto failure = [&](HttpError::Kind kind, QString message) {
    return fail(HttpError{.kind = kind,
                          .status = ex.status,
                          .code = {},
                          .message = std::move(message),
                          .bytesSent = bytesSent,
                          .bytesReceived = ex.receivedBytes});
  };
  // The client's own ending is looked at first: an aborted reply may already carry status 200 and
  // part of a body, which must not pass for a response.
  switch (ex.ending) {
    case Ending::connectionTimeout:
      co_return failure(HttpError::Kind::timeout,
                        QStringLiteral("not connected within %1 ms").arg(request.connectionTimeout.count()));
    case Ending::connectTimeout:
      co_return failure(HttpError::Kind::timeout,
                        QStringLiteral("no response within %1 ms").arg(request.connectTimeout.count()));
    case Ending::answerTimeout:
      co_return failure(HttpError::Kind::timeout,
                        QStringLiteral("no answer within %1 ms of sending").arg(request.answerTimeout.count()));
    case Ending::responseTimeout:
      co_return failure(HttpError::Kind::timeout,
                        QStringLiteral("exchange not complete within %1 ms").arg(request.responseTimeout.count()));
    case Ending::cancelled:
      co_return failure(HttpError::Kind::cancelled, QStringLiteral("cancelled"));
    case Ending::tooLarge:
      co_return failure(HttpError::Kind::tooLarge,
                        QStringLiteral("response body above %1 bytes").arg(ex.maxBodyBytes));
    case Ending::none:
      break;
  }
  // Comes before the network error because Qt reports an error for statuses such as 404 as well,
  // and the server's code and body would be lost as a transport failure.
  if (ex.status > 0 && !isSuccess(ex.status)) {
    const ServerError server = readServerError(json::parse(ex.body));
    HttpError error{.kind = HttpError::Kind::status,
                    .status = ex.status,
                    .code = server.code,
                    .message = server.message.isEmpty() ? QStringLiteral("HTTP %1").arg(ex.status) : server.message,
                    .body = std::move(ex.body),
                    .bytesSent = bytesSent,
                    .bytesReceived = ex.receivedBytes,
                    .headers = std::move(ex.headers),
                    .sentAfter = ex.sentAfter};
    co_return fail(std::move(error));
  }
  if (ex.error == QNetworkReply::OperationCanceledError) {
    co_return failure(HttpError::Kind::cancelled, QStringLiteral("cancelled"));
  }
  // A 2xx answer whose transfer broke off fails here, so a partial body is not returned as a
  // response.
  if (ex.error != QNetworkReply::NoError || ex.status == 0) {
    co_return failure(HttpError::Kind::transport, ex.errorString);
  }
  HttpResponse response;
  response.status = ex.status;
  response.headers = std::move(ex.headers);
  response.body = std::move(ex.body);
  response.bytesSent = bytesSent;
  response.bytesReceived = ex.receivedBytes;
  response.sentAfter = ex.sentAfter;
  co_return response;
}

}  // namespace wendrake
