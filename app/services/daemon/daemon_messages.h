#pragma once
// Every message the client and a daemon exchange, as typed records. Outbound records
// become MessagePack maps through daemon_message_encoder.h (keys in protocol order,
// optional keys left out); inbound maps become records through
// daemon_message_decoder.h. Field defaults are the protocol's defaults for absent keys.

#include <optional>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/services/daemon/daemon_records.h"
#include "runtime/json/json.h"

namespace wendrake::daemon {

// ---- Outbound: session and keepalive ----
struct Auth {
  QString token;
};
// The route probe's handshake: also announces the build and the protocol versions.
struct AuthProbe {
  QString token;
  qint64 clientBuild = 0;
};
struct Ping {
  qint64 seq = 0;
  bool hot = false;
};
struct Detach {};
// Always "recording off".
struct Recording {};

// ---- Outbound: attach and screen synchronisation ----
struct Attach {
  QString session;
  qint64 window = 0;
  QString pane;
  qint64 attachGeneration = 0;
  QString clientId;
  qint64 resumeSeq = 0;
  QString clientStreamEpoch;
  QString clientContentHash;
  qint64 clientJournalEnd = 0;
  QString viewportId;
  bool hot = false;
  bool intent = false;
  ScrollbackMode scrollbackMode = ScrollbackMode::automatic;
  // Sent only together.
  std::optional<qint64> cols;
  std::optional<qint64> rows;
};
struct SwitchAttach : Attach {};
struct RenderAck {
  QString pane;
  QString viewportId;
  QString streamEpoch;
  qint64 seq = 0;
  QString contentHash;
  qint64 journalEnd = 0;
};
// The resize that asks no answer: never hot, always in place.
struct ColdResize {
  qint64 cols = 0;
  qint64 rows = 0;
  QString viewportId;
};
struct ResizeRequest {
  qint64 requestId = 0;
  QString pane;  // left out when empty
  qint64 cols = 0;
  qint64 rows = 0;
  QString viewportId;
  QString mode = QStringLiteral("in-place");
  bool force = false;                        // sent only when true
  std::optional<qint64> anchorRowsFromBottom;  // sent only above 0
  std::optional<QString> accent;             // sent only when set and not empty
};
struct ViewportScroll {
  QString pane;
  QString viewportId;
  qint64 rowsFromBottom = 0;  // clamped to 0..1000000
  qint64 seq = 0;
};
struct ViewportSliceRequest {
  qint64 requestId = 0;
  QString pane;
  qint64 rowsFromBottom = 0;
  qint64 paneHeight = 0;
};
struct ScrollbackRequest {
  qint64 requestId = 0;
  QString pane;
  qint64 maxLines = 0;
  std::optional<qint64> startLine;
  std::optional<qint64> endLine;
};
struct ViewportRelease {
  qint64 requestId = 0;
  std::optional<QString> pane;
  std::optional<QString> leaseId;
  QString reason;
};
struct SetLeaseTimeout {
  QString pane;
};

// ---- Outbound: input ----
struct Input {
  QByteArray data;  // sent as an array of byte values, not as binary
  qint64 clientSeq = 0;
  quint32 actorId = 0;
  QString deliveryId;           // left out when empty
  std::optional<QString> pane;  // left out when none or empty
  bool paste = false;           // sent only when true
};

// ---- Outbound: tree, tmux and resume ----
struct ListTree {
  qint64 requestId = 0;
};
struct TmuxCommand {
  qint64 requestId = 0;
  QString command;
};
struct ResumeList {
  qint64 requestId = 0;
};

// ---- Outbound: files ("request_id" goes after the other keys) ----
struct FileList {
  QString path;
  qint64 requestId = 0;
};
struct FileStat {
  QString path;
  qint64 requestId = 0;
};
// The most one FileRead asks for, whatever its caller wants: the answer carries the
// bytes in one frame, which must stay far below the frame cap, or a large file would
// close the link. A caller reads on from the offset it got to.
inline constexpr qint64 kMaxFileReadChunk = 4LL * 1024 * 1024;
struct FileRead {
  QString path;
  qint64 offset = 0;
  qint64 maxBytes = 0;  // sent as at most kMaxFileReadChunk
  qint64 requestId = 0;
};
struct FileWrite {
  QString path;
  qint64 offset = 0;
  QByteArray data;  // sent as binary
  qint64 requestId = 0;
};
struct FileMkdir {
  QString path;
  qint64 requestId = 0;
};
struct FileRename {
  QString from;
  QString to;
  qint64 requestId = 0;
};
struct FileDelete {
  QString path;
  qint64 requestId = 0;
};
struct FileRecent {
  QString path;
  qint64 maxFiles = 0;
  qint64 maxDepth = 0;
  bool includeHidden = true;
  bool includeGitignored = true;
  qint64 requestId = 0;
};
struct FilePreview {
  QString path;
  qint64 maxWidth = 0;
  qint64 maxHeight = 0;
  qint64 requestId = 0;
};

// ---- Inbound: session and control ----
struct AuthOk {
  QString host;
  QStringList capabilities;
  qint64 protocolVersion = 1;
  QString daemonVersion;
  qint64 daemonBuild = 0;
  bool operator==(const AuthOk&) const = default;
};
struct AuthFail {
  std::optional<QString> reason;
  bool operator==(const AuthFail&) const = default;
};
struct Pong {
  std::optional<qint64> seq;
  bool operator==(const Pong&) const = default;
};
struct Error {
  QString message;
  bool operator==(const Error&) const = default;
};

// ---- Inbound: screens and output ----
struct TerminalState {
  QString paneId;
  qint64 seq = 0;
  std::optional<QString> streamEpoch;
  qint64 journalEnd = 0;
  qint64 paneWidth = 80;
  qint64 paneHeight = 24;
  qint64 cursorX = 0;
  qint64 cursorY = 0;
  bool cursorVisible = true;
  bool alternateOn = false;
  bool bracketedPasteOn = false;
  bool mouseReportingOn = false;
  Json terminalLinks;  // as sent; null when absent
  QString scrollbackMode = QStringLiteral("auto");
  qint64 rowsFromBottom = 0;
  qint64 historySize = 0;
  qint64 sliceStartLine = 0;
  qint64 sliceEndLine = 0;
  QString contentHash;
  bool operator==(const TerminalState&) const = default;
};
struct TerminalCheckpoint {
  TerminalState state;
  QString content;
  bool operator==(const TerminalCheckpoint&) const = default;
};
struct RowDelta {
  qint64 y = 0;
  QString text;
  bool operator==(const RowDelta&) const = default;
};
struct TerminalPatch {
  TerminalState state;
  QString patchKind = QStringLiteral("rows");
  std::vector<RowDelta> rows;
  QString suffix;
  qint64 baseSeq = 0;
  QString baseHash;
  bool operator==(const TerminalPatch&) const = default;
};
struct Output {
  QString paneId;
  QString data;
  QString viewportId;
  qint64 paneWidth = 80;
  qint64 paneHeight = 24;
  qint64 cursorX = 0;
  qint64 cursorY = 0;
  bool cursorVisible = true;
  bool alternateOn = false;
  bool bracketedPasteOn = false;
  bool mouseReportingOn = false;
  // The data's UTF-8 size as it came on the wire, so usage need not measure the text
  // again; -1 for a record built in code.
  qint64 dataBytes = -1;
  bool operator==(const Output&) const = default;
};
struct TerminalJournal {
  QString paneId;
  QByteArray data;
  std::optional<qint64> journalSeq;
  std::optional<QString> streamEpoch;
  QString viewportId;
  bool operator==(const TerminalJournal&) const = default;
};
struct VtBytes {
  QString paneId;
  QByteArray data;
  QString viewportId;
  bool operator==(const VtBytes&) const = default;
};

// ---- Inbound: answers to requests (request id 0 when the daemon sent none) ----
struct Tree {
  qint64 requestId = 0;
  QString output;
  bool operator==(const Tree&) const = default;
};
struct CommandResult {
  qint64 requestId = 0;
  DaemonCommandResult result;
  bool operator==(const CommandResult&) const = default;
};
struct ResumeListResult {
  qint64 requestId = 0;
  std::vector<Json> candidates;  // the map items, as sent
  bool operator==(const ResumeListResult&) const = default;
};
struct SwitchAttachResult {
  bool ok = false;
  QString pane;
  QString error;
  bool operator==(const SwitchAttachResult&) const = default;
};
struct ScrollbackChunk {
  qint64 requestId = 0;
  DaemonScrollbackChunk chunk;
  bool operator==(const ScrollbackChunk&) const = default;
};
struct ViewportSlice {
  qint64 requestId = 0;
  DaemonViewportSlice slice;
  bool operator==(const ViewportSlice&) const = default;
};
struct ResizeAck {
  std::optional<qint64> requestId;
  DaemonViewportResizeResult result;
  bool operator==(const ResizeAck&) const = default;
};
struct ViewportReleaseAck {
  qint64 requestId = 0;
  bool ok = false;
  bool operator==(const ViewportReleaseAck&) const = default;
};
struct LeaseState {
  QString paneId;
  std::optional<QString> status;
  QString reason;
  QString leaseId;
  QString viewportId;
  qint64 timeoutMs = 0;
  qint64 remainingMs = 0;
  QString ownerAccountId;
  QString ownerDeviceId;
  QString ownerUsername;
  bool operator==(const LeaseState&) const = default;
};
struct InputAck {
  DaemonInputAck ack;
  bool operator==(const InputAck&) const = default;
};
struct InputObserved {
  DaemonInputObservation observation;
  bool operator==(const InputObserved&) const = default;
};

// ---- Inbound: file answers ----
struct FileListResult {
  qint64 requestId = 0;
  DaemonFileListResult result;
  bool operator==(const FileListResult&) const = default;
};
struct FileStatResult {
  qint64 requestId = 0;
  DaemonFileStatResult result;
  bool operator==(const FileStatResult&) const = default;
};
struct FileReadResult {
  qint64 requestId = 0;
  DaemonFileReadResult result;
  bool operator==(const FileReadResult&) const = default;
};
struct FileWriteResult {
  qint64 requestId = 0;
  DaemonFileWriteResult result;
  bool operator==(const FileWriteResult&) const = default;
};
struct FileMkdirResult {
  qint64 requestId = 0;
  std::optional<QString> path;
  Json raw;  // the whole answer
  bool operator==(const FileMkdirResult&) const = default;
};
struct FileRenameResult {
  qint64 requestId = 0;
  std::optional<QString> to;
  Json raw;
  bool operator==(const FileRenameResult&) const = default;
};
struct FileDeleteResult {
  qint64 requestId = 0;
  bool deleted = false;
  Json raw;
  bool operator==(const FileDeleteResult&) const = default;
};
struct FileRecentResult {
  qint64 requestId = 0;
  std::vector<DaemonFileEntry> entries;
  Json raw;
  bool operator==(const FileRecentResult&) const = default;
};
struct FilePreviewResult {
  qint64 requestId = 0;
  DaemonFilePreviewResult result;
  bool operator==(const FilePreviewResult&) const = default;
};
struct SessionCreated {
  qint64 requestId = 0;
  DaemonSessionCreated result;
  bool operator==(const SessionCreated&) const = default;
};
struct FileError {
  qint64 requestId = 0;
  QString op = QStringLiteral("file");
  QString message = QStringLiteral("unknown error");
  // "file-" + op + " failed: " + message.
  QString text() const { return QStringLiteral("file-") + op + QStringLiteral(" failed: ") + message; }
  bool operator==(const FileError&) const = default;
};

// One decoded inbound map; monostate for a map without a type, or of a type the
// client does not know.
using InboundMessage =
    std::variant<std::monostate, AuthOk, AuthFail, Pong, Error, TerminalCheckpoint, TerminalPatch, Output,
                 TerminalJournal, VtBytes, Tree, CommandResult, ResumeListResult, SwitchAttachResult, ScrollbackChunk,
                 ViewportSlice, ResizeAck, ViewportReleaseAck, LeaseState, InputAck, InputObserved, FileListResult,
                 FileStatResult, FileReadResult, FileWriteResult, FileMkdirResult, FileRenameResult, FileDeleteResult,
                 FileRecentResult, FilePreviewResult, FileError, SessionCreated>;

}  // namespace wendrake::daemon
