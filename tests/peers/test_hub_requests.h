#pragma once
// The test hub's side of the hub link's requests and fallbacks: scripted replies to
// "terminal_input", "tmux_session_merge", "agent_intent", "run_routine" (chunks
// too) and "request_pane_content"; the HTTP routes "/state", "/commands",
// "/phone-logs/upload" (bodies recorded gunzipped), "/phone-logs/status" and
// "/v1/admin/tessarch/context"; and builders of the frames the hub pushes.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

// Each returns the frames answering one request, in order; an empty list is no reply.
// Without a function the request gets its default: an ok ack, a "No response" intent
// answer, a successful routine result, a 24-row pane screen.
struct HubReplyScript {
  std::function<std::vector<Json>(const Json& request)> terminalInput;
  std::function<std::vector<Json>(const Json& request)> sessionMerge;
  std::function<std::vector<Json>(const Json& request)> agentIntent;
  std::function<std::vector<Json>(const Json& request)> runRoutine;
  std::function<std::vector<Json>(const Json& request)> paneContent;
};
void installRequestReplies(TestHub& hub, HubReplyScript script = {});

// Reply builders; each copies the request's "request_id".
Json terminalInputAck(const Json& request, bool ok);
Json sessionMergeAck(const Json& request, bool ok, std::optional<QString> reason = std::nullopt,
                     std::optional<int> movedWindows = std::nullopt);
Json agentIntentResponse(const Json& request, bool ok, const QString& message);
Json routineChunk(const Json& request, const Json& chunk);
Json routineResult(const Json& request, bool success, const Json& extra = Json::object());
Json paneContentResponse(const Json& request, const QString& content, int width = 80, int height = 24);

// What the phone-log routes saw.
struct PhoneLogRecord {
  std::vector<HubRequest> uploads;
  std::vector<Json> uploadBodies;  // gunzipped and parsed; null when that failed
  std::vector<Json> statuses;      // parsed status report bodies
  // Answers of the next uploads, first first; 200 {} once empty.
  std::deque<HubResponse> uploadAnswers;

  // The "phase" of every status report, in arrival order.
  std::vector<QString> phases() const;
};
std::shared_ptr<PhoneLogRecord> installPhoneLogRoutes(TestHub& hub);

// "GET /state" and "GET /commands" answering from the functions (called per request).
void installStateRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer);
void installCommandsRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer);
// "POST /v1/work/intent", answering 200 {}; the requests are recorded by the hub.
void installWorkIntentRoute(TestHub& hub);
// "POST /adaptive-chips/curate-assets": by default a slate that ranks every candidate
// in order ("slate-<n>", source "test", model "test-ranker"); `answer` replaces it.
// A ranker that ranks every candidate in the order sent, numbering its slates.
std::function<HubResponse(const HubRequest&)> rankEveryAssetCandidate();
void installCurateAssetsRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer = {});
// A "run_routine" reply function that answers per "routine_id": the frames of the
// matching function; a routine without one gets a successful result.
std::function<std::vector<Json>(const Json& request)> routineRepliesById(
    std::map<QString, std::function<std::vector<Json>(const Json& request)>> byId);

// "POST /v1/admin/tessarch/context".
void installContextPreviewRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer);

// Frames the hub pushes.
Json deviceCommandFrame(const std::optional<QString>& requestId, const std::optional<QString>& command,
                        const Json& args = Json::object());
Json phoneLogRequestFrame(const std::optional<QString>& id);
// "terminal_content": `rows` joined with "\n"; epoch and seq only when given.
Json terminalContentFrame(const QString& nodeIp, const QString& paneId, const QStringList& rows, int width,
                          int height, const std::optional<QString>& epoch = std::nullopt,
                          std::optional<qint64> seq = std::nullopt);
// "terminal_delta" with rows {"y", "text"}.
Json terminalDeltaFrame(const QString& nodeIp, const QString& paneId, const std::vector<std::pair<int, QString>>& rows,
                        const std::optional<QString>& epoch = std::nullopt, std::optional<qint64> seq = std::nullopt);
Json terminalMetaFrame(const QString& nodeIp, const QString& paneId, int cursorX, int cursorY,
                       const std::optional<QString>& epoch = std::nullopt, std::optional<qint64> seq = std::nullopt);

// gunzip of a whole gzip stream; empty on failure.
QByteArray gunzipBytes(const QByteArray& gz);

}  // namespace wendrake::peers
