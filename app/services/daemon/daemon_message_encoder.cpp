#include "app/services/daemon/daemon_message_encoder.h"

#include <algorithm>

#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_msgpack.h"

namespace wendrake::daemon {
namespace {

constexpr qint64 kMaxRowsFromBottom = 1'000'000;
constexpr qint64 kLeaseTimeoutMs = 30'000;
constexpr qint64 kResumeListLimit = 50;
// The answer's bytes plus its few keys must fit one frame with room to spare.
static_assert(kMaxFileReadChunk * 8 <= kMaxDaemonFramePayload);

Json start(const char* type) {
  Json m = Json::object();
  m["type"] = type;
  return m;
}

using json::toStd;

// The file requests that name one path and nothing else.
Json pathRequest(const char* type, const QString& path, qint64 requestId) {
  Json m = start(type);
  m["path"] = toStd(path);
  m["request_id"] = requestId;
  return m;
}

void attachFields(Json& m, const Attach& a) {
  m["session"] = toStd(a.session);
  m["window"] = a.window;
  m["pane"] = toStd(a.pane);
  m["attach_generation"] = a.attachGeneration;
  m["client_id"] = toStd(a.clientId);
  m["resume_seq"] = a.resumeSeq;
  m["client_stream_epoch"] = toStd(a.clientStreamEpoch);
  m["client_content_hash"] = toStd(a.clientContentHash);
  m["client_journal_end"] = a.clientJournalEnd;
  m["viewport_id"] = toStd(a.viewportId);
  m["hot"] = a.hot;
  m["intent"] = a.intent;
  m["scrollback_mode"] = toStd(scrollbackModeName(a.scrollbackMode));
  if (a.cols && a.rows) {
    m["cols"] = *a.cols;
    m["rows"] = *a.rows;
  }
}

}  // namespace

Json encode(const Auth& m) {
  Json out = start("Auth");
  out["token"] = toStd(m.token);
  return out;
}

Json encode(const AuthProbe& m) {
  Json out = start("Auth");
  out["token"] = toStd(m.token);
  out["client_build"] = m.clientBuild;
  out["supported_versions"] = Json::array({1});
  out["preferred_version"] = 1;
  return out;
}

Json encode(const Ping& m) {
  Json out = start("Ping");
  out["seq"] = m.seq;
  out["hot"] = m.hot;
  return out;
}

Json encode(const Detach&) { return start("Detach"); }

Json encode(const Recording&) {
  Json out = start("Recording");
  out["recording_id"] = nullptr;
  out["enabled"] = false;
  return out;
}

Json encode(const Attach& m) {
  Json out = start("Attach");
  attachFields(out, m);
  return out;
}

Json encode(const SwitchAttach& m) {
  Json out = start("SwitchAttach");
  attachFields(out, m);
  return out;
}

Json encode(const RenderAck& m) {
  Json out = start("RenderAck");
  out["pane"] = toStd(m.pane);
  out["viewport_id"] = toStd(m.viewportId);
  out["stream_epoch"] = toStd(m.streamEpoch);
  out["seq"] = m.seq;
  out["content_hash"] = toStd(m.contentHash);
  out["journal_end"] = m.journalEnd;
  return out;
}

Json encode(const ColdResize& m) {
  Json out = start("Resize");
  out["cols"] = m.cols;
  out["rows"] = m.rows;
  out["viewport_id"] = toStd(m.viewportId);
  out["hot"] = false;
  out["mode"] = "in-place";
  return out;
}

Json encode(const ResizeRequest& m) {
  Json out = start("Resize");
  out["request_id"] = m.requestId;
  if (!m.pane.isEmpty()) out["pane"] = toStd(m.pane);
  out["cols"] = m.cols;
  out["rows"] = m.rows;
  out["viewport_id"] = toStd(m.viewportId);
  out["hot"] = true;
  out["mode"] = toStd(m.mode);
  if (m.force) out["force"] = true;
  if (m.anchorRowsFromBottom && *m.anchorRowsFromBottom > 0) out["anchor_rows_from_bottom"] = *m.anchorRowsFromBottom;
  if (m.accent && !m.accent->isEmpty()) out["accent"] = toStd(*m.accent);
  return out;
}

Json encode(const ViewportScroll& m) {
  Json out = start("ViewportScroll");
  out["pane"] = toStd(m.pane);
  out["viewport_id"] = toStd(m.viewportId);
  out["rows_from_bottom"] = std::clamp<qint64>(m.rowsFromBottom, 0, kMaxRowsFromBottom);
  out["seq"] = m.seq;
  return out;
}

Json encode(const ViewportSliceRequest& m) {
  Json out = start("ViewportSlice");
  out["request_id"] = m.requestId;
  out["pane"] = toStd(m.pane);
  out["rows_from_bottom"] = m.rowsFromBottom;
  out["pane_height"] = m.paneHeight;
  return out;
}

Json encode(const ScrollbackRequest& m) {
  Json out = start("Scrollback");
  out["request_id"] = m.requestId;
  out["pane"] = toStd(m.pane);
  out["max_lines"] = m.maxLines;
  if (m.startLine) out["start_line"] = *m.startLine;
  if (m.endLine) out["end_line"] = *m.endLine;
  return out;
}

Json encode(const ViewportRelease& m) {
  Json out = start("ViewportRelease");
  out["request_id"] = m.requestId;
  if (m.pane) out["pane"] = toStd(*m.pane);
  if (m.leaseId) out["lease_id"] = toStd(*m.leaseId);
  out["reason"] = toStd(m.reason);
  return out;
}

Json encode(const SetLeaseTimeout& m) {
  Json out = start("SetLeaseTimeout");
  out["pane"] = toStd(m.pane);
  out["timeout_ms"] = kLeaseTimeoutMs;
  return out;
}

Json encode(const Input& m) {
  Json out = start("Input");
  Json data = Json::array();
  for (char c : m.data) data.push_back(static_cast<unsigned char>(c));
  out["data"] = std::move(data);
  out["client_seq"] = m.clientSeq;
  out["actor_id"] = m.actorId;
  if (!m.deliveryId.isEmpty()) out["delivery_id"] = toStd(m.deliveryId);
  if (m.pane && !m.pane->isEmpty()) out["pane"] = toStd(*m.pane);
  if (m.paste) out["paste"] = true;
  return out;
}

Json encode(const ListTree& m) {
  Json out = start("ListTree");
  out["request_id"] = m.requestId;
  return out;
}

Json encode(const TmuxCommand& m) {
  Json out = start("TmuxCommand");
  out["request_id"] = m.requestId;
  out["command"] = toStd(m.command);
  return out;
}

Json encode(const ResumeList& m) {
  Json out = start("ResumeList");
  out["request_id"] = m.requestId;
  out["limit"] = kResumeListLimit;
  return out;
}

Json encode(const FileList& m) { return pathRequest("FileList", m.path, m.requestId); }

Json encode(const FileStat& m) { return pathRequest("FileStat", m.path, m.requestId); }

Json encode(const FileRead& m) {
  Json out = start("FileRead");
  out["path"] = toStd(m.path);
  out["offset"] = m.offset;
  out["max_bytes"] = std::min(m.maxBytes, kMaxFileReadChunk);
  out["request_id"] = m.requestId;
  return out;
}

Json encode(const FileWrite& m) {
  Json out = start("FileWrite");
  // Room for every key the request gets (the request id is set again when sent): a
  // map that grows copies its values, the chunk's bytes among them.
  out.get_ref<Json::object_t&>().reserve(8);
  out["path"] = toStd(m.path);
  out["offset"] = m.offset;
  out["data"] = Json::binary(std::vector<std::uint8_t>(m.data.begin(), m.data.end()));
  out["create_dirs"] = true;
  out["request_id"] = m.requestId;
  return out;
}

Json encode(const FileMkdir& m) { return pathRequest("FileMkdir", m.path, m.requestId); }

Json encode(const FileRename& m) {
  Json out = start("FileRename");
  out["from"] = toStd(m.from);
  out["to"] = toStd(m.to);
  out["request_id"] = m.requestId;
  return out;
}

Json encode(const FileDelete& m) { return pathRequest("FileDelete", m.path, m.requestId); }

Json encode(const FileRecent& m) {
  Json out = start("FileRecent");
  out["path"] = toStd(m.path);
  out["max_files"] = m.maxFiles;
  out["max_depth"] = m.maxDepth;
  out["include_hidden"] = m.includeHidden;
  out["include_gitignored"] = m.includeGitignored;
  out["request_id"] = m.requestId;
  return out;
}

Json encode(const FilePreview& m) {
  Json out = start("FilePreview");
  out["path"] = toStd(m.path);
  out["max_width"] = m.maxWidth;
  out["max_height"] = m.maxHeight;
  out["request_id"] = m.requestId;
  return out;
}

QByteArray packMessage(const Json& map) { return packMessagePack(map); }

namespace {

template <class Append>
QByteArray framed(Append&& append) {
  QByteArray frame(kDaemonFrameHeaderBytes, Qt::Uninitialized);
  append(frame);
  const auto n = static_cast<std::uint32_t>(frame.size() - kDaemonFrameHeaderBytes);
  frame[0] = static_cast<char>(kDaemonFrameVersion);
  frame[1] = static_cast<char>((n >> 24) & 0xFF);
  frame[2] = static_cast<char>((n >> 16) & 0xFF);
  frame[3] = static_cast<char>((n >> 8) & 0xFF);
  frame[4] = static_cast<char>(n & 0xFF);
  return frame;
}

}  // namespace

QByteArray packMessageFrame(const Json& map) {
  return framed([&](QByteArray& frame) { appendMessagePack(frame, map); });
}

QByteArray packMessageFrame(const Json& map, QByteArrayView data) {
  return framed([&](QByteArray& frame) { appendMessagePack(frame, map, "data", data); });
}

}  // namespace wendrake::daemon
