/*
 * Turns one GET on the hub's admin cost report into typed records or a typed failure. The service
 * methods hand copies of their base and token to the fetch coroutines, which build the query,
 * await getLlmCosts for a decoded JSON object and pull their fields through an LlmCostReader. The
 * reader does not stop at a member of the wrong kind: it gives a neutral value and remembers the
 * first such error. The fetchers therefore ask for that error only after their last read, and give
 * up the whole record if there is one.
 */
#include "app/services/admin/llm_cost_service.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <QStringDecoder>
#include <QUrl>

#include "runtime/json/json.h"
#include "runtime/net/http_client.h"

namespace wendrake {
namespace {

const QString kLlmCostsPath = QStringLiteral("/v1/admin/llm-costs");

// The status stays 0 where no HTTP status belongs to the failure, as for a timeout or a reply that
// does not parse.
Failure<LlmCostError> llmCostFailure(LlmCostError::Kind kind, QString message, int status = 0) {
  return fail(LlmCostError{kind, std::move(message), status});
}

// Reads the members of the reply: absent and null give the neutral value, any
// other kind than the one asked for records the first type error and gives it too.
class LlmCostReader {
 public:
  // A float is accepted and cut toward zero, so 12.9 calls reads as 12; a number inside a text is
  // a type error.
  qint64 integer(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->is_number_unsigned() ? static_cast<qint64>(v->get<std::uint64_t>()) : v->get<qint64>();
    if (v->is_number_float()) return static_cast<qint64>(v->get<double>());
    return wrong(key, "a number");
  }
  double real(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    return static_cast<double>(wrong(key, "a number"));
  }
  QString text(const Json& object, const char* key) {
    const Json* v = present(object, key);
    if (!v) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    wrong(key, "a text");
    return {};
  }
  // The object under `key`, or an empty one when absent or null.
  const Json& object(const Json& parent, const char* key) {
    // Static, because the function returns a reference: the empty object has to outlive the call.
    // Reading totals from it gives four zeros, and a "totals" of the wrong kind is reported once,
    // under its own name.
    static const Json kEmpty = Json::object();
    const Json* v = present(parent, key);
    if (!v) return kEmpty;
    if (v->is_object()) return *v;
    wrong(key, "an object");
    return kEmpty;
  }
  // Null stands for absent, null and wrong kind alike; only the last leaves an error behind.
  const Json* list(const Json& parent, const char* key) {
    const Json* v = present(parent, key);
    if (!v) return nullptr;
    if (v->is_array()) return v;
    wrong(key, "a list");
    return nullptr;
  }

  LlmCostTotals totals(const Json& o) {
    // Braced initialisers run from left to right, so with several bad members the one recorded is
    // the first in this order.
    return {integer(o, "calls"), integer(o, "input_tokens"), integer(o, "output_tokens"), real(o, "cost_cny")};
  }
  LlmCostAccount account(const Json& o) {
    return {text(o, "account_id"), text(o, "username"), integer(o, "calls"), integer(o, "input_tokens"),
            integer(o, "output_tokens"), real(o, "cost_cny")};
  }
  // Entries whose value is an object, highest cost first; anything but an object gives none.
  std::vector<LlmCostBreakdownRow> rows(const Json& parent, const char* key) {
    // Unlike object() and list(), a value of the wrong kind is passed over here without an error:
    // "byTask" given as a list yields no rows. Inside an entry that is an object, a wrong member
    // still counts as a type error.
    std::vector<LlmCostBreakdownRow> out;
    const Json* v = present(parent, key);
    if (!v || !v->is_object()) return out;
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it.value().is_object()) continue;
      const LlmCostTotals t = totals(it.value());
      out.push_back({QString::fromStdString(it.key()), t.calls, t.inputTokens, t.outputTokens, t.costCny});
    }
    // Stable, so rows of equal cost keep the order they were read in: a at 1.5, b at 3 and c at
    // 1.5 come out as b, a, c.
    std::stable_sort(out.begin(), out.end(),
                     [](const LlmCostBreakdownRow& a, const LlmCostBreakdownRow& b) { return a.costCny > b.costCny; });
    return out;
  }

  const std::optional<LlmCostError>& error() const { return error_; }

 private:
  // The pointer leads into the parsed reply and is good only while that reply lives; the fetchers
  // keep theirs as a local until they return.
  static const Json* present(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
  }
  qint64 wrong(const char* key, const char* expected) {
    // Later errors are dropped. A "calls" member holding a text gives: type error: "calls" is not
    // a number.
    if (!error_) {
      error_ = LlmCostError{LlmCostError::Kind::type,
                            QStringLiteral("type error: \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected))};
    }
    return 0;
  }

  std::optional<LlmCostError> error_;
};

// One GET on a client of its own, closed whatever the outcome; the decoded object.
QCoro::Task<LlmCostResult<Json>> getLlmCosts(QString base, std::optional<QString> token, QString query) {
  QUrl url(base + kLlmCostsPath);
  // Strict mode takes the query as already percent-encoded and repairs nothing, so callers must
  // encode their values first. What it rejects makes the URL invalid and ends at the next check,
  // before a request is made.
  url.setQuery(query, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) co_return llmCostFailure(LlmCostError::Kind::transport, QStringLiteral("invalid hub address"));
  HttpRequest request{.method = "GET",
                      .url = url,
                      .bearerToken = token.value_or(QString()),
                      .connectionTimeout = LlmCostService::kConnectTimeout,
                      .connectTimeout = Millis(0),
                      .responseTimeout = LlmCostService::kDeadline,
                      .usageTag = QStringLiteral("llm_costs")};
  auto client = std::make_unique<HttpClient>();
  auto result = co_await client->send(std::move(request));
  // The client goes before the result is looked at, so none of the returns below has to close it.
  client.reset();
  if (!result) {
    const HttpError& e = result.error();
    if (e.kind == HttpError::Kind::status) {
      // Both refusals become one kind, which isUnauthorized() tests; the status keeps which of the
      // two it was.
      if (e.status == 401 || e.status == 403) {
        co_return llmCostFailure(LlmCostError::Kind::unauthorized, QStringLiteral("not authorized (admin required)"), e.status);
      }
      co_return llmCostFailure(LlmCostError::Kind::status, QStringLiteral("hub returned ") + QString::number(e.status), e.status);
    }
    if (e.kind == HttpError::Kind::timeout) co_return llmCostFailure(LlmCostError::Kind::timeout, QStringLiteral("hub did not answer"));
    co_return llmCostFailure(LlmCostError::Kind::transport, e.describe());
  }
  const HttpResponse& response = result.value();
  // Stateless makes a sequence cut off at the end of the body an error, instead of holding it back
  // for a next chunk.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // The decoder converts only when its result is turned into a QString. Naming that type here is
  // what makes hasError() meaningful on the next line.
  const QString text = decoder(response.body);
  if (decoder.hasError()) co_return llmCostFailure(LlmCostError::Kind::decode, QStringLiteral("malformed UTF-8"));
  // A reply that arrived without an HttpError must still be exactly 200: a 204 ends here.
  if (response.status != 200) {
    co_return llmCostFailure(LlmCostError::Kind::status, QStringLiteral("hub returned ") + QString::number(response.status),
                      response.status);
  }
  std::string why;
  std::optional<Json> parsed = json::parse(text.toUtf8(), &why);
  if (!parsed) co_return llmCostFailure(LlmCostError::Kind::decode, QStringLiteral("invalid JSON: ") + QString::fromStdString(why));
  // Valid JSON such as a bare list stops here, so the fetchers can count on an object.
  if (!parsed->is_object()) co_return llmCostFailure(LlmCostError::Kind::shape, QStringLiteral("unexpected response shape"));
  co_return std::move(*parsed);
}

QString llmPeriodQuery(LlmCostPeriod period) { return QStringLiteral("period=") + llmCostPeriodWireName(period); }

QCoro::Task<LlmCostResult<LlmCostOverview>> fetchLlmOverview(QString base, std::optional<QString> token, LlmCostPeriod period) {
  auto reply = co_await getLlmCosts(std::move(base), std::move(token), llmPeriodQuery(period));
  if (!reply) co_return fail(reply.error());
  const Json& body = reply.value();
  LlmCostReader read;
  LlmCostOverview out;
  if (const Json* accounts = read.list(body, "accounts")) {
    for (const Json& element : *accounts) {
      // An element that is not an object is skipped silently, while a wrong member inside one
      // fails the whole reply.
      if (element.is_object()) out.accounts.push_back(read.account(element));
    }
  }
  out.totals = read.totals(read.object(body, "totals"));
  if (read.error()) co_return fail(*read.error());
  co_return out;
}

// The id "a&b" goes out as "account_id=a%26b".
QCoro::Task<LlmCostResult<LlmCostAccountDetail>> fetchLlmAccount(QString base, std::optional<QString> token, QString accountId,
                                                             LlmCostPeriod period) {
  // Encoded as a query component, so "&", "=", "+" and blanks stay inside the one value.
  const QString query = llmPeriodQuery(period) + QStringLiteral("&account_id=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(accountId));
  auto reply = co_await getLlmCosts(std::move(base), std::move(token), query);
  if (!reply) co_return fail(reply.error());
  const Json& body = reply.value();
  LlmCostReader read;
  // The pages show the name they already have; the hub's is only checked.
  (void)read.text(body, "username");
  LlmCostAccountDetail out;
  out.totals = read.totals(read.object(body, "totals"));
  out.byTask = read.rows(body, "byTask");
  out.byModel = read.rows(body, "byModel");
  if (read.error()) co_return fail(*read.error());
  co_return out;
}

}  // namespace

// The last return answers for a value outside the enumerators, which is sent as "week".
QString llmCostPeriodWireName(LlmCostPeriod period) {
  switch (period) {
    case LlmCostPeriod::today:
      return QStringLiteral("today");
    case LlmCostPeriod::week:
      return QStringLiteral("week");
    case LlmCostPeriod::month:
      return QStringLiteral("month");
    case LlmCostPeriod::total:
      return QStringLiteral("total");
  }
  return QStringLiteral("week");
}

QString LlmCostError::toString() const { return QStringLiteral("LlmCostError: ") + message; }

// Not a coroutine itself: the by-value parameters of the fetch function carry the copies into its
// frame, so the task never refers back to this object.
QCoro::Task<LlmCostResult<LlmCostOverview>> LlmCostService::overview(LlmCostPeriod period) const {
  return fetchLlmOverview(baseUrl, accessToken, period);
}

// The id is copied in the same way, so the caller's string need not outlive the call.
QCoro::Task<LlmCostResult<LlmCostAccountDetail>> LlmCostService::account(const QString& accountId,
                                                                        LlmCostPeriod period) const {
  return fetchLlmAccount(baseUrl, accessToken, accountId, period);
}

}  // namespace wendrake
