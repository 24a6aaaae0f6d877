/*
 * Queues outcome events and posts them to the hub in batches from a coroutine, one upload at a
 * time. record() stores the event with the latest hub address and token, then _scheduleFlush()
 * either starts _flush() at once or arms the timer. Events leave the queue only after a successful
 * answer, so a failed batch is tried again. reset() can run while an upload is awaited, and the
 * generation counter tells that upload its result no longer counts.
 */
#include "app/services/voice/asr_outcome_reporter.h"

#include <set>

#include "app/services/diagnostics/phone_diagnostic_log.h"
#include "app/services/hub/hub_url.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/core/log.h"
#include "runtime/net/http_client.h"

namespace wendrake {

AsrOutcomeReporter& AsrOutcomeReporter::instance() {
  static AsrOutcomeReporter reporter;
  return reporter;
}

AsrOutcomeReporter::AsrOutcomeReporter() : timer_(std::make_unique<Timer>()) {}

// Defined here because the header only declares Timer, and unique_ptr needs the complete type to
// delete it.
AsrOutcomeReporter::~AsrOutcomeReporter() = default;

void AsrOutcomeReporter::reset() {
  timer_->stop();
  queue_.clear();
  inFlight_ = false;
  httpBase_.clear();
  token_.clear();
  sequence_ = 0;
  ++generation_;
}

void AsrOutcomeReporter::record(Json event, const QString& accessToken, const QString& hubUrl, bool urgent) {
  if (hubUrl.isEmpty() || accessToken.isEmpty() || !event.is_object()) return;
  httpBase_ = hubHttpBase(hubUrl);
  token_ = accessToken;
  if (!event.contains("ts")) event["ts"] = Clock::current().wallMillis();
  if (!event.contains("id")) {
    const std::string outcome = json::readString(event, "outcome").value_or(std::string());
    // The sequence number keeps two events with the same millisecond and outcome apart, which
    // matters because _flush() removes sent events by id.
    event["id"] = "asr:" + std::to_string(json::asInt(event["ts"]).value_or(0)) + ":" + outcome + ":" +
                  std::to_string(sequence_++);
  }
  queue_.push_back(std::move(event));
  while (queue_.size() > kAsrOutcomeQueueLimit) queue_.pop_front();
  _scheduleFlush(urgent || queue_.size() >= kAsrOutcomeBatch);
}

void AsrOutcomeReporter::_scheduleFlush(bool immediate) {
  if (immediate) {
    timer_->stop();
    spawn(_flush(), "asr.outcome_flush");
    return;
  }
  // A running delay is left alone, so steady events cannot keep pushing the upload back.
  if (timer_->isActive()) return;
  timer_->start(kAsrOutcomeFlushDelay, [this] { spawn(_flush(), "asr.outcome_flush"); });
}

QCoro::Task<void> AsrOutcomeReporter::_flush() {
  // A flush that ends here because another is in flight loses nothing: the running one reschedules
  // whatever remains queued.
  if (inFlight_ || queue_.empty() || httpBase_.isEmpty() || token_.isEmpty()) co_return;
  const QUrl url(httpBase_ + QStringLiteral("/v1/asr/outcomes"));
  if (!mayCarryToken(url)) co_return;
  inFlight_ = true;
  const quint64 generation = generation_;
  const std::size_t count = std::min(queue_.size(), kAsrOutcomeBatch);
  Json events = Json::array();
  std::set<std::string> sent;
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back(queue_[i]);
    sent.insert(json::readString(queue_[i], "id").value_or(std::string()));
  }
  HttpRequest request{.method = "POST", .url = url, .json = Json{{"events", std::move(events)}}, .bearerToken = token_};
  request.connectionTimeout = Millis(5'000);
  request.usageTag = QStringLiteral("asr_outcomes");
  std::optional<QString> error;
  {
    HttpClient client;
    auto sending = client.send(std::move(request));
    auto answer = co_await std::move(sending);
    if (!answer) {
      const HttpError& e = answer.error();
      error = e.kind == HttpError::Kind::status ? QStringLiteral("HTTP %1").arg(e.status) : e.describe();
    }
  }
  // After a reset the queue and inFlight_ belong to newer work, so neither may be touched here.
  if (generation != generation_) co_return;
  if (!error) {
    // By id: the 500 limit may have dropped some of the batch from the head meanwhile.
    std::erase_if(queue_, [&](const Json& e) { return sent.count(json::readString(e, "id").value_or(std::string())) > 0; });
  } else {
    consoleLog(u"AsrOutcome", QStringLiteral("ASR outcome upload failed: ") + *error, LogLevel::warn);
    PhoneDiagnosticLog::instance().add(
        QStringLiteral("asr_outcome"), QStringLiteral("upload_failed"),
        Json{{"pending", queue_.size()}, {"error", json::toStd(*error)}});
  }
  inFlight_ = false;
  if (!queue_.empty()) _scheduleFlush();
}

}  // namespace wendrake
