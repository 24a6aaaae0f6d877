/*
 * Scripts the hub's replies to socket requests, installs its HTTP routes and builds the frames it
 * pushes. A request handler passes the parsed message to a scripted function or to a default one,
 * and both build their answers on replyTo, which ties a reply to its request. The phone-log routes
 * write what they receive into a record that the caller owns. Optional arguments that are not
 * given leave their key out of the frame instead of writing null.
 */
#include "tests/peers/test_hub_requests.h"

#include <zlib.h>

namespace wendrake::peers {

namespace {

// The id is copied with whatever JSON type it had. A request without one still gets the key, with
// a null value, so the reply's shape stays the same.
Json replyTo(const char* type, const Json& request) {
  Json m = Json::object();
  m["type"] = type;
  const Json* id = json::member(request, "request_id");
  m["request_id"] = id ? *id : Json();
  return m;
}

void answerType(TestHub& hub, const char* type, std::function<std::vector<Json>(const Json&)> script,
                std::function<std::vector<Json>(const Json&)> fallback) {
  // The fallback serves only when no function was set. A scripted function that returns an empty
  // list therefore keeps the hub silent and does not bring the default back.
  auto answer = script ? std::move(script) : std::move(fallback);
  hub.onMessage(QString::fromLatin1(type), [answer](const HubWsMessage& message) {
    // A message that did not parse gets no reply, so the reply functions can rely on having a JSON
    // value.
    if (!message.json) return std::vector<Json>{};
    return answer(*message.json);
  });
}

void putEpochAndSeq(Json& m, const std::optional<QString>& epoch, std::optional<qint64> seq) {
  if (epoch) m["stream_epoch"] = epoch->toStdString();
  if (seq) m["seq"] = *seq;
}

}  // namespace

Json terminalInputAck(const Json& request, bool ok) {
  Json m = replyTo("terminal_input_ack", request);
  m["ok"] = ok;
  return m;
}

Json sessionMergeAck(const Json& request, bool ok, std::optional<QString> reason, std::optional<int> movedWindows) {
  Json m = replyTo("tmux_session_merge_ack", request);
  m["ok"] = ok;
  if (reason) m["reason"] = reason->toStdString();
  if (movedWindows) m["moved_windows"] = *movedWindows;
  return m;
}

Json agentIntentResponse(const Json& request, bool ok, const QString& message) {
  Json m = replyTo("agent_intent_response", request);
  m["ok"] = ok;
  m["message"] = message.toStdString();
  return m;
}

Json routineChunk(const Json& request, const Json& chunk) {
  Json m = replyTo("run_routine_chunk", request);
  m["chunk"] = chunk;
  return m;
}

Json routineResult(const Json& request, bool success, const Json& extra) {
  Json m = replyTo("run_routine_result", request);
  m["success"] = success;
  // The extra keys are merged last, so they can replace "success", "type" or "request_id" as well
  // as add new fields.
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

Json paneContentResponse(const Json& request, const QString& content, int width, int height) {
  Json m = replyTo("pane_content_response", request);
  const Json* pane = json::member(request, "pane_id");
  // Follows the same rule as the request id: echoed as sent, null when the request has none.
  m["pane_id"] = pane ? *pane : Json();
  m["content"] = content.toStdString();
  m["pane_width"] = width;
  m["pane_height"] = height;
  return m;
}

// The functions are copied into the handlers here, so changing the caller's script afterwards has
// no effect. To vary answers during a test, let a scripted function read shared state.
void installRequestReplies(TestHub& hub, HubReplyScript script) {
  answerType(hub, "terminal_input", script.terminalInput,
             [](const Json& r) { return std::vector<Json>{terminalInputAck(r, true)}; });
  answerType(hub, "tmux_session_merge", script.sessionMerge,
             [](const Json& r) { return std::vector<Json>{sessionMergeAck(r, true, std::nullopt, 1)}; });
  answerType(hub, "agent_intent", script.agentIntent,
             [](const Json& r) { return std::vector<Json>{agentIntentResponse(r, true, QStringLiteral("done"))}; });
  answerType(hub, "run_routine", script.runRoutine,
             [](const Json& r) { return std::vector<Json>{routineResult(r, true)}; });
  answerType(hub, "request_pane_content", script.paneContent, [](const Json& r) {
    QStringList rows;
    // Gives "row 0" to "row 23", which matches the default pane height of 24 in
    // paneContentResponse.
    for (int i = 0; i < 24; ++i) rows << QStringLiteral("row %1").arg(i);
    return std::vector<Json>{paneContentResponse(r, rows.join(QLatin1Char('\n')))};
  });
}

QByteArray gunzipBytes(const QByteArray& gz) {
  z_stream stream{};
  // 15 is zlib's largest window, and adding 16 makes it accept only the gzip wrapper, so a raw or
  // zlib stream fails.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.constData()));
  stream.avail_in = uInt(gz.size());
  QByteArray out;
  char buffer[16384];
  int rc = Z_OK;
  // Each pass refills the whole buffer, so output of any length is collected piece by piece: 40000
  // bytes arrive as 16384, 16384 and 7232. Input that is empty or cut short ends the loop with a
  // code other than Z_STREAM_END, because inflate can make no more progress.
  while (rc == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  // Output gathered before a failure is dropped, so a truncated stream never looks like a shorter
  // valid one. A stream that holds no bytes also gives an empty array.
  return rc == Z_STREAM_END ? out : QByteArray();
}

std::vector<QString> PhoneLogRecord::phases() const {
  std::vector<QString> out;
  // A report without a phase adds an empty string, which keeps the positions equal to those in
  // statuses.
  for (const Json& status : statuses) out.push_back(json::readQString(status, "phase").value_or(QString()));
  return out;
}

std::shared_ptr<PhoneLogRecord> installPhoneLogRoutes(TestHub& hub) {
  auto record = std::make_shared<PhoneLogRecord>();
  // The handlers hold the record weakly, so the caller must keep the returned pointer. Once it is
  // gone, both routes still answer 200 with {} but nothing is recorded.
  std::weak_ptr<PhoneLogRecord> weak = record;
  hub.route("POST", QStringLiteral("/phone-logs/upload"), [weak](const HubRequest& request) {
    auto r = weak.lock();
    if (!r) return HubResponse::json(Json::object());
    r->uploads.push_back(request);
    const QByteArray plain = gunzipBytes(request.body);
    // A body that fails to unpack or parse is stored as null, so uploadBodies[i] still belongs to
    // uploads[i].
    r->uploadBodies.push_back(json::parse(plain).value_or(Json()));
    if (r->uploadAnswers.empty()) return HubResponse::json(Json::object());
    HubResponse answer = r->uploadAnswers.front();
    r->uploadAnswers.pop_front();
    return answer;
  });
  hub.route("POST", QStringLiteral("/phone-logs/status"), [weak](const HubRequest& request) {
    if (auto r = weak.lock()) r->statuses.push_back(request.json().value_or(Json()));
    return HubResponse::json(Json::object());
  });
  return record;
}

void installStateRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer) {
  hub.route("GET", QStringLiteral("/state"), std::move(answer));
}

void installWorkIntentRoute(TestHub& hub) {
  hub.route("POST", QStringLiteral("/v1/work/intent"),
            [](const HubRequest&) { return HubResponse::json(Json::object()); });
}

std::function<HubResponse(const HubRequest&)> rankEveryAssetCandidate() {
  // The counter is shared by copies of this function, so the numbering goes on wherever a copy is
  // called; the first slate is "slate-1".
  return [slates = std::make_shared<int>(0)](const HubRequest& request) {
    const Json body = request.json().value_or(Json::object());
    Json ranked = Json::array();
    // Three candidates give [0, 1, 2]. A body that is not JSON, or whose "candidates" is missing
    // or not an array, gives an empty ranking and still a 200 answer.
    if (body.contains("candidates") && body["candidates"].is_array())
      for (std::size_t i = 0; i < body["candidates"].size(); ++i) ranked.push_back(i);
    return HubResponse::json({{"slateId", "slate-" + std::to_string(++*slates)},
                              {"rankedIndices", ranked},
                              {"source", "test"},
                              {"model", "test-ranker"},
                              {"droppedForBudget", 0}});
  };
}

void installCurateAssetsRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer) {
  hub.route("POST", QStringLiteral("/adaptive-chips/curate-assets"), answer ? std::move(answer) : rankEveryAssetCandidate());
}

std::function<std::vector<Json>(const Json& request)> routineRepliesById(
    std::map<QString, std::function<std::vector<Json>(const Json& request)>> byId) {
  return [byId = std::move(byId)](const Json& request) {
    // A request without "routine_id" is looked up under the empty string, so it gets the default
    // success unless the map has that key.
    const QString id = json::readQString(request, "routine_id").value_or(QString());
    auto it = byId.find(id);
    if (it == byId.end()) return std::vector<Json>{routineResult(request, true)};
    return it->second(request);
  };
}

void installCommandsRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer) {
  hub.route("GET", QStringLiteral("/commands"), std::move(answer));
}

void installContextPreviewRoute(TestHub& hub, std::function<HubResponse(const HubRequest&)> answer) {
  hub.route("POST", QStringLiteral("/v1/admin/tessarch/context"), std::move(answer));
}

// A missing id or command leaves its key out, which lets a test push an incomplete frame. "args"
// is written in each case.
Json deviceCommandFrame(const std::optional<QString>& requestId, const std::optional<QString>& command,
                        const Json& args) {
  Json m = Json::object();
  m["type"] = "device_command";
  if (requestId) m["request_id"] = requestId->toStdString();
  if (command) m["command"] = command->toStdString();
  m["args"] = args;
  return m;
}

Json phoneLogRequestFrame(const std::optional<QString>& id) {
  Json m = Json::object();
  m["type"] = "phone_log_request";
  if (id) m["id"] = id->toStdString();
  return m;
}

// Width and height are sent as given and are not derived from the rows, so the caller keeps them
// in agreement.
Json terminalContentFrame(const QString& nodeIp, const QString& paneId, const QStringList& rows, int width, int height,
                          const std::optional<QString>& epoch, std::optional<qint64> seq) {
  Json m = Json::object();
  m["type"] = "terminal_content";
  m["node_ip"] = nodeIp.toStdString();
  m["pane_id"] = paneId.toStdString();
  m["content"] = rows.join(QLatin1Char('\n')).toStdString();
  m["pane_width"] = width;
  m["pane_height"] = height;
  putEpochAndSeq(m, epoch, seq);
  return m;
}

Json terminalDeltaFrame(const QString& nodeIp, const QString& paneId, const std::vector<std::pair<int, QString>>& rows,
                        const std::optional<QString>& epoch, std::optional<qint64> seq) {
  Json m = Json::object();
  m["type"] = "terminal_delta";
  m["node_ip"] = nodeIp.toStdString();
  m["pane_id"] = paneId.toStdString();
  Json list = Json::array();
  // Each row carries its own "y", so the list may be sparse and in any order; it is sent as given.
  for (const auto& [y, text] : rows) list.push_back(Json{{"y", y}, {"text", text.toStdString()}});
  m["rows"] = std::move(list);
  putEpochAndSeq(m, epoch, seq);
  return m;
}

Json terminalMetaFrame(const QString& nodeIp, const QString& paneId, int cursorX, int cursorY,
                       const std::optional<QString>& epoch, std::optional<qint64> seq) {
  Json m = Json::object();
  m["type"] = "terminal_content_meta";
  m["node_ip"] = nodeIp.toStdString();
  m["pane_id"] = paneId.toStdString();
  m["cursor_x"] = cursorX;
  m["cursor_y"] = cursorY;
  putEpochAndSeq(m, epoch, seq);
  return m;
}

}  // namespace wendrake::peers
