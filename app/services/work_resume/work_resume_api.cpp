/*
 * Turns calls on the hub's work service into single HTTP requests and their replies into typed
 * records. An operation builds its address with workUrl, waits on the transport's GET or POST, has
 * expectWorkStatus judge the status, parses the body with workReplyObject and reads the records
 * out of it. The order matters: the status comes before the parse, so an error page is reported by
 * its status and not as bad JSON. Nothing is kept between calls; the base address and token are
 * the only state and are not changed here.
 */
#include "app/services/work_resume/work_resume_api.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include "app/services/hub/hub_url.h"
#include "app/services/telemetry/telemetry_service.h"
#include "app/services/work_resume/work_authed_post.h"
#include "app/services/work_resume/work_resume_transport.h"

namespace wendrake {

namespace {

// Every value percent-encoded before it is added, so a "%12" pane id or a "&" in the
// search text arrives as sent instead of being read as an escape or a separator.
QUrl workUrl(const QString& base, const QString& path, const std::vector<std::pair<QString, QString>>& params) {
  QUrl url(base + path);
  if (!params.empty()) {
    // Without parameters the address gets no query at all, so the POST operations send a bare
    // path.
    QUrlQuery query;
    for (const auto& [key, value] : params) {
      // A search for "a&b" is added as "a%26b", and a pane id "%12" as "%2512". Percent-encoding
      // leaves only ASCII, so the Latin-1 conversion loses nothing.
      query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(query);
  }
  return url;
}

// The body of a 200 as a JSON object: anything but an object reads as empty; text
// that is not JSON raises.
Json workReplyObject(const QString& endpoint, const QString& body) {
  // Filled by the parser on failure and quoted in the raised text, after the endpoint's name.
  std::string why;
  std::optional<Json> parsed = json::parse(body.toUtf8(), &why);
  if (!parsed) {
    throw WorkResumeError(QStringLiteral("work/%1: the reply is not JSON: %2").arg(endpoint, QString::fromStdString(why)));
  }
  if (!parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

// Marked as never returning, so callers can go on to use the read value right after the check that
// calls it.
[[noreturn]] void workReplyFails(const QString& endpoint, const JsonRecordError& error) {
  throw WorkResumeError(QStringLiteral("work/%1: %2").arg(endpoint, error.describe()));
}

// Only 200 passes; other 2xx codes raise too. An endpoint that gives another status a meaning has
// to test for it before calling this.
void expectWorkStatus(const QString& endpoint, const WorkResumeReply& reply) {
  if (reply.status != 200) throw WorkResumeError(workStatusFailureText(endpoint, reply.status, reply.body));
}

// An absent time is written as an explicit null, so the telemetry record has the same keys whether
// or not the server reported one.
Json workNullableMs(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

// The result is a snapshot: a token renewed later does not reach a value built earlier.
WorkResumeApi WorkResumeApi::current(const WorkHubAccess& access) {
  return WorkResumeApi{.baseUrl = hubHttpBase(access.hubUrl), .accessToken = access.auth.accessToken};
}

// "db;dur=5, app;dur=42" gives 42, and "app;dur=12.7" gives 12 because the match stops at the
// point. A missing or empty header gives none.
std::optional<qint64> WorkResumeApi::_parseServerTiming(const std::optional<QString>& header) {
  if (!header || header->isEmpty()) return std::nullopt;
  // Static, so the pattern is compiled once and shared by later calls.
  static const QRegularExpression appDuration(QStringLiteral(R"(app;dur=(\d+))"));
  const QRegularExpressionMatch m = appDuration.match(*header);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 ms = m.captured(1).toLongLong(&ok);
  // The pattern accepts a run of digits of any length; one too large for 64 bits ends here as
  // none.
  if (!ok) return std::nullopt;
  return ms;
}

// The query is taken by value and so lives in the coroutine's frame across the wait; its length is
// read again afterwards for telemetry. One try block covers the exchange, the status and the
// decoding, so a failure in any of them is logged the same way.
QCoro::Task<WorkSearchResult> WorkResumeApi::searchResult(int limit, QString query, bool unified,
                                                          std::optional<QString> excludePaneKey,
                                                          Millis timeout) const {
  // The clock is read again after the wait rather than held: the search may end after
  // whoever installed the clock has gone.
  const Millis began = Clock::current().monotonic();
  std::vector<std::pair<QString, QString>> params{{QStringLiteral("q"), query},
                                                  {QStringLiteral("limit"), QString::number(limit)}};
  // An empty key counts as no exclusion and is left out of the query.
  if (excludePaneKey && !excludePaneKey->isEmpty()) params.emplace_back(QStringLiteral("exclude"), *excludePaneKey);
  // Sent only when wanted; false is expressed by leaving the parameter out.
  if (unified) params.emplace_back(QStringLiteral("unified"), QStringLiteral("1"));
  const QUrl url = workUrl(baseUrl, QStringLiteral("/v1/work/resume"), params);
  const QString endpoint = QStringLiteral("resume");
  try {
    const WorkResumeReply reply = co_await workResumeGet(url, accessToken, timeout);
    const qint64 totalMs = (Clock::current().monotonic() - began).count();
    const std::optional<qint64> serverMs = _parseServerTiming(reply.serverTiming);
    Json ctx = Json::object();
    // The length of the search text is logged, not the text itself.
    ctx["qlen"] = query.size();
    ctx["unified"] = unified;
    ctx["total_ms"] = totalMs;
    ctx["connect_ms"] = reply.connectMs;
    ctx["roundtrip_ms"] = reply.roundtripMs;
    ctx["server_ms"] = workNullableMs(serverMs);
    // What the server did not account for: a total of 250 ms with "app;dur=180" gives 70. Without
    // a server time there is nothing to subtract from, so it is null.
    ctx["net_ms"] = workNullableMs(serverMs ? std::optional<qint64>(totalMs - *serverMs) : std::nullopt);
    ctx["status"] = reply.status;
    ctx["bytes"] = reply.body.size();
    ctx["host"] = json::toStd(url.host());
    Telemetry::instance().info(QStringLiteral("search"), QStringLiteral("search.timing"), ctx);
    // Judged after the timing is logged, so a reply with status 500 leaves both a "search.timing"
    // and a "search.failed" record.
    expectWorkStatus(endpoint, reply);
    const Json body = workReplyObject(endpoint, reply.body);
    RecordReader r(body);
    WorkSearchResult out;
    out.items = r.records("items", ResumeItem::fromJson);
    (void)r.records("placeMatches", PlaceMatch::fromJson);
    // Checked once after both lists are read. The place matches are not returned, but an error the
    // reader holds from them still fails the search.
    if (r.error()) workReplyFails(endpoint, *r.error());
    co_return out;
  } catch (const std::exception& failure) {
    Json ctx = Json::object();
    ctx["qlen"] = query.size();
    ctx["total_ms"] = (Clock::current().monotonic() - began).count();
    ctx["error"] = json::toStd(workFailureText(failure));
    Telemetry::instance().warn(QStringLiteral("search"), QStringLiteral("search.failed"), ctx);
    // Rethrows the exception in flight with its own type, so callers can still catch
    // WorkResumeError.
    throw;
  }
}

// Runs the same search without an excluded pane and hands back only its items; logging and
// failures are those of searchResult.
QCoro::Task<std::vector<ResumeItem>> WorkResumeApi::search(int limit, QString query, Millis timeout,
                                                           bool unified) const {
  WorkSearchResult result = co_await searchResult(limit, std::move(query), unified, std::nullopt, timeout);
  co_return std::move(result.items);
}

QCoro::Task<WorkPlanResult> WorkResumeApi::planResult(Millis timeout, QString description,
                                                      std::optional<WorkPlanAsset> asset) const {
  Json request = Json::object();
  // Sent even when empty, whereas the asset member is present only when one was given.
  request["description"] = json::toStd(description);
  if (asset) request["asset"] = asset->toJson();
  const QString endpoint = QStringLiteral("plan");
  const WorkResumeReply reply =
      co_await workResumePost(workUrl(baseUrl, QStringLiteral("/v1/work/plan"), {}), accessToken,
                              QString::fromStdString(json::dump(request)), timeout);
  expectWorkStatus(endpoint, reply);
  const Json body = workReplyObject(endpoint, reply.body);
  RecordReader r(body);
  WorkPlanResult out;
  out.plans = r.records("plans", RankedPlan::fromJson);
  out.items = r.records("items", ResumeItem::fromJson);
  // One check covers both lists, so a bad record in either fails the whole plan and no partial
  // result is returned.
  if (r.error()) workReplyFails(endpoint, *r.error());
  co_return out;
}

QCoro::Task<std::optional<HandoffBrief>> WorkResumeApi::fetchHandoffBrief(QString machine, QString paneId) const {
  const QString endpoint = QStringLiteral("handoff-brief");
  const QUrl url = workUrl(baseUrl, QStringLiteral("/v1/work/handoff-brief"),
                           {{QStringLiteral("machine"), machine}, {QStringLiteral("paneId"), paneId}});
  const WorkResumeReply reply = co_await workResumeGet(url, accessToken, kWorkBriefTimeout);
  // Has to come before expectWorkStatus, which would raise on the 404 that here means there is no
  // brief.
  if (reply.status == 404) co_return std::nullopt;
  expectWorkStatus(endpoint, reply);
  const Json body = workReplyObject(endpoint, reply.body);
  const Json* brief = json::member(body, "brief");
  // A missing, null or non-object brief is none, but an object that does not decode raises below.
  if (!brief || !brief->is_object()) co_return std::nullopt;
  RecordResult<HandoffBrief> read = HandoffBrief::fromJson(*brief);
  if (!read) workReplyFails(endpoint, read.error().within("brief"));
  co_return std::move(read).value();
}

// Shared by the GET and the POST, which both answer with a "recap" member. Expects a body whose
// status has already been accepted.
std::optional<SessionRecap> WorkResumeApi::_recapFrom(const QString& body) {
  const Json reply = workReplyObject(QStringLiteral("recap"), body);
  const Json* recap = json::member(reply, "recap");
  if (!recap || !recap->is_object()) return std::nullopt;
  RecordResult<SessionRecap> read = SessionRecap::fromJson(*recap);
  if (!read) workReplyFails(QStringLiteral("recap"), read.error().within("recap"));
  return std::move(read).value();
}

// Unlike the hand-off brief, a 404 raises here; no recap is told by a 200 without a "recap"
// object.
QCoro::Task<std::optional<SessionRecap>> WorkResumeApi::fetchRecap(QString conversationId) const {
  const QUrl url =
      workUrl(baseUrl, QStringLiteral("/v1/work/recap"), {{QStringLiteral("conversationId"), conversationId}});
  const WorkResumeReply reply = co_await workResumeGet(url, accessToken, kWorkBriefTimeout);
  expectWorkStatus(QStringLiteral("recap"), reply);
  co_return _recapFrom(reply.body);
}

// Posts to the path fetchRecap reads, with the conversation id in the JSON body instead of the
// query, and allows 60 s instead of 12 s.
QCoro::Task<std::optional<SessionRecap>> WorkResumeApi::buildRecap(QString conversationId) const {
  Json request = Json::object();
  request["conversationId"] = json::toStd(conversationId);
  const WorkResumeReply reply =
      co_await workResumePost(workUrl(baseUrl, QStringLiteral("/v1/work/recap"), {}), accessToken,
                              QString::fromStdString(json::dump(request)), kWorkRecapBuildTimeout);
  expectWorkStatus(QStringLiteral("recap"), reply);
  co_return _recapFrom(reply.body);
}

}  // namespace wendrake
