/*
 * Tells the hub which suggested follow-ups were accepted, or that those of a pane were dismissed.
 * Both calls build a JSON body and hand it to one shared helper, which returns the HTTP status or
 * throws when the exchange gives none. The callers catch what it throws and log it, so a failed
 * request reaches the user interface as false or as nothing at all.
 */
#include "app/services/work_list/followups_api.h"

#include "app/services/work_resume/work_authed_post.h"
#include "app/services/work_resume/work_resume_transport.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace {

constexpr auto kFollowupsTag = u"followups";

// Sends the request on a client of its own; the reply body is read and dropped.
// Throws WorkResumeError on a refused address or a failed exchange.
QCoro::Task<int> postFollowups(HttpRequest request, Json body, Millis answerTimeout) {
  // Checked before anything is sent, so a refused address costs no request and reaches the
  // caller's catch like a failed exchange.
  if (const std::optional<QString> refusal = workAddressRefusal(request.url)) throw WorkResumeError(*refusal);
  request.json = std::move(body);
  request.answerTimeout = answerTimeout;
  request.usageTag = QStringLiteral("work_followups");
  auto client = std::make_unique<HttpClient>();
  auto result = co_await client->send(std::move(request));
  if (result) co_return result.value().status;
  // An error that carries a status is still an answer: a 404 is returned as 404 and judged by the
  // caller. Only failures without a status are thrown.
  if (result.error().kind == HttpError::Kind::status) co_return result.error().status;
  throw WorkResumeError(result.error().describe());
}

}  // namespace

QCoro::Task<bool> acceptFollowups(WorkHubAccess access, std::vector<WorkFollowup> candidates,
                                  std::optional<QString> hubNodeName, QString paneId,
                                  std::optional<QString> paneKey, QString sourceTitle) {
  // False stands for "not accepted" whatever the cause: no candidates, no request to build, a
  // failed exchange or a status other than 200.
  if (candidates.empty()) co_return false;
  std::optional<HttpRequest> request = workAuthedPost(access, QStringLiteral("/v1/work/followups/accept"));
  if (!request) co_return false;
  Json body = Json::object();
  // Absent values leave their key out of the body instead of sending null.
  if (paneKey) body["paneKey"] = json::toStd(*paneKey);
  if (hubNodeName) body["node"] = json::toStd(*hubNodeName);
  body["paneId"] = json::toStd(paneId);
  body["sourceTitle"] = json::toStd(sourceTitle);
  Json list = Json::array();
  for (const WorkFollowup& candidate : candidates) list.push_back(candidate.toJson());
  body["candidates"] = std::move(list);
  try {
    const int status = co_await postFollowups(std::move(*request), std::move(body), kFollowupAcceptAnswerTimeout);
    // Only 200 counts; a 202 or 204 gives false.
    co_return status == 200;
  } catch (const std::exception& failure) {
    consoleLog(kFollowupsTag, QStringLiteral("accept failed: ") + QString::fromUtf8(failure.what()));
    co_return false;
  }
}

QCoro::Task<void> dismissFollowups(WorkHubAccess access, std::optional<QString> paneKey) {
  // The pane key is all the body carries, so without one there is nothing to dismiss and no
  // request is made.
  if (!paneKey || paneKey->isEmpty()) co_return;
  std::optional<HttpRequest> request = workAuthedPost(access, QStringLiteral("/v1/work/followups/dismiss"));
  if (!request) co_return;
  Json body = Json::object();
  body["paneKey"] = json::toStd(*paneKey);
  // The status is dropped, so an answer of 500 ends the call as quietly as a 200; only thrown
  // failures are logged.
  try {
    (void)co_await postFollowups(std::move(*request), std::move(body), kFollowupDismissAnswerTimeout);
  } catch (const std::exception& failure) {
    consoleLog(kFollowupsTag, QStringLiteral("dismiss failed: ") + QString::fromUtf8(failure.what()));
  }
}

}  // namespace wendrake
