// Each dictation's outcome record for the hub.
#include "app/services/voice/asr_notifier.h"
#include "asr_client/asr_client.h"

namespace wendrake {
namespace asr_outcome_detail {

// Builds one event per reported dictation and hands it to deps_.reportOutcome with the token and
// the hub address. _reportOutcome uses the caller's stage or, when that is empty, lets
// stageFromDetail derive one from the error text. The phrases matched here occur in messages given
// to _markVoiceCaptureFailed, so rewording one can turn its stage into "unknown". When the stream
// ended before a final, 3 partials give "no_final" and 0 give "no_partials".
QString stageFromDetail(const QString& detail, int partials) {
  const QString d = detail.toLower();
  if (d.contains(QLatin1String("could not start asr stream"))) return QStringLiteral("start_error");
  if (d.contains(QLatin1String("ended before final")) || d.contains(QLatin1String("stopped before final"))) {
    return partials > 0 ? QStringLiteral("no_final") : QStringLiteral("no_partials");
  }
  if (d.contains(QLatin1String("voice input unavailable"))) return QStringLiteral("no_capture");
  if (d.contains(QLatin1String("local voice capture"))) return QStringLiteral("local_capture");
  return QStringLiteral("unknown");
}

}  // namespace asr_outcome_detail

void AsrNotifier::_reportOutcome(const QString& outcome, const QString& stage, const std::optional<QString>& error) {
  if (!deps_.reportOutcome) return;
  const bool failed = outcome == QLatin1String("failed");
  // With neither a stage nor an error the detail is empty, which matches no phrase and gives
  // "unknown".
  const QString resolvedStage =
      stage.isEmpty() ? asr_outcome_detail::stageFromDetail(error.value_or(QString()), partialCount_) : stage;
  const std::optional<asr::AsrEndpoint> endpoint = service_ ? service_->activeEndpoint() : std::nullopt;
  Json event{{"outcome", json::toStd(outcome)},
             {"stage", json::toStd(resolvedStage)},
             {"route", endpoint ? Json(json::toStd(endpoint->route)) : (failed ? Json("none") : Json(nullptr))},
             {"endpoint", endpoint ? Json(json::toStd(endpoint->id)) : Json(nullptr)},
             {"error", error ? Json(json::toStd(*error)) : Json(nullptr)},
             {"networkClass", json::toStd(networkClass_)},
             {"partials", partialCount_},
             {"durationMs", _elapsedMs()}};
  // These measurements are left out when the service has no value, unlike the fields above, which
  // are sent as null.
  if (service_) {
    if (const auto v = service_->finalSource()) event["finalSource"] = json::toStd(*v);
    if (const auto v = service_->finalizeMs()) event["finalizeMs"] = *v;
    if (const auto v = service_->firstPartialMs()) event["firstPartialMs"] = *v;
    if (const auto v = service_->transportReadyMs()) event["transportReadyMs"] = *v;
    if (const auto v = service_->speechOnsetMs()) event["speechOnsetMs"] = *v;
    if (const auto v = service_->chunkBytes()) event["chunkBytes"] = *v;
  }
  if (appBuild_) event["appBuild"] = *appBuild_;
  // A missing token or hub becomes an empty string; the event is still handed over.
  const QString token = deps_.accessToken ? deps_.accessToken().value_or(QString()) : QString();
  const QString hub = deps_.hubUrl ? deps_.hubUrl() : QString();
  deps_.reportOutcome(event, token, hub, failed);
}

}  // namespace wendrake
