// Every protocol message through the client's codec and back through the test
// daemon's independent one: outbound maps keep the protocol's key order and leave
// optional keys out; inbound maps decode with the protocol's defaults and type rules.
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "tests/support/test_support.h"
#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_decoder.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "tests/peers/test_daemon.h"

namespace wendrake {
namespace {

namespace d = daemon;

// Makes a value that packs as MessagePack binary. A Json list of the same numbers would pack as an
// array, and the protocol uses both forms.
Json bin(std::initializer_list<std::uint8_t> values) { return Json::binary(std::vector<std::uint8_t>(values)); }

// What the daemon side reads from the client's frame of this map.
Json overTheWire(const Json& map) {
  // The daemon's own reader takes the frame apart, so a mistake in the client's framing or packing
  // is not hidden by the same mistake in reading. A failed read returns a null Json, which then
  // also fails the comparison at the caller.
  QString why;
  std::optional<Json> read = peers::TestDaemon::unframe(encodeFrame(d::packMessage(map)), &why);
  EXPECT_TRUE(read.has_value()) << why.toStdString();
  return read.value_or(Json());
}

// What the client decodes from the daemon side's frame of this map.
Result<d::DecodedFrame, d::DecodeError> fromTheWire(const Json& map) {
  // The test daemon writes a whole frame, while the decoder takes only the payload, so the header
  // is cut off first.
  return d::decodeInbound(peers::TestDaemon::frame(map).mid(kDaemonFrameHeaderBytes));
}

// Appends the fields of the tail in their order. A key that the head already has keeps its place
// and takes the new value, so the result does not depend on where the maps were split.
Json with(Json head, const Json& tail) {
  for (const auto& [k, v] : tail.items()) head[k] = v;
  return head;
}

// Each number becomes one byte. Values above 127 wrap into a negative char where char is signed,
// but the bit pattern is the one written in the list.
QByteArray raw(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

TEST(DaemonMessageCodecTest, OutboundMessagesKeepTheProtocolKeyOrder) {
  d::Attach attach{.session = "main",
                   .window = 2,
                   .pane = "%3",
                   .attachGeneration = 7,
                   .clientId = "client-1",
                   .resumeSeq = 0,
                   .clientStreamEpoch = "",
                   .clientContentHash = "",
                   .clientJournalEnd = 0,
                   .viewportId = "vp",
                   .hot = true,
                   .intent = true,
                   .scrollbackMode = ScrollbackMode::virtualized,
                   .cols = 120,
                   .rows = 40};
  // Starts as a copy of the attach with all its fields and then loses its size, so the two cases
  // differ in their type and in the cols and rows keys alone.
  d::SwitchAttach switchAttach{attach};
  switchAttach.cols.reset();
  switchAttach.rows.reset();
  // These are the keys both messages share, in protocol order. The expected maps put the type in
  // front and, for the attach with a size, cols and rows at the end.
  const Json attachKeys{{"session", "main"},        {"window", 2},          {"pane", "%3"},
                        {"attach_generation", 7},   {"client_id", "client-1"}, {"resume_seq", 0},
                        {"client_stream_epoch", ""}, {"client_content_hash", ""}, {"client_journal_end", 0},
                        {"viewport_id", "vp"},      {"hot", true},          {"intent", true},
                        {"scrollback_mode", "virtualized"}};

  // Each case pairs the encoder's map with one written out by hand. A key missing on either side,
  // or two keys swapped, makes the case fail.
  struct Case {
    const char* name;
    // The map as the client's encoder makes it, before packing; the loop sends it through the
    // frame and back.
    Json encoded;
    Json expected;
  };
  // Several encoders add or change values. A scroll of 2,000,000 rows is held at 1,000,000, and a
  // read of 200 MB is asked for as 4 MB. The lease timeout, the limit of the resume list and
  // create_dirs are filled in without being passed. Empty text and an anchor of 0 count as absent
  // and drop their key, but a recording without an id still sends null. Typed input goes as an
  // array of numbers, file data as binary.
  const std::vector<Case> cases = {
      {"Auth", d::encode(d::Auth{"tok"}), Json{{"type", "Auth"}, {"token", "tok"}}},
      {"Auth probe", d::encode(d::AuthProbe{"tok", 0}),
       Json{{"type", "Auth"}, {"token", "tok"}, {"client_build", 0}, {"supported_versions", {1}}, {"preferred_version", 1}}},
      {"Ping", d::encode(d::Ping{300, true}), Json{{"type", "Ping"}, {"seq", 300}, {"hot", true}}},
      {"Detach", d::encode(d::Detach{}), Json{{"type", "Detach"}}},
      {"Recording", d::encode(d::Recording{}), Json{{"type", "Recording"}, {"recording_id", nullptr}, {"enabled", false}}},
      {"Attach with size", d::encode(attach),
       with(with(Json{{"type", "Attach"}}, attachKeys), Json{{"cols", 120}, {"rows", 40}})},
      {"SwitchAttach without size", d::encode(switchAttach), with(Json{{"type", "SwitchAttach"}}, attachKeys)},
      {"RenderAck", d::encode(d::RenderAck{"%3", "vp", "", 9, "h", 0}),
       Json{{"type", "RenderAck"}, {"pane", "%3"}, {"viewport_id", "vp"}, {"stream_epoch", ""}, {"seq", 9},
            {"content_hash", "h"}, {"journal_end", 0}}},
      {"cold Resize", d::encode(d::ColdResize{80, 24, "vp"}),
       Json{{"type", "Resize"}, {"cols", 80}, {"rows", 24}, {"viewport_id", "vp"}, {"hot", false}, {"mode", "in-place"}}},
      {"Resize with every optional key",
       d::encode(d::ResizeRequest{.requestId = 4, .pane = "%1", .cols = 100, .rows = 30, .viewportId = "vp",
                                  .mode = "projection-lease", .force = true, .anchorRowsFromBottom = 5,
                                  .accent = "00c0d1"}),
       Json{{"type", "Resize"}, {"request_id", 4}, {"pane", "%1"}, {"cols", 100}, {"rows", 30}, {"viewport_id", "vp"},
            {"hot", true}, {"mode", "projection-lease"}, {"force", true}, {"anchor_rows_from_bottom", 5},
            {"accent", "00c0d1"}}},
      {"Resize leaving optional keys out",
       d::encode(d::ResizeRequest{.requestId = 5, .cols = 100, .rows = 30, .viewportId = "vp",
                                  .anchorRowsFromBottom = 0, .accent = ""}),
       Json{{"type", "Resize"}, {"request_id", 5}, {"cols", 100}, {"rows", 30}, {"viewport_id", "vp"}, {"hot", true},
            {"mode", "in-place"}}},
      {"ViewportScroll clamps", d::encode(d::ViewportScroll{"%1", "vp", 2'000'000, 3}),
       Json{{"type", "ViewportScroll"}, {"pane", "%1"}, {"viewport_id", "vp"}, {"rows_from_bottom", 1000000}, {"seq", 3}}},
      {"ViewportSlice", d::encode(d::ViewportSliceRequest{2, "%1", 40, 24}),
       Json{{"type", "ViewportSlice"}, {"request_id", 2}, {"pane", "%1"}, {"rows_from_bottom", 40}, {"pane_height", 24}}},
      {"Scrollback with a range", d::encode(d::ScrollbackRequest{1, "%1", 500, 10, 20}),
       Json{{"type", "Scrollback"}, {"request_id", 1}, {"pane", "%1"}, {"max_lines", 500}, {"start_line", 10},
            {"end_line", 20}}},
      {"Scrollback without a range", d::encode(d::ScrollbackRequest{1, "%1", 500, std::nullopt, std::nullopt}),
       Json{{"type", "Scrollback"}, {"request_id", 1}, {"pane", "%1"}, {"max_lines", 500}}},
      {"ViewportRelease", d::encode(d::ViewportRelease{3, "%2", "lease-1", "tile-closed"}),
       Json{{"type", "ViewportRelease"}, {"request_id", 3}, {"pane", "%2"}, {"lease_id", "lease-1"},
            {"reason", "tile-closed"}}},
      {"ViewportRelease without pane and lease", d::encode(d::ViewportRelease{3, std::nullopt, std::nullopt, "r"}),
       Json{{"type", "ViewportRelease"}, {"request_id", 3}, {"reason", "r"}}},
      {"SetLeaseTimeout", d::encode(d::SetLeaseTimeout{"%2"}),
       Json{{"type", "SetLeaseTimeout"}, {"pane", "%2"}, {"timeout_ms", 30000}}},
      {"Input, UTF-8 bytes as an array", d::encode(d::Input{.data = QString("é").toUtf8(), .clientSeq = 1, .actorId = 7}),
       Json{{"type", "Input"}, {"data", {195, 169}}, {"client_seq", 1}, {"actor_id", 7}}},
      {"Input with every optional key",
       d::encode(d::Input{.data = "a", .clientSeq = 2, .actorId = 7, .deliveryId = "op:n-1", .pane = "%4", .paste = true}),
       Json{{"type", "Input"}, {"data", {97}}, {"client_seq", 2}, {"actor_id", 7}, {"delivery_id", "op:n-1"},
            {"pane", "%4"}, {"paste", true}}},
      {"Input with an empty pane", d::encode(d::Input{.data = "", .clientSeq = 3, .actorId = 0, .pane = ""}),
       Json{{"type", "Input"}, {"data", Json::array()}, {"client_seq", 3}, {"actor_id", 0}}},
      {"ListTree", d::encode(d::ListTree{1}), Json{{"type", "ListTree"}, {"request_id", 1}}},
      {"TmuxCommand", d::encode(d::TmuxCommand{2, "list-sessions"}),
       Json{{"type", "TmuxCommand"}, {"request_id", 2}, {"command", "list-sessions"}}},
      {"ResumeList", d::encode(d::ResumeList{1}), Json{{"type", "ResumeList"}, {"request_id", 1}, {"limit", 50}}},
      {"FileList", d::encode(d::FileList{"/tmp", 1}), Json{{"type", "FileList"}, {"path", "/tmp"}, {"request_id", 1}}},
      {"FileStat", d::encode(d::FileStat{"/a", 2}), Json{{"type", "FileStat"}, {"path", "/a"}, {"request_id", 2}}},
      {"FileRead", d::encode(d::FileRead{"/a", 10, 4096, 3}),
       Json{{"type", "FileRead"}, {"path", "/a"}, {"offset", 10}, {"max_bytes", 4096}, {"request_id", 3}}},
      // A whole large file in one answer would pass the frame cap and close the link.
      {"FileRead of more than one chunk", d::encode(d::FileRead{"/big", 0, 200LL * 1024 * 1024, 3}),
       Json{{"type", "FileRead"}, {"path", "/big"}, {"offset", 0}, {"max_bytes", 4 * 1024 * 1024}, {"request_id", 3}}},
      {"FileWrite, data as binary", d::encode(d::FileWrite{"/a", 0, QByteArray("\x01\x02", 2), 4}),
       Json{{"type", "FileWrite"}, {"path", "/a"}, {"offset", 0}, {"data", bin({1, 2})}, {"create_dirs", true},
            {"request_id", 4}}},
      {"FileMkdir", d::encode(d::FileMkdir{"/d", 5}), Json{{"type", "FileMkdir"}, {"path", "/d"}, {"request_id", 5}}},
      {"FileRename", d::encode(d::FileRename{"/a", "/b", 6}),
       Json{{"type", "FileRename"}, {"from", "/a"}, {"to", "/b"}, {"request_id", 6}}},
      {"FileDelete", d::encode(d::FileDelete{"/a", 7}), Json{{"type", "FileDelete"}, {"path", "/a"}, {"request_id", 7}}},
      {"FileRecent", d::encode(d::FileRecent{"/p", 100, 3, true, false, 8}),
       Json{{"type", "FileRecent"}, {"path", "/p"}, {"max_files", 100}, {"max_depth", 3}, {"include_hidden", true},
            {"include_gitignored", false}, {"request_id", 8}}},
      {"FilePreview", d::encode(d::FilePreview{"/i.png", 320, 200, 9}),
       Json{{"type", "FilePreview"}, {"path", "/i.png"}, {"max_width", 320}, {"max_height", 200}, {"request_id", 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dumps compare the key order too.
    EXPECT_EQ(overTheWire(c.encoded).dump(), c.expected.dump());
  }
}

TEST(DaemonMessageCodecTest, ValuesTakeTheirSmallestForm) {
  struct Case {
    const char* name;
    Json value;
    QByteArray expected;
  };
  // Each value sits in the smallest form that holds it. 200 is past the 127 of a positive fixint
  // and becomes CC C8; 300 is 0x012C and needs two bytes; 70000 is 0x00011170 and needs four.
  // Negative numbers go through FB for -5, D0 9C for -100 and D1 FC 18 for -1000. The map must
  // keep "b" before "a".
  const std::vector<Case> cases = {
      {"positive fixint", 5, raw({0x05})},
      {"uint8", 200, raw({0xCC, 0xC8})},
      {"uint16", 300, raw({0xCD, 0x01, 0x2C})},
      {"uint32", 70000, raw({0xCE, 0x00, 0x01, 0x11, 0x70})},
      {"negative fixint", -5, raw({0xFB})},
      {"int8", -100, raw({0xD0, 0x9C})},
      {"int16", -1000, raw({0xD1, 0xFC, 0x18})},
      {"real as float64", 1.5, raw({0xCB, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
      {"nil", nullptr, raw({0xC0})},
      {"fixstr", "ab", raw({0xA2, 'a', 'b'})},
      {"bin8", bin({9}), raw({0xC4, 0x01, 0x09})},
      {"fixarray", Json::array({1, 2}), raw({0x92, 0x01, 0x02})},
      {"fixmap in order", Json{{"b", 1}, {"a", 2}}, raw({0x82, 0xA1, 'b', 0x01, 0xA1, 'a', 0x02})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The hex text is compared so that a failure prints readable bytes.
    EXPECT_EQ(d::packMessage(c.value).toHex(' '), c.expected.toHex(' '));
  }
  // A fixstr ends at 31 bytes, so 40 letters need the str8 header: D9 and then the length 0x28,
  // which is 40.
  EXPECT_EQ(d::packMessage(Json(std::string(40, 'x'))).left(2).toHex(' '), "d9 28");
}

TEST(DaemonMessageCodecTest, InboundMessagesDecodeWithTheirDefaults) {
  // This record and the map below spell out the same state field by field. A field added to the
  // state needs a line in both, or its decoding goes untested.
  d::TerminalState fullState{.paneId = "%3", .seq = 12, .streamEpoch = "ep", .journalEnd = 99, .paneWidth = 100,
                             .paneHeight = 30, .cursorX = 4, .cursorY = 5, .cursorVisible = false,
                             .alternateOn = true, .bracketedPasteOn = true, .mouseReportingOn = true,
                             .terminalLinks = Json::array({Json{{"url", "https://x"}}}),
                             .scrollbackMode = "virtualized", .rowsFromBottom = 3, .historySize = 1000,
                             .sliceStartLine = 10, .sliceEndLine = 40, .contentHash = "hh"};
  const Json fullStateMap{{"pane_id", "%3"},        {"seq", 12},
                          {"stream_epoch", "ep"},   {"journal_end", 99},
                          {"pane_width", 100},      {"pane_height", 30},
                          {"cursor_x", 4},          {"cursor_y", 5},
                          {"cursor_visible", false}, {"alternate_on", true},
                          {"bracketed_paste_on", true}, {"mouse_reporting_on", true},
                          {"terminal_links", Json::array({Json{{"url", "https://x"}}})},
                          {"scrollback_mode", "virtualized"}, {"rows_from_bottom", 3},
                          {"history_size", 1000},   {"slice_start_line", 10},
                          {"slice_end_line", 40},   {"content_hash", "hh"}};
  // Puts the type first and copies the given fields behind it. The answers to mkdir, rename,
  // delete and recent keep their raw map, so their cases call it a second time to build the map
  // they expect.
  const auto typed = [](const char* type, Json fields) {
    Json out{{"type", type}};
    for (const auto& [k, v] : fields.items()) out[k] = v;
    return out;
  };
  const Json entry{{"name", "a.txt"}, {"path", "/a.txt"}, {"size", 3}, {"modified_ms", 1700000000000LL}, {"is_dir", false}};
  // The entry above as a record. The whole modified_ms value must survive, which takes more than
  // 32 bits.
  const DaemonFileEntry decodedEntry{"a.txt", "/a.txt", 3, 1700000000000LL, false};
  // A modification time of 0 reads as no time at all, so this entry must come out equal to a
  // default one.
  const Json bareEntry{{"modified_ms", 0}};

  // One message in each direction of thought: the map a daemon would send, and the record the
  // client must make of it.
  struct Case {
    const char* name;
    Json map;
    // Compared as a whole record, so a field that a case leaves unnamed must come out with its
    // default. The value std::monostate stands for a message the client has no record for.
    d::InboundMessage expected;
  };
  // Loose numbers are cut toward zero: 80.7 becomes 80 and -2.9 becomes -2. Byte lists take each
  // number modulo 256 after the cut, so 65, 322 and 67.9 give "ABC". List items of the wrong kind,
  // such as the 5 among the capabilities or "junk" among the candidates, are passed over, and a
  // value that is no list reads as an empty one. A file read without eof counts as finished, while
  // a delete without "deleted" counts as not done.
  const std::vector<Case> cases = {
      {"AuthOk in full",
       typed("AuthOk", {{"host", "box"}, {"capabilities", {"viewport-scroll-sync", 5, "file-image-preview-cache"}},
                        {"protocol_version", 2}, {"daemon_version", "1.2.3"}, {"daemon_build", 77}}),
       d::AuthOk{"box", {"viewport-scroll-sync", "file-image-preview-cache"}, 2, "1.2.3", 77}},
      {"AuthOk bare", typed("AuthOk", Json::object()), d::AuthOk{}},
      {"AuthOk with a capabilities value that is no list", typed("AuthOk", {{"capabilities", "x"}}), d::AuthOk{}},
      {"AuthFail with reason", typed("AuthFail", {{"reason", "expired"}}), d::AuthFail{"expired"}},
      {"AuthFail bare", typed("AuthFail", Json::object()), d::AuthFail{}},
      {"Pong", typed("Pong", {{"seq", 4}}), d::Pong{4}},
      {"Pong without seq", typed("Pong", Json::object()), d::Pong{}},
      {"Error", typed("Error", {{"message", "tmux command failed: x"}}), d::Error{"tmux command failed: x"}},
      {"TerminalCheckpoint in full", typed("TerminalCheckpoint", with(fullStateMap, {{"content", "a\nb"}})),
       d::TerminalCheckpoint{fullState, "a\nb"}},
      {"TerminalCheckpoint bare", typed("TerminalCheckpoint", Json::object()), d::TerminalCheckpoint{}},
      {"TerminalCheckpoint truncates a loose real", typed("TerminalCheckpoint", {{"pane_width", 80.7}, {"seq", -2.9}}),
       d::TerminalCheckpoint{d::TerminalState{.seq = -2, .paneWidth = 80}, ""}},
      {"TerminalPatch rows",
       typed("TerminalPatch", {{"patch_kind", "rows"}, {"rows", {Json{{"y", 1}, {"text", "x"}}, 7, Json{{"text", "z"}}}},
                               {"base_seq", 11}, {"base_hash", "bh"}, {"seq", 12}}),
       d::TerminalPatch{.state = {.seq = 12}, .patchKind = "rows", .rows = {{1, "x"}, {0, "z"}}, .baseSeq = 11,
                        .baseHash = "bh"}},
      {"TerminalPatch bare", typed("TerminalPatch", Json::object()), d::TerminalPatch{}},
      {"TerminalPatch append", typed("TerminalPatch", {{"patch_kind", "append"}, {"suffix", "tail"}}),
       d::TerminalPatch{.patchKind = "append", .suffix = "tail"}},
      {"Output", typed("Output", {{"pane_id", "%1"}, {"data", "screen"}, {"viewport_id", "v"}, {"pane_width", 90},
                                  {"pane_height", 20}, {"cursor_x", 1}, {"cursor_y", 2}, {"cursor_visible", false},
                                  {"alternate_on", true}, {"bracketed_paste_on", true}, {"mouse_reporting_on", true}}),
       d::Output{"%1", "screen", "v", 90, 20, 1, 2, false, true, true, true, 6}},
      {"Output bare", typed("Output", Json::object()), d::Output{.dataBytes = 0}},
      {"TerminalJournal, data as an array of numbers",
       typed("TerminalJournal", {{"pane_id", "%1"}, {"data", {65, 256 + 66, 67.9}}, {"journal_seq", 5},
                                 {"stream_epoch", "e"}, {"viewport_id", "v"}}),
       d::TerminalJournal{"%1", "ABC", 5, "e", "v"}},
      {"TerminalJournal, data of another kind", typed("TerminalJournal", {{"data", "text"}}), d::TerminalJournal{}},
      {"VtBytes, data as binary", typed("VtBytes", {{"pane_id", "%1"}, {"data", bin({1, 2})}}),
       d::VtBytes{"%1", QByteArray("\x01\x02", 2), ""}},
      {"Tree", typed("Tree", {{"request_id", 3}, {"output", "tree"}}), d::Tree{3, "tree"}},
      {"Tree without request id", typed("Tree", Json::object()), d::Tree{0, ""}},
      {"CommandResult", typed("CommandResult", {{"request_id", 2}, {"ok", true}, {"output", "o"}, {"error", "e"}}),
       d::CommandResult{2, {true, "o", "e"}}},
      {"CommandResult bare", typed("CommandResult", Json::object()), d::CommandResult{}},
      {"ResumeListResult skips items that are no maps",
       typed("ResumeListResult", {{"request_id", 1}, {"candidates", {Json{{"id", "c1"}}, "junk", Json{{"id", "c2"}}}}}),
       d::ResumeListResult{1, {Json{{"id", "c1"}}, Json{{"id", "c2"}}}}},
      {"ResumeListResult bare", typed("ResumeListResult", Json::object()), d::ResumeListResult{}},
      {"SwitchAttachResult", typed("SwitchAttachResult", {{"ok", true}, {"pane", "%2"}}), d::SwitchAttachResult{true, "%2", ""}},
      {"ScrollbackChunk",
       typed("ScrollbackChunk", {{"request_id", 4}, {"pane_id", "%1"}, {"history_size", 300}, {"start_line", 10},
                                 {"end_line", 20}, {"content", "l1\nl2"}, {"content_hash", "x"}, {"terminal_links", Json::array()}}),
       d::ScrollbackChunk{4, {"%1", 300, 10, 20, "l1\nl2"}}},
      {"ViewportSlice",
       typed("ViewportSlice", {{"request_id", 5}, {"pane_id", "%1"}, {"pane_width", 80}, {"rows_from_bottom", 7},
                               {"content", "c"}, {"terminal_links", Json::array()}}),
       d::ViewportSlice{5, {.paneId = "%1", .paneWidth = 80, .rowsFromBottom = 7, .content = "c",
                            .terminalLinks = Json::array()}}},
      {"ResizeAck refused",
       typed("ResizeAck", {{"request_id", 6}, {"applied", false}, {"reason", "leased-by-other"}, {"lease_id", "L"},
                           {"owner_account_id", "acc"}, {"owner_device_id", "dev"}, {"owner_username", "ann"},
                           {"actual_cols", 100}, {"actual_rows", 30}, {"expires_at", 1700000000}, {"anchor_rows_from_bottom", 2}}),
       d::ResizeAck{6, {false, 100, 30, "leased-by-other", "L", 1700000000, "acc", "dev", "ann", 2}}},
      {"ResizeAck without request id", typed("ResizeAck", {{"applied", true}}), d::ResizeAck{std::nullopt, {.applied = true}}},
      {"ViewportReleaseAck", typed("ViewportReleaseAck", {{"request_id", 2}, {"ok", true}}), d::ViewportReleaseAck{2, true}},
      {"LeaseState",
       typed("LeaseState", {{"pane_id", "%1"}, {"status", "leasing"}, {"reason", "r"}, {"lease_id", "L"},
                            {"viewport_id", "v"}, {"timeout_ms", 30000}, {"remaining_ms", 29000},
                            {"owner_account_id", "a"}, {"owner_device_id", "d"}, {"owner_username", "u"}}),
       d::LeaseState{"%1", "leasing", "r", "L", "v", 30000, 29000, "a", "d", "u"}},
      {"LeaseState without status", typed("LeaseState", Json::object()), d::LeaseState{}},
      {"InputAck", typed("InputAck", {{"client_seq", 3}, {"delivery_id", "op:1"}, {"kind", "written"}}),
       d::InputAck{{3, "op:1", DaemonAckKind::written}}},
      {"InputAck of an unknown kind", typed("InputAck", {{"client_seq", 3}, {"kind", "ok"}}),
       d::InputAck{{3, "", DaemonAckKind::unknown}}},
      {"InputObserved", typed("InputObserved", {{"client_seq", 3}, {"status", "uncertain"}, {"pane_id", "%1"}, {"observed_seq", 8}}),
       d::InputObserved{{3, "", "%1", 8, DaemonInputObservedStatus::uncertain}}},
      {"FileListResult", typed("FileListResult", {{"request_id", 1}, {"path", "/"}, {"home", "/home/u"},
                                                  {"entries", {entry, "junk", bareEntry}}}),
       d::FileListResult{1, {"/", "/home/u", {decodedEntry, DaemonFileEntry{}}}}},
      {"FileListResult with entries that are no list", typed("FileListResult", {{"entries", 5}}), d::FileListResult{}},
      {"FileStatResult", typed("FileStatResult", {{"request_id", 2}, {"path", "/a"}, {"size", 10}, {"modified_ms", 0},
                                                  {"is_dir", true}, {"exists", true}}),
       d::FileStatResult{2, {"/a", 10, std::nullopt, true, true}}},
      {"FileReadResult without eof", typed("FileReadResult", {{"request_id", 3}, {"data", {1, 2}}, {"size", 2}, {"path", "/a"}, {"offset", 0}}),
       d::FileReadResult{3, {QByteArray("\x01\x02", 2), true, 2}}},
      {"FileWriteResult", typed("FileWriteResult", {{"request_id", 4}, {"path", "/a"}, {"bytes_written", 9}, {"offset", 0}}),
       d::FileWriteResult{4, {"/a", 9}}},
      {"FileMkdirResult without path", typed("FileMkdirResult", {{"request_id", 5}}),
       d::FileMkdirResult{5, std::nullopt, typed("FileMkdirResult", {{"request_id", 5}})}},
      {"FileRenameResult", typed("FileRenameResult", {{"request_id", 6}, {"to", "/b"}}),
       d::FileRenameResult{6, "/b", typed("FileRenameResult", {{"request_id", 6}, {"to", "/b"}})}},
      {"FileDeleteResult without deleted", typed("FileDeleteResult", {{"request_id", 7}}),
       d::FileDeleteResult{7, false, typed("FileDeleteResult", {{"request_id", 7}})}},
      {"FileRecentResult", typed("FileRecentResult", {{"request_id", 8}, {"entries", {entry}}}),
       d::FileRecentResult{8, {decodedEntry}, typed("FileRecentResult", {{"request_id", 8}, {"entries", {entry}}})}},
      {"FilePreviewResult", typed("FilePreviewResult", {{"request_id", 9}, {"original_size", 5000}, {"data", bin({7})},
                                                        {"mime", "image/png"}, {"width", 10}, {"cache_hit", true}}),
       d::FilePreviewResult{9, {5000, QByteArray("\x07", 1)}}},
      {"FileError bare", typed("FileError", {{"request_id", 10}}), d::FileError{10, "file", "unknown error"}},
      {"SessionCreated keeps nothing", typed("SessionCreated", {{"ok", true}}), d::SessionCreated{}},
      {"a type the client does not know", typed("SomethingNew", {{"ok", true}}), std::monostate{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = fromTheWire(c.map);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    // The type is reported even when the client does not know it, so a caller can still name it
    // although the message itself is empty.
    EXPECT_EQ(decoded.value().type, QString::fromStdString(c.map["type"].get<std::string>()));
    // The comparison covers the kind of message as well as its fields: a right value in the wrong
    // alternative fails.
    EXPECT_TRUE(decoded.value().message == c.expected);
  }
  // The text joins "file-", the operation and the message. The default operation is itself "file",
  // which gives the doubled word.
  EXPECT_EQ(d::FileError{}.text(), "file-file failed: unknown error");
}

// One wrong value rejects the frame as a whole; the fields that could be read are not handed on.
TEST(DaemonMessageCodecTest, AValueOfTheWrongTypeMakesTheWholeFrameUndecodable) {
  struct Case {
    const char* name;
    Json map;
  };
  // How strict a number is depends on the message: an "Output" refuses a width of 80.0, while a
  // checkpoint would cut 80.7 to 80. Text is no number in either. Keys that the record does not
  // keep are checked as well, as with the mime type of a preview, and so are fields inside the
  // entries of a list.
  const std::vector<Case> cases = {
      {"a strict integer sent as a real", Json{{"type", "Output"}, {"pane_width", 80.0}}},
      {"AuthOk protocol version as a real", Json{{"type", "AuthOk"}, {"protocol_version", 1.0}}},
      {"InputAck client_seq as text", Json{{"type", "InputAck"}, {"client_seq", "3"}}},
      {"a boolean sent as a number", Json{{"type", "TerminalCheckpoint"}, {"cursor_visible", 1}}},
      {"a string sent as a number", Json{{"type", "Tree"}, {"output", 5}}},
      {"an integer sent as text", Json{{"type", "TerminalCheckpoint"}, {"seq", "12"}}},
      {"a byte list with text in it", Json{{"type", "FileReadResult"}, {"data", {1, "x"}}}},
      {"an unused preview key of the wrong type", Json{{"type", "FilePreviewResult"}, {"mime", 5}}},
      {"a file entry with a wrong field", Json{{"type", "FileListResult"}, {"entries", {Json{{"is_dir", "yes"}}}}}},
      {"a type that is a number", Json{{"type", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fromTheWire(c.map).ok());
  }
}

// Valid MessagePack that carries no type is not an error. It decodes to a frame without type and
// message, so the caller can tell it from bytes that cannot be read at all.
TEST(DaemonMessageCodecTest, PayloadsThatAreNoTypedMapReadAsUntyped) {
  struct Case {
    const char* name;
    QByteArray payload;
    bool decodable;
  };
  // The cases that fail are broken as bytes. The empty map followed by 01 has something left over,
  // and the last case claims 4,294,967,295 items with nothing behind its header, so the count must
  // be refused before space is set aside for it.
  const std::vector<Case> cases = {
      {"an array", raw({0x91, 0x01}), true},
      {"a string", raw({0xA1, 'x'}), true},
      {"a map without type", raw({0x81, 0xA1, 'a', 0x01}), true},
      {"a map whose type is nil", raw({0x81, 0xA4, 't', 'y', 'p', 'e', 0xC0}), true},
      {"an empty payload", QByteArray(), false},
      {"truncated MessagePack", raw({0x82, 0xA4, 't', 'y'}), false},
      {"bytes after the map", raw({0x80, 0x01}), false},
      {"an array claiming four billion items", raw({0xDD, 0xFF, 0xFF, 0xFF, 0xFF}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = d::decodeInbound(c.payload);
    // The check has to stop the test here, because a refused payload has no value for the lines
    // below to look at.
    ASSERT_EQ(decoded.ok(), c.decodable);
    if (c.decodable) {
      EXPECT_FALSE(decoded.value().type.has_value());
      EXPECT_TRUE(std::holds_alternative<std::monostate>(decoded.value().message));
    }
  }
}

TEST(DaemonMessageCodecTest, IntegerKeysAreMatchedByTheirDecimalForm) {
  // {"type": "ResumeListResult", 1: "one", "request_id": 4, "candidates": [{1: "one", -2: "two", "id": "c"}]}
  const QByteArray payload = raw({0x84, 0xA4, 't', 'y', 'p', 'e', 0xB0, 'R', 'e', 's', 'u', 'm', 'e', 'L', 'i', 's', 't',
                                  'R', 'e', 's', 'u', 'l', 't', 0x01, 0xA3, 'o', 'n', 'e', 0xAA, 'r', 'e', 'q', 'u', 'e',
                                  's', 't', '_', 'i', 'd', 0x04, 0xAA, 'c', 'a', 'n', 'd', 'i', 'd', 'a', 't', 'e', 's',
                                  0x91, 0x83, 0x01, 0xA3, 'o', 'n', 'e', 0xFE, 0xA3, 't', 'w', 'o', 0xA2, 'i', 'd',
                                  0xA1, 'c'});
  auto decoded = d::decodeInbound(payload);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
  const auto* resume = std::get_if<d::ResumeListResult>(&decoded.value().message);
  ASSERT_NE(resume, nullptr);
  // The integer key 1 between the type and the request id is passed over, and the fields after it
  // must still be found.
  EXPECT_EQ(resume->requestId, 4);
  ASSERT_EQ(resume->candidates.size(), 1u);
  // Integer keys become text in the candidate, "1" and "-2", and keep their places ahead of "id".
  EXPECT_EQ(resume->candidates[0].dump(), R"({"1":"one","-2":"two","id":"c"})");
}

// The header of a map of `entries` entries, in its widest form.
QByteArray map32(std::uint32_t entries) {
  // The count follows the DF byte with its highest byte first: 80,003 is 0x00013883 and gives 00
  // 01 38 83. The entries themselves have to be added by the caller.
  QByteArray out(1, char(0xDF));
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((entries >> shift) & 0xFF));
  return out;
}

// `count` entries with the integer keys 0..count-1, each with a small value.
QByteArray integerKeys(std::uint32_t count) {
  QByteArray out;
  // Each entry takes six bytes: CE, the key in four bytes, and a value below 100 that fits a
  // single byte. Small keys use the wide form too, so 80,000 entries are exactly 480,000 bytes.
  for (std::uint32_t key = 0; key < count; ++key) {
    out.append(char(0xCE));
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((key >> shift) & 0xFF));
    out.append(char(key % 100));
  }
  return out;
}

// Packs one text with its header, so the frames below need no lengths counted by hand.
QByteArray text(const std::string& value) { return d::packMessage(Json(value)); }

// A map {type: ..., key: [item x count]}: the list header, then the item's bytes
// repeated.
QByteArray longList(const char* type, const char* key, std::uint32_t count, const QByteArray& item) {
  // The header 82 promises two entries, the type and the list. The list uses the four-byte count
  // of DD whatever its length, and the item must be exactly one packed value, or the count no
  // longer matches the bytes.
  QByteArray out = raw({0x82}) + text("type") + text(type) + text(key);
  out.append(char(0xDD));
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((count >> shift) & 0xFF));
  out += item.repeated(static_cast<qsizetype>(count));
  return out;
}

TEST(DaemonMessageCodecTest, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
  struct Case {
    const char* name;
    QByteArray payload;
    std::string candidate;  // the first candidate as JSON text, when the case has one
    qint64 requestId;
  };
  // {"type": "ResumeListResult", "request_id": 1, "request_id": 2, "candidates": [<map>]}
  const auto resume = [](const QByteArray& candidate) {
    // A map of four entries, the repeated request id counted twice. It stands with 1 first and 2
    // later, so each case also shows that the last value wins at the top level.
    return raw({0x84}) + text("type") + text("ResumeListResult") + text("request_id") + raw({0x01}) +
           text("request_id") + raw({0x02}) + text("candidates") + raw({0x91}) + candidate;
  };
  // More keys than a scan handles, with repeats early and late.
  QByteArray wide = raw({0xDE, 0x00, 0x1A});
  std::string wideText = "{";
  // Builds the frame and its expected text side by side. The expected text already holds the final
  // values: "x" in the place of k2 and null in the place of k20, since the repeats that follow
  // must not move the keys.
  for (int i = 0; i < 24; ++i) {
    wide += text("k" + std::to_string(i)) + raw({i});
    wideText += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + (i == 2 ? "\"x\"" : i == 20 ? "null" : std::to_string(i));
  }
  // The two repeats bring the entries to 26, the 0x1A of the header. One repeats a key near the
  // front and one a key near the end.
  wide += text("k2") + text("x") + text("k20") + raw({0xC0});
  wideText += "}";

  // In the small map "a" comes again after "b" and still stays first, with the value 3. An integer
  // key 7 and the text "7" are the same key once the integer is written as text, so only the later
  // value 2 is left.
  const std::vector<Case> cases = {
      {"at the top, the last value counts", resume(raw({0x80})), "{}", 2},
      {"in a small map", resume(raw({0x83}) + text("a") + raw({0x01}) + text("b") + raw({0x02}) + text("a") + raw({0x03})),
       R"({"a":3,"b":2})", 2},
      {"in a large map", resume(wide), wideText, 2},
      {"an integer key and its text", resume(raw({0x82, 0x07}) + raw({0x01}) + text("7") + raw({0x02})), R"({"7":2})", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = d::decodeInbound(c.payload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    const auto* result = std::get_if<d::ResumeListResult>(&decoded.value().message);
    ASSERT_NE(result, nullptr);
    // Reads the id in every case, so the handling of repeats at the top is checked along with that
    // inside the candidate.
    EXPECT_EQ(result->requestId, c.requestId);
    ASSERT_EQ(result->candidates.size(), 1u);
    EXPECT_EQ(result->candidates[0].dump(), c.candidate);
  }
}

TEST(DaemonMessageCodecTest, AMapOfEightyThousandKeysDecodesInLinearTimeWithoutCopyingThem) {
  // 80,000 keys the catalogue does not know around the fields of a mkdir answer.
  const QByteArray payload = map32(80'003) + text("type") + text("FileMkdirResult") + text("request_id") +
                             raw({0x07}) + integerKeys(80'000) + text("path") + text("/home/u/new");

  std::optional<Result<d::DecodedFrame, d::DecodeError>> result;
  // Both sides are measured as the fastest of their runs, which keeps a single slow run from
  // deciding the result. The last decoding stays in the outer variable for the checks below.
  const auto decoding = testing::fastestOf([&] { result = d::decodeInbound(payload); });
  // A bare unpack of the same bytes gives the measure for this machine, so the limit is a ratio
  // and not a fixed time.
  const auto unpacking = testing::fastestOf([&] {
    msgpack::object_handle handle = msgpack::unpack(payload.constData(), static_cast<std::size_t>(payload.size()));
    EXPECT_EQ(handle.get().type, msgpack::type::MAP);
  });
  // The quadratic conversion took some 200 times as long as the bare unpack.
  EXPECT_LT(decoding, 3 * unpacking);
  const auto& decoded = *result;
  ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
  const auto* mkdir = std::get_if<d::FileMkdirResult>(&decoded.value().message);
  ASSERT_NE(mkdir, nullptr);
  EXPECT_EQ(mkdir->requestId, 7);
  EXPECT_EQ(mkdir->path, QStringLiteral("/home/u/new"));
  // Only the answer's own fields are kept.
  EXPECT_EQ(mkdir->raw.dump(), R"({"type":"FileMkdirResult","request_id":7,"path":"/home/u/new"})");
}

TEST(DaemonMessageCodecTest, ListsTooLongToBuildAreRefusedAndOthersReadInPlace) {
  // This is 16 times 1,048,576, or 16,777,216 items. Where an item is a single byte, the payload
  // is that large too.
  constexpr std::uint32_t k16MB = 16u << 20;
  const QByteArray nil = raw({0xC0});
  const QByteArray emptyMap = raw({0x80});
  const QByteArray emptyText = raw({0xA0});
  struct Case {
    const char* name;
    QByteArray payload;
    bool decodes;
  };
  // The limit looks at what the values would take once built, not at the bytes received: a million
  // empty rows are about one megabyte in the frame but a record each in memory. Lists nobody
  // reads, and byte lists that turn into one plain array, cost no such records and pass at 16 MB.
  const std::vector<Case> cases = {
      {"16 MB of nils as links", longList("TerminalCheckpoint", "terminal_links", k16MB, nil), false},
      {"a million empty rows", longList("TerminalPatch", "rows", 1u << 20, emptyMap), false},
      {"a million empty entries", longList("FileListResult", "entries", 1u << 20, emptyMap), false},
      {"a million empty capabilities", longList("AuthOk", "capabilities", 1u << 20, emptyText), false},
      {"a million empty candidates", longList("ResumeListResult", "candidates", 1u << 20, emptyMap), false},
      {"a map of 80,000 keys as a candidate", longList("ResumeListResult", "candidates", 1, map32(80'000) + integerKeys(80'000)), false},
      // Lists that build nothing are read in place, whatever their length.
      {"16 MB of nils under a key nobody reads", longList("Pong", "padding", k16MB, nil), true},
      {"16 MB of byte values", longList("VtBytes", "data", k16MB, raw({0x41})), true},
      // What real frames carry stays well inside the limit.
      {"a thousand links", longList("TerminalCheckpoint", "terminal_links", 1000,
                                    raw({0x83}) + text("url") + text("https://example.com/a/b") + text("row") +
                                        raw({0x05}) + text("col") + raw({0x10})),
       true},
      {"two thousand file entries", longList("FileListResult", "entries", 2000,
                                             raw({0x83}) + text("name") + text("notes.txt") + text("size") +
                                                 raw({0xCD, 0x10, 0x00}) + text("is_dir") + raw({0xC2})),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = d::decodeInbound(c.payload);
    ASSERT_EQ(decoded.ok(), c.decodes) << (decoded.ok() ? "" : decoded.error().message.toStdString());
    if (!c.decodes) {
      // Only the start of the message is compared; what follows it is left open.
      EXPECT_TRUE(decoded.error().message.startsWith("payload too large to decode"));
    } else if (const auto* vt = std::get_if<d::VtBytes>(&decoded.value().message)) {
      // Each one-byte number must become one byte of data, so the length equals the item count.
      EXPECT_EQ(vt->data.size(), qsizetype(k16MB));
    }
  }
}

TEST(DaemonMessageCodecTest, MalformedMessagePackIsUndecodable) {
  // Each 0x91 opens a list of one item and the empty map closes the chain, so 63 lists and the map
  // are 64 containers. The next line adds one more list and goes over the limit.
  const QByteArray nested64 = QByteArray(63, char(0x91)) + raw({0x80});
  const QByteArray nested65 = QByteArray(64, char(0x91)) + raw({0x80});
  struct Case {
    const char* name;
    QByteArray payload;
    bool decodable;
  };
  // The broken values stand under the key "a", which nobody reads: skipping a value checks it as
  // strictly as reading it. The short text claims 16 bytes and has one, and the map claims 65,536
  // entries with one byte left. The last case holds seven entries, among them a float32, two
  // extensions, an int64, a binary and a list with a map inside, and must pass.
  const std::vector<Case> cases = {
      {"64 containers deep", nested64, true},
      {"65 containers deep", nested65, false},
      {"the reserved type byte", raw({0x81, 0xA1, 'a', 0xC1}), false},
      {"a text longer than the payload", raw({0x81, 0xA1, 'a', 0xDA, 0x00, 0x10, 'x'}), false},
      {"a binary longer than the payload", raw({0x81, 0xA1, 'a', 0xC6, 0x7F, 0xFF, 0xFF, 0xFF}), false},
      {"an extension cut short", raw({0x81, 0xA1, 'a', 0xD8, 0x01, 0x02}), false},
      {"a map claiming more entries than bytes", raw({0xDF, 0x00, 0x01, 0x00, 0x00, 0xC0}), false},
      {"a float32 cut short", raw({0x81, 0xA1, 'a', 0xCA, 0x00}), false},
      {"every kind of value under unknown keys",
       raw({0x87, 0xA4, 't', 'y', 'p', 'e', 0xA4, 'P', 'o', 'n', 'g', 0x01, 0xCA, 0x3F, 0x80, 0, 0, 0x02, 0xD6, 0x05, 1,
            2, 3, 4, 0x03, 0xC7, 0x02, 0x09, 1, 2, 0x04, 0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x05,
            0xC4, 0x01, 0x00, 0x06, 0x92, 0xC3, 0xDE, 0x00, 0x01, 0xA0, 0xA0}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The depth cases hold no typed map at all, and still the one with 64 levels counts as
    // decodable; only the bytes are judged here.
    EXPECT_EQ(d::decodeInbound(c.payload).ok(), c.decodable);
  }
}

// A number reads as the same value in every width and form it may come in, and any
// value of any width under a key nobody reads is stepped over to the byte.
TEST(DaemonMessageCodecTest, NumbersReadAndValuesAreSteppedOverInEveryWidth) {
  // One whole entry without a map header. Each frame below puts its own header in front, 82 or 83,
  // depending on how many entries follow.
  const QByteArray pong = raw({0xA4, 't', 'y', 'p', 'e', 0xA4, 'P', 'o', 'n', 'g'});
  const QByteArray seqKey = raw({0xA3, 's', 'e', 'q'});
  const QByteArray unreadKey = raw({0xA2, 'z', 'z'});
  // The bytes of one number in one particular form, and the value the client must read from them.
  struct Number {
    const char* name;
    QByteArray value;
    qint64 expected;
  };
  // Unsigned forms are not sign-extended, so 0x89ABCDEF stays positive, and a uint64 above the
  // range is held at the largest qint64. The float32 40 49 0F DB is about 3.14 and reads as 3; C0
  // 20 00 00 is -2.5 and reads as -2, cut toward zero.
  const std::vector<Number> numbers = {
      {"positive fixint", raw({0x07}), 7},
      {"uint8", raw({0xCC, 0xC8}), 200},
      {"uint16", raw({0xCD, 0x12, 0x34}), 0x1234},
      {"uint32 above the int32 range", raw({0xCE, 0x89, 0xAB, 0xCD, 0xEF}), 0x89ABCDEF},
      {"uint64", raw({0xCF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}), 0x100000002},
      {"uint64 above the qint64 range", raw({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       std::numeric_limits<qint64>::max()},
      {"negative fixint", raw({0xE0}), -32},
      {"int8", raw({0xD0, 0x80}), -128},
      {"int16", raw({0xD1, 0xFF, 0x00}), -256},
      {"int16 positive", raw({0xD1, 0x7F, 0xFF}), 32767},
      {"int32", raw({0xD2, 0x80, 0x00, 0x00, 0x00}), -2147483648LL},
      {"int64", raw({0xD3, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE}), -0x100000002LL},
      {"float32 is cut to its whole part", raw({0xCA, 0x40, 0x49, 0x0F, 0xDB}), 3},
      {"negative float32", raw({0xCA, 0xC0, 0x20, 0x00, 0x00}), -2},
      {"float64", raw({0xCB, 0x41, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), 2147483648LL},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.name);
    const auto read = d::decodeInbound(raw({0x82}) + pong + seqKey + n.value);
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_TRUE(read.value().message == d::InboundMessage(d::Pong{n.expected}));
    // The same bytes once more in front, under a key that is not read.
    const auto stepped = d::decodeInbound(raw({0x83}) + pong + unreadKey + n.value + seqKey + n.value);
    ASSERT_TRUE(stepped.ok()) << stepped.error().message.toStdString();
    EXPECT_TRUE(stepped.value().message == d::InboundMessage(d::Pong{n.expected}));
  }
  // Each of these forms has its own way of giving its length. An extension has a type byte that
  // its length does not count: ext8 with length 2 takes five bytes in all. The list and the map
  // have no byte length, so their members must be stepped over one by one.
  const std::vector<std::pair<const char*, QByteArray>> unread = {
      {"str8", raw({0xD9, 0x02, 'a', 'b'})},
      {"str16", raw({0xDA, 0x00, 0x02, 'a', 'b'})},
      {"str32", raw({0xDB, 0x00, 0x00, 0x00, 0x02, 'a', 'b'})},
      {"bin8", raw({0xC4, 0x03, 0x01, 0x02, 0x03})},
      {"bin16", raw({0xC5, 0x00, 0x03, 0x01, 0x02, 0x03})},
      {"bin32", raw({0xC6, 0x00, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03})},
      {"ext8", raw({0xC7, 0x02, 0x05, 0x01, 0x02})},
      {"ext16", raw({0xC8, 0x00, 0x02, 0x05, 0x01, 0x02})},
      {"ext32", raw({0xC9, 0x00, 0x00, 0x00, 0x02, 0x05, 0x01, 0x02})},
      {"fixext16", raw({0xD8, 0x05, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
      {"float64", raw({0xCB, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18})},
      {"array16 of a uint16 and an int32", raw({0xDC, 0x00, 0x02, 0xCD, 0x01, 0x02, 0xD2, 0x01, 0x02, 0x03, 0x04})},
      {"map32 of one text member", raw({0xDF, 0x00, 0x00, 0x00, 0x01, 0xA1, 'k', 0xD9, 0x01, 'v'})},
  };
  for (const auto& [name, value] : unread) {
    SCOPED_TRACE(name);
    // The value to skip lies between the type and the sequence number, so only an exact step leads
    // to the 9.
    const auto read = d::decodeInbound(raw({0x83}) + pong + unreadKey + value + seqKey + raw({0x09}));
    ASSERT_TRUE(read.ok()) << read.error().message.toStdString();
    EXPECT_TRUE(read.value().message == d::InboundMessage(d::Pong{9}));
  }
}
}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// A text value's bytes read as Qt reads UTF-8, however long its ASCII runs are and
// wherever another byte breaks them: at, before and after a 32-byte block's edge.
TEST(DaemonMessageCodecTest, TextsReadAsQtReadsTheirUtf8) {
  // The first four are valid: characters of two, three and four bytes, and the byte order mark.
  // The others are a byte that UTF-8 never uses, two sequences without their last byte, and a
  // surrogate, which UTF-8 does not allow.
  const std::string inserts[] = {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xef\xbb\xbf", "\xff",
                                 "\xc3",     "\xe4\xb8",     "\xed\xa0\x80"};
  std::vector<std::string> texts;
  // Plain ASCII texts of 0, 7, 14 and so on up to 98 bytes, which end before, inside and after the
  // 32-byte blocks.
  for (std::size_t size = 0; size < 100; size += 7) texts.emplace_back(size, 'a');
  for (const std::string& insert : inserts) {
    // Besides both ends, the places lie around 32 and 64, so a sequence of several bytes also
    // starts in one block and ends in the next.
    for (const std::size_t at : {0, 1, 30, 31, 32, 33, 63, 64, 65, 90}) {
      std::string text(100, 'x');
      text.insert(at, insert);
      texts.push_back(text);
      // Here the text ends with the inserted bytes, so an incomplete sequence has nothing behind
      // it and the reader must not look further for the rest. Above, it is followed by a plain "x"
      // instead.
      texts.push_back(std::string(at, 'y') + insert);  // cut short at the end
    }
  }
  for (const std::string& text : texts) {
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> p(buffer);
    p.pack_map(2);
    p.pack(std::string("type"));
    p.pack(std::string("Error"));
    p.pack(std::string("message"));
    // The header takes the length in bytes and the body goes in unchanged, so invalid sequences
    // reach the decoder exactly as listed.
    p.pack_str(static_cast<std::uint32_t>(text.size()));
    p.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
    auto decoded = d::decodeInbound(QByteArray(buffer.data(), static_cast<qsizetype>(buffer.size())));
    ASSERT_TRUE(decoded.ok());
    const auto* error = std::get_if<d::Error>(&decoded.value().message);
    ASSERT_NE(error, nullptr);
    // Qt's own conversion is the measure, including what it puts in place of invalid bytes and how
    // it treats a byte order mark. The length is passed, so nothing depends on a closing zero.
    EXPECT_EQ(error->message, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) << text;
  }
}

}  // namespace
}  // namespace wendrake

namespace wendrake {
namespace {

// Builds MessagePack byte by byte, for frames a JSON map cannot express: repeated
// keys, integer keys, values of the wrong type in any place.
class RawFrame {
 public:
  // Writes the header alone. The caller must add exactly that many keys and values behind it;
  // nothing here counts them, which also allows frames that are wrong on purpose.
  RawFrame& map(std::uint32_t entries) { return packed([&] { p_.pack_map(entries); }); }
  // As with a map, only the header is written, and the given number of items has to follow.
  RawFrame& list(std::uint32_t items) { return packed([&] { p_.pack_array(items); }); }
  // The length comes from the string itself, so texts with a zero byte or invalid UTF-8 go through
  // whole.
  RawFrame& str(const std::string& text) {
    return packed([&] {
      p_.pack_str(static_cast<std::uint32_t>(text.size()));
      p_.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
    });
  }
  // The packer chooses the smallest form for the value, so these frames do not test the wide ones.
  RawFrame& num(std::int64_t value) { return packed([&] { p_.pack_int64(value); }); }
  RawFrame& unsignedNum(std::uint64_t value) { return packed([&] { p_.pack_uint64(value); }); }
  RawFrame& real(double value) { return packed([&] { p_.pack_double(value); }); }
  RawFrame& boolean(bool value) { return packed([&] { value ? p_.pack_true() : p_.pack_false(); }); }
  RawFrame& nil() { return packed([&] { p_.pack_nil(); }); }
  // Appends bytes that are already packed, or broken ones. They are not looked at, so the header
  // in front must count the values they hold.
  RawFrame& bytes(const QByteArray& raw) {
    buffer_.write(raw.constData(), static_cast<std::size_t>(raw.size()));
    return *this;
  }
  // A text key and its text value.
  RawFrame& field(const std::string& key, const std::string& value) { return str(key).str(value); }
  // Copies the bytes out, so the payload stays valid when a RawFrame built within a single
  // expression is gone.
  QByteArray payload() const { return QByteArray(buffer_.data(), static_cast<qsizetype>(buffer_.size())); }

 private:
  // Runs one packing step and returns the frame itself, which is what lets the calls be chained in
  // the order of the bytes.
  template <typename Pack>
  RawFrame& packed(Pack&& pack) {
    pack();
    return *this;
  }
  // Has to stand before the packer: members are built in the order they are declared, and the
  // packer writes into this buffer.
  msgpack::sbuffer buffer_;
  msgpack::packer<msgpack::sbuffer> p_{buffer_};
};

std::string promptRowText(int y) {
  // The color codes are part of the text and count toward its 200 bytes, so fewer than 200
  // characters would be visible. The rest is filled with blanks, and the number in the name makes
  // each row different.
  std::string text = "\x1b[32muser@box\x1b[0m:~/src/project$ make -j8 target_" + std::to_string(y);
  text.resize(200, ' ');
  return text;
}

// Passes the length, so a zero byte inside the text does not end it.
QString utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A 5-row patch as the daemon sends one, with the given extra bytes of its own
// fields (counted in `extraFields`) after the usual ones.
QByteArray typicalPatch(std::uint32_t extraFields = 0, const QByteArray& extra = {}) {
  RawFrame f;
  // Thirteen fields follow in any case. A caller with extra bytes must say how many entries they
  // hold, or the header would no longer match and the whole frame would be refused.
  f.map(13 + extraFields).field("type", "TerminalPatch").field("pane_id", "%3").str("seq").num(11);
  f.field("stream_epoch", "e1").str("pane_width").num(200).str("pane_height").num(60);
  f.str("cursor_x").num(3).str("cursor_y").num(59).field("patch_kind", "rows").str("rows").list(5);
  // The rows have the numbers 55 to 59 and the texts 155 to 159, so a row number mixed up with its
  // text would show.
  for (int y = 55; y < 60; ++y) f.map(2).str("y").num(y).field("text", promptRowText(y + 100));
  f.str("base_seq").num(10).field("base_hash", "abcdef").field("content_hash", "fedcba");
  // The extra bytes go to the very end, behind the last usual field; the header written first has
  // already counted them.
  return f.payload() + extra;
}

d::TerminalPatch typicalPatchRecord() {
  // Must name the same values as typicalPatch, field by field: the two are compared as wholes.
  // Fields that the patch does not send are left at their defaults.
  d::TerminalPatch p{.state = {.paneId = "%3", .seq = 11, .streamEpoch = "e1", .paneWidth = 200, .paneHeight = 60,
                               .cursorX = 3, .cursorY = 59, .contentHash = "fedcba"},
                     .patchKind = "rows",
                     .baseSeq = 10,
                     .baseHash = "abcdef"};
  for (int y = 55; y < 60; ++y) p.rows.push_back({y, utf8(promptRowText(y + 100))});
  return p;
}

// A patch of the given rows list (already packed, `rows` items) and nothing else.
QByteArray patchOfRows(std::uint32_t rows, const QByteArray& items) {
  // The row count goes into the list header unchecked, so it has to agree with the rows packed in
  // the items.
  RawFrame f;
  f.map(2).field("type", "TerminalPatch").str("rows").list(rows).bytes(items);
  return f.payload();
}

d::TerminalPatch patchWithRows(std::vector<d::RowDelta> rows) {
  // The other fields stay at their defaults, just as patchOfRows sends nothing but the type and
  // the rows.
  d::TerminalPatch p;
  p.rows = std::move(rows);
  return p;
}

// What the decoder gave for each frame of this table when its texts were made one
// by one, each frame read twice: the results, wrong frames' messages included, must
// stay as they were.
TEST(DaemonMessageCodecTest, ScreenFramesDecodeAsTheyAlwaysHave) {
  const std::string rowText = promptRowText(7);
  // The "é" comes after 70 plain bytes, past two blocks of 32 and inside the third, and is
  // followed by 40 more. The text is 112 bytes long but 111 characters.
  const std::string longUtf8 = std::string(70, 'a') + "\xc3\xa9" + std::string(40, 'b');
  std::string screen;
  // No line break follows the last row, so the screen has 60 times 200 bytes and 59 breaks, 12,059
  // in all.
  for (int y = 0; y < 60; ++y) screen += promptRowText(y) + (y + 1 < 60 ? "\n" : "");
  // This value alone has 63 levels, 62 lists and an empty map, which would be allowed. Inside a
  // patch it lies below the frame's map, the rows list and the row's map, and 66 levels are too
  // many.
  const std::string nestedDeep = std::string(62, char(0x91)) + "\x80";

  struct Case {
    const char* name;
    QByteArray payload;
    std::optional<d::InboundMessage> expected;  // none: undecodable
    // Given for the refused frames alone, and compared word for word.
    QString error = {};
  };
  // Packs the rows without a list around them; patchOfRows adds the list header with the count it
  // is given.
  const auto rowsOf = [](const std::function<void(RawFrame&)>& build) {
    RawFrame f;
    build(f);
    return f.payload();
  };
  // For the wrong frames the order of the checks is part of the result. Broken bytes anywhere come
  // before a wrong field, even when the field stands earlier. Among wrong fields the decoder's
  // reading order decides and not the order in the frame: y before text, the state before the
  // rows, and the rows before the base hash. Of a key sent twice only the last value counts, and
  // nil reads as absent.
  const std::vector<Case> cases = {
      {"a typical patch", typicalPatch(), typicalPatchRecord()},
      {"a typical patch with unknown keys and nils around its fields",
       typicalPatch(3, RawFrame().field("padding", "x").payload() + RawFrame().num(7).list(2).num(1).str("y").payload() +
                           RawFrame().str("suffix").nil().payload()),
       typicalPatchRecord()},
      {"a typical checkpoint",
       d::packMessage(Json{{"type", "TerminalCheckpoint"}, {"pane_id", "%3"}, {"content", screen}, {"seq", 10},
                           {"stream_epoch", "e1"}, {"journal_end", 4000}, {"pane_width", 200}, {"pane_height", 60},
                           {"cursor_x", 12}, {"cursor_y", 59}, {"cursor_visible", true}, {"content_hash", "abcdef"}}),
       d::TerminalCheckpoint{{.paneId = "%3", .seq = 10, .streamEpoch = "e1", .journalEnd = 4000, .paneWidth = 200,
                              .paneHeight = 60, .cursorX = 12, .cursorY = 59, .contentHash = "abcdef"},
                             utf8(screen)}},
      {"a checkpoint with the type last and every text field empty",
       RawFrame().map(5).field("pane_id", "").field("stream_epoch", "").field("content", "").field("content_hash", "")
           .field("type", "TerminalCheckpoint").payload(),
       d::TerminalCheckpoint{{.streamEpoch = QString()}, ""}},
      {"a checkpoint whose type comes twice: the last counts",
       RawFrame().map(3).field("type", "Pong").field("content", "c").field("type", "TerminalCheckpoint").payload(),
       d::TerminalCheckpoint{{}, "c"}},
      {"texts that are not clean UTF-8",
       RawFrame().map(5).field("type", "TerminalCheckpoint").field("pane_id", "\xff%3").field("stream_epoch", "\xef\xbb\xbf" "e")
           .field("content_hash", std::string("a\0b", 3)).field("content", longUtf8 + "\xe4\xb8").payload(),
       d::TerminalCheckpoint{{.paneId = utf8("\xff%3"), .streamEpoch = utf8("\xef\xbb\xbf" "e"),
                              .contentHash = utf8(std::string("a\0b", 3))},
                             utf8(longUtf8 + "\xe4\xb8")}},
      {"known words and others",
       RawFrame().map(3).field("type", "TerminalPatch").field("patch_kind", "append").field("scrollback_mode", "virtualized")
           .payload(),
       d::TerminalPatch{.state = {.scrollbackMode = "virtualized"}, .patchKind = "append"}},
      {"a word in another case",
       RawFrame().map(3).field("type", "TerminalPatch").field("patch_kind", "ROWS").field("scrollback_mode", "auto").payload(),
       d::TerminalPatch{.patchKind = "ROWS"}},
      {"rows: the last of repeated keys counts, nil is absent",
       patchOfRows(1, rowsOf([](RawFrame& f) { f.map(4).str("y").num(1).str("y").num(2).field("text", "a").str("text").nil(); })),
       patchWithRows({{2, QString()}})},
      {"rows: items that are no maps are passed over",
       patchOfRows(5, rowsOf([](RawFrame& f) {
         // Five items: a number, a text, a list, one real row and a nil. The numbers inside the
         // list belong to it and must not be taken for items of their own.
         f.num(7).str("x").list(2).num(1).num(2).map(2).str("y").num(3).field("text", "c").nil();
       })),
       patchWithRows({{3, "c"}})},
      {"rows: keys a row does not read, of any kind, are stepped over",
       patchOfRows(1, rowsOf([](RawFrame& f) {
         // Six entries, of which the row reads only y and text. The text under "seq" is no error
         // here, nor is the nested map whose own y is a text: names are checked only where a row
         // reads them.
         f.map(6).str("foo").list(2).num(1).map(1).field("a", "b").field("seq", "x").str("y").num(4).num(5)
             .str("int key").field("text", "d").str("rows").list(1).map(1).str("y").str("nested");
       })),
       patchWithRows({{4, "d"}})},
      {"rows: numbers of every form as y",
       patchOfRows(4, rowsOf([&](RawFrame& f) {
         // The four rows read as 3 from 3.9, as -2, as the largest qint64 from an unsigned value
         // beyond it, and as 0 from -0.5. The last three bring no text and must get a null one.
         f.map(2).str("y").real(3.9).field("text", rowText).map(1).str("y").num(-2).map(1).str("y").unsignedNum(~0ull)
             .map(1).str("y").real(-0.5);
       })),
       patchWithRows({{3, utf8(rowText)}, {-2, QString()}, {std::numeric_limits<qint64>::max(), QString()}, {0, QString()}})},
      {"rows: texts that are not clean UTF-8, short and long",
       patchOfRows(4, rowsOf([&](RawFrame& f) {
         // Each row holds only a text, so its y stays 0. In order they are an invalid byte, a byte
         // order mark before plain letters, a zero byte in the middle, and a long text with one
         // character of two bytes.
         f.map(1).field("text", "\xff").map(1).field("text", "\xef\xbb\xbf" "abc").map(1).field("text", std::string("a\0b", 3))
             .map(1).field("text", longUtf8);
       })),
       patchWithRows({{0, utf8("\xff")}, {0, utf8("\xef\xbb\xbf" "abc")}, {0, utf8(std::string("a\0b", 3))}, {0, utf8(longUtf8)}})},
      {"rows: an empty text and a long one",
       patchOfRows(2, rowsOf([&](RawFrame& f) { f.map(1).field("text", "").map(1).field("text", std::string(3000, 'r')); })),
       patchWithRows({{0, ""}, {0, QString(3000, u'r')}})},
      {"rows sent twice: the last list counts",
       RawFrame().map(3).field("type", "TerminalPatch").str("rows").list(1).map(1).field("text", "first").str("rows").list(1)
           .map(1).field("text", "second").payload(),
       patchWithRows({{0, "second"}})},
      {"rows sent twice, the last nil",
       RawFrame().map(3).field("type", "TerminalPatch").str("rows").list(1).map(1).field("text", "first").str("rows").nil()
           .payload(),
       patchWithRows({})},
      {"rows sent twice, the first nil",
       RawFrame().map(3).field("type", "TerminalPatch").str("rows").nil().str("rows").list(1).map(1).field("text", "b")
           .payload(),
       patchWithRows({{0, "b"}})},
      {"rows that are no list", RawFrame().map(2).field("type", "TerminalPatch").str("rows").map(1).field("y", "1").payload(),
       patchWithRows({})},
      {"rows in a frame of another type are only checked",
       RawFrame().map(3).field("type", "Pong").str("seq").num(3).str("rows").list(2).map(1).field("y", "bad").num(1).payload(),
       d::Pong{3}},
      {"rows before the type", RawFrame().map(2).str("rows").list(1).map(1).field("text", "t").field("type", "TerminalPatch")
           .payload(),
       patchWithRows({{0, "t"}})},
      {"an Output with a long text", d::packMessage(Json{{"type", "Output"}, {"pane_id", "%1"}, {"data", screen}}),
       d::Output{.paneId = "%1", .data = utf8(screen), .dataBytes = static_cast<qint64>(screen.size())}},
      {"an Error", d::packMessage(Json{{"type", "Error"}, {"message", "no such pane"}}), d::Error{"no such pane"}},
      // Wrong frames.
      {"rows: y as text", patchOfRows(1, rowsOf([](RawFrame& f) { f.map(1).field("y", "1"); })), std::nullopt,
       "y: expected a number"},
      {"rows: text as a number", patchOfRows(1, rowsOf([](RawFrame& f) { f.map(1).str("text").num(1); })), std::nullopt,
       "text: expected a string"},
      {"rows: both wrong, y is read first",
       patchOfRows(1, rowsOf([](RawFrame& f) { f.map(2).str("text").num(1).field("y", "1"); })), std::nullopt,
       "y: expected a number"},
      {"rows: a good row, then a wrong one",
       patchOfRows(2, rowsOf([](RawFrame& f) { f.map(1).field("text", "ok").map(1).str("text").boolean(true); })),
       std::nullopt, "text: expected a string"},
      {"rows: y as infinity", patchOfRows(1, rowsOf([](RawFrame& f) { f.map(1).str("y").real(1.0 / 0.0); })), std::nullopt,
       "y: expected a finite number"},
      {"pane id as a number", RawFrame().map(2).field("type", "TerminalPatch").str("pane_id").num(5).payload(), std::nullopt,
       "pane_id: expected a string"},
      {"epoch as a boolean", RawFrame().map(2).field("type", "TerminalCheckpoint").str("stream_epoch").boolean(true).payload(),
       std::nullopt, "stream_epoch: expected a string"},
      {"content as a list", RawFrame().map(2).field("type", "TerminalCheckpoint").str("content").list(0).payload(),
       std::nullopt, "content: expected a string"},
      {"patch kind as a number", RawFrame().map(2).field("type", "TerminalPatch").str("patch_kind").num(1).payload(),
       std::nullopt, "patch_kind: expected a string"},
      {"suffix as a real", RawFrame().map(2).field("type", "TerminalPatch").str("suffix").real(1.5).payload(), std::nullopt,
       "suffix: expected a string"},
      {"base hash as a map", RawFrame().map(2).field("type", "TerminalPatch").str("base_hash").map(0).payload(),
       std::nullopt, "base_hash: expected a string"},
      {"seq as text", RawFrame().map(2).field("type", "TerminalPatch").field("seq", "11").payload(), std::nullopt,
       "seq: expected a number"},
      {"the cursor's visibility as a number",
       RawFrame().map(2).field("type", "TerminalCheckpoint").str("cursor_visible").num(1).payload(), std::nullopt,
       "cursor_visible: expected a boolean"},
      {"two wrong fields: the pane id is read before the hash",
       RawFrame().map(3).field("type", "TerminalCheckpoint").str("content_hash").num(1).str("pane_id").num(2).payload(),
       std::nullopt, "pane_id: expected a string"},
      {"a wrong state field and a wrong row: the state is read first",
       RawFrame().map(3).field("type", "TerminalPatch").str("rows").list(1).map(1).field("y", "x").str("content_hash").num(1)
           .payload(),
       std::nullopt, "content_hash: expected a string"},
      {"a wrong row and a wrong base hash: rows are read first",
       RawFrame().map(3).field("type", "TerminalPatch").str("base_hash").num(1).str("rows").list(1).map(1).field("y", "x")
           .payload(),
       std::nullopt, "y: expected a number"},
      {"a wrong field and broken bytes later in the rows: the bytes count",
       RawFrame().map(3).field("type", "TerminalPatch").str("pane_id").num(1).str("rows").list(1).map(1).str("text")
           .bytes(QByteArray(1, char(0xC1))).payload(),
       std::nullopt, "malformed MessagePack: reserved type byte"},
      {"rows nested too deep under a key no row reads",
       patchOfRows(1, rowsOf([&](RawFrame& f) { f.map(1).str("deep").bytes(QByteArray::fromStdString(nestedDeep)); })),
       std::nullopt, "malformed MessagePack: nested too deep"},
      {"a typical patch with a byte after it", typicalPatch() + QByteArray(1, '\0'), std::nullopt,
       "trailing bytes after the payload"},
      {"a type that is a list", RawFrame().map(1).str("type").list(0).payload(), std::nullopt, "type: expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second reading finds whatever the first may have left behind in the decoder; it must
    // give the same result.
    for (int pass = 0; pass < 2; ++pass) {
      auto decoded = d::decodeInbound(c.payload);
      // Refused frames are expected to have no record, so the two sides must agree before either
      // the message or the value is looked at.
      ASSERT_EQ(decoded.ok(), c.expected.has_value()) << (decoded.ok() ? "" : decoded.error().message.toStdString());
      if (!decoded.ok()) {
        EXPECT_EQ(decoded.error().message, c.error);
        // Goes on to the second reading, since a refused frame has no value to compare.
        continue;
      }
      EXPECT_TRUE(decoded.value().message == *c.expected);
      const auto* patch = std::get_if<d::TerminalPatch>(&decoded.value().message);
      const auto* expectedPatch = std::get_if<d::TerminalPatch>(&*c.expected);
      // The sizes are compared first so that a wrong row count fails through the check above and
      // the loop does not run past the shorter list.
      if (patch && expectedPatch && patch->rows.size() == expectedPatch->rows.size()) {
        for (std::size_t i = 0; i < patch->rows.size(); ++i) {
          // Qt counts a null text and an empty one as equal, so the comparison of the records
          // cannot tell them apart. An absent text must be null, and one sent as "" must not be.
          EXPECT_EQ(patch->rows[i].text.isNull(), expectedPatch->rows[i].text.isNull()) << "row " << i;
        }
      }
    }
  }
}

// A frame cut anywhere is refused, with the message of where it was cut: per
// message, how many cuts gave it and the sum of their sizes, as they always were.
TEST(DaemonMessageCodecTest, AScreenFrameCutShortIsRefusedWhereverItIsCut) {
  const QByteArray patch = typicalPatch();
  std::map<std::string, std::pair<int, qsizetype>> messages;
  // Starts at the empty payload and stops one byte short of the whole patch, which would decode.
  for (qsizetype size = 0; size < patch.size(); ++size) {
    // A byte array of its own: the decoder must not read past its end.
    const QByteArray cut(patch.constData(), size);
    auto decoded = d::decodeInbound(cut);
    ASSERT_FALSE(decoded.ok()) << size;
    // A message seen for the first time starts with a count and a sum of 0, so no entry has to be
    // prepared.
    auto& [count, sizes] = messages[decoded.error().message.toStdString()];
    ++count;
    sizes += size;
  }
  // The counts 47 and 1175 add up to the patch's 1222 bytes, one cut for each size from 0 to 1221,
  // and the sums add up to 746,031, the total of those sizes. The sum also notices two cuts that
  // trade messages while both counts stay the same. Any change to typicalPatch changes these
  // numbers.
  const std::map<std::string, std::pair<int, qsizetype>> expected = {
      {"malformed MessagePack: count beyond the payload", {47, 11361}},
      {"malformed MessagePack: truncated value", {1175, 734670}},
  };
  EXPECT_EQ(messages, expected);
}

// Texts of one frame are read into shared storage: each must still behave as a
// text of its own, kept, changed or dropped in any order.
TEST(DaemonMessageCodecTest, TheTextsOfOneFrameStayIndependentOfEachOther) {
  std::optional<d::TerminalPatch> kept;
  {
    auto decoded = d::decodeInbound(typicalPatch());
    ASSERT_TRUE(decoded.ok());
    // The record is moved out and the rest of the decoded frame ends with this block, as does the
    // payload, so the texts must not lean on either.
    kept = std::get<d::TerminalPatch>(std::move(decoded).value().message);
  }
  // A second move, after which the optional is emptied, shows that the texts also follow the
  // record to a new place.
  d::TerminalPatch p = std::move(*kept);
  kept.reset();
  const d::TerminalPatch expected = typicalPatchRecord();
  ASSERT_TRUE(p == expected);
  // Every text ends in a '\0', as any QString does.
  for (const QString* text : {&p.state.paneId, &*p.state.streamEpoch, &p.state.contentHash, &p.baseHash, &p.rows[0].text}) {
    // Reads the position just behind the last character, which QString keeps as a zero. Text cut
    // out of shared storage needs such a zero after each piece, not only at the end of the
    // storage.
    EXPECT_EQ(text->constData()[text->size()], QChar(u'\0'));
  }
  // Growing one text leaves its neighbours alone.
  p.state.paneId += QStringLiteral("-and-a-long-tail-that-runs-over-what-came-after-it");
  // Adding 300 characters exceeds the space a 200-character row could have; it must move to
  // storage of its own and not run into the next row.
  p.rows[0].text.append(QString(300, u'+'));
  // Writing through the index changes the text in place without a change of length, the other way
  // in which a neighbour or a shared copy could be touched.
  p.rows[1].text[0] = u'#';
  EXPECT_EQ(p.state.paneId, QStringLiteral("%3-and-a-long-tail-that-runs-over-what-came-after-it"));
  EXPECT_EQ(*p.state.streamEpoch, QStringLiteral("e1"));
  EXPECT_EQ(p.rows[0].text, expected.rows[0].text + QString(300, u'+'));
  // The first character was replaced above, so only the rest is compared with the expected row.
  EXPECT_EQ(p.rows[1].text.mid(1), expected.rows[1].text.mid(1));
  EXPECT_EQ(p.rows[2].text, expected.rows[2].text);
  // One text outlives all the others.
  QString last = p.rows[4].text;
  // Drops the record with all its other texts, so the copy of the last row is the only one left to
  // keep the storage alive.
  p = d::TerminalPatch{};
  // Giving up spare room and then growing at the front both may move the text to new memory, which
  // has to work for a piece of shared storage as for any other text.
  last.squeeze();
  last.prepend(u'>');
  EXPECT_EQ(last, u'>' + expected.rows[4].text);
}

}  // namespace
}  // namespace wendrake
