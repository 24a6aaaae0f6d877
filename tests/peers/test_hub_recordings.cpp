/*
 * Decodes recorded upload requests for tests and answers the recording routes from a script.
 * installRecordingRoutes moves the script into shared storage held by both the route handlers and
 * the caller, so a status or delay changed later applies to the next answer. The two decoders look
 * at one request alone and return none rather than a partial result.
 */
#include "tests/peers/test_hub_recordings.h"

#include <memory>

#include "runtime/core/gzip.h"

namespace wendrake::peers {

std::optional<Json> inflatedJson(const HubRequest& request) {
  if (request.header("content-encoding").toLower() != "gzip") return std::nullopt;
  const auto inflated = gzipDecompress(request.body);
  if (!inflated) return std::nullopt;
  return json::parse(*inflated);
}

std::optional<std::vector<RecordingPart>> multipartParts(const HubRequest& request) {
  const QByteArray type = request.header("content-type");
  const QByteArray marker = "boundary=";
  const qsizetype at = type.indexOf(marker);
  if (!type.startsWith("multipart/form-data") || at < 0) return std::nullopt;
  // The rest of the header value is taken as it stands, so the boundary must be the last parameter
  // and unquoted.
  const QByteArray boundary = "--" + type.mid(at + marker.size());
  const QByteArray& body = request.body;
  std::vector<RecordingPart> parts;
  if (!body.startsWith(boundary + "\r\n")) return std::nullopt;
  qsizetype pos = boundary.size() + 2;
  while (true) {
    const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
    if (headerEnd < 0) return std::nullopt;
    RecordingPart part;
    part.headers = body.mid(pos, headerEnd - pos);
    // The search includes the line break before the boundary, which belongs to the framing and so
    // stays out of the part's body.
    const qsizetype next = body.indexOf("\r\n" + boundary, headerEnd + 4);
    if (next < 0) return std::nullopt;
    part.body = body.mid(headerEnd + 4, next - headerEnd - 4);
    const qsizetype nameAt = part.headers.indexOf("name=\"");
    if (nameAt >= 0) {
      const qsizetype start = nameAt + 6;
      part.name = part.headers.mid(start, part.headers.indexOf('"', start) - start);
    }
    const qsizetype fileAt = part.headers.indexOf("filename=\"");
    if (fileAt >= 0) {
      const qsizetype start = fileAt + 10;
      part.fileName = part.headers.mid(start, part.headers.indexOf('"', start) - start);
    }
    parts.push_back(std::move(part));
    pos = next + 2 + boundary.size();
    // The closing mark must also end the body: one byte after "--\r\n" gives none, although every
    // part was read.
    if (body.mid(pos, 4) == "--\r\n" && pos + 4 == body.size()) return parts;
    if (body.mid(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
  }
}

std::shared_ptr<RecordingsScript> installRecordingRoutes(TestHub& hub, RecordingsScript script) {
  auto shared = std::make_shared<RecordingsScript>(std::move(script));
  // One counter serves all recordings, so the index passed to eventsStatus runs on across ids and
  // is not per recording.
  auto eventsSeen = std::make_shared<int>(0);
  // Status and delay are read when a request arrives, not when the routes are installed; "ok" is
  // true for 200 to 299.
  auto answer = [shared](int status) {
    Json body = Json::object();
    body["ok"] = status >= 200 && status < 300;
    return HubResponse::json(body, status).delayed(shared->delay);
  };
  hub.route("POST", QStringLiteral("/recordings"),
            [shared, answer](const HubRequest&) { return answer(shared->announceStatus); });
  hub.routePrefix("POST", QStringLiteral("/recordings/"), [shared, answer, eventsSeen](const HubRequest& request) {
    if (request.path.endsWith(QLatin1String("/events"))) {
      const int index = (*eventsSeen)++;
      return answer(shared->eventsStatus ? shared->eventsStatus(index) : 200);
    }
    if (request.path.endsWith(QLatin1String("/audio"))) return answer(shared->audioStatus);
    if (request.path.endsWith(QLatin1String("/finish"))) return answer(shared->finishStatus);
    return HubResponse::error(404, QStringLiteral("not_found"));
  });
  return shared;
}

}  // namespace wendrake::peers
