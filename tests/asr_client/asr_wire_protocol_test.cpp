/*
 * Pins the wire format without a network: exact bytes for audio frames and WAV headers, exact text
 * for control messages, and the rules for reading what a server sends back. Expected values are
 * written out as literals rather than built with the code under test, so a change in layout, key
 * order or precedence shows up here.
 */
#include <gtest/gtest.h>

#include "asr_client/src/asr_wire_protocol.h"
#include "tests/support/test_support.h"

namespace wendrake::asr {
namespace {

// Adjacent string literals are joined before the call, so callers can split the digits by field.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(AsrWireProtocolTest, AudioFramesAndWavHeadersHaveTheirExactBytes) {
  EXPECT_EQ(AsrWireProtocol::audioFrame(0, {}), hex("5741535201010000" "0000000000000000"));
  // A sequence number of 2 to the power 32 needs more than 32 bits; if it were cut to 32, all
  // eight bytes would be zero.
  const QByteArray big = AsrWireProtocol::audioFrame(std::uint64_t(1) << 32, "\x01\x02\x03");
  EXPECT_EQ(big.mid(8, 8), hex("0000000100000000"));
  EXPECT_EQ(big.mid(16), QByteArray("\x01\x02\x03"));
  // Eight different byte values prove the order: the sequence is written with its highest byte
  // first, directly before the PCM at offset 16.
  EXPECT_EQ(AsrWireProtocol::audioFrame(0x0102030405060708ULL, "x").mid(8, 8), hex("0102030405060708"));

  EXPECT_EQ(AsrWireProtocol::wavHeader(0),
            hex("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0100" "803e0000" "007d0000" "0200" "1000"
                "64617461" "00000000"));
  // WAV sizes are little-endian, unlike the frame's sequence. The size at offset 4 is the data
  // size plus 36, the header without its first 8 bytes, so an empty file gives 36.
  const QByteArray second = AsrWireProtocol::wavHeader(32000);
  EXPECT_EQ(second.size(), 44);
  EXPECT_EQ(second.mid(4, 4), hex("247d0000"));   // 32036
  EXPECT_EQ(second.mid(40, 4), hex("007d0000"));  // one second of data
}

// The texts are compared as strings and not as parsed JSON, so key order and spacing count. An
// empty context leaves its key out altogether, and "stop" carries the control version passed in,
// here 1, although "start" states 2.
TEST(AsrWireProtocolTest, ControlTextsAreByteExactWithKeysInOrder) {
  EXPECT_EQ(AsrWireProtocol::startMessage(false, "asr-1-2", ""),
            R"({"type":"start","protocol":1,"control":2,"sessionId":"asr-1-2","sampleRate":16000,"channels":1,"encoding":"pcm16le"})");
  EXPECT_EQ(AsrWireProtocol::startMessage(true, "asr-1-2", "tmux kubectl"),
            R"({"type":"resume","protocol":1,"control":2,"sessionId":"asr-1-2","sampleRate":16000,"channels":1,"encoding":"pcm16le","context":"tmux kubectl"})");
  EXPECT_EQ(AsrWireProtocol::stopMessage(1, "asr-1-2", "asr-1-2-stop-9", 60),
            R"({"type":"stop","protocol":1,"control":1,"sessionId":"asr-1-2","stopId":"asr-1-2-stop-9","finalCapturedSeq":60})");
}

// Fractions are cut toward zero, so 12.7 gives 12 and -3.9 gives -3, and digits in a string are
// accepted. A present 0 stays 0, distinct from a missing value; booleans and null count as
// missing.
TEST(AsrWireProtocolTest, IntegersAreReadLeniently) {
  struct Row {
    const char* body;
    std::optional<std::int64_t> control;
  } rows[] = {
      {R"({"control": 5})", 5},       {R"({"control": 0})", 0},       {R"({"control": "2"})", 2},
      {R"({})", std::nullopt},        {R"({"control": 12.7})", 12},   {R"({"control": -3.9})", -3},
      {R"({"control": "x"})", std::nullopt}, {R"({"control": true})", std::nullopt}, {R"({"control": null})", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AsrWireProtocol::lenientInt(wendrake::testing::parseJson(row.body), "control"), row.control) << row.body;
  }
}

// When a message fits several kinds, the earlier check wins: stopExpired comes before a partial,
// and a partial before a final, even with type "final". A partial that is not text, or a final
// without text, is malformed, while well-formed objects of no known use are ignored.
TEST(AsrWireProtocolTest, InboundMessagesAreClassifiedInTheProtocolsOrder) {
  struct Row {
    const char* text;
    AsrInboundKind kind;
  } rows[] = {
      {R"({"type":"started","ackSeq":3})", AsrInboundKind::handshake},
      {R"({"type":"resumed"})", AsrInboundKind::handshake},
      {R"({"type":"ack","ackSeq":1})", AsrInboundKind::ack},
      {R"({"type":"stopExpired","partial":"x"})", AsrInboundKind::stopExpired},
      {R"({"partial":"a","final":"b"})", AsrInboundKind::partial},
      {R"({"type":"final","partial":"a"})", AsrInboundKind::partial},
      {R"({"type":"partial","partial":7})", AsrInboundKind::malformed},
      {R"({"final":"done"})", AsrInboundKind::final},
      {R"({"type":"final","text":"t"})", AsrInboundKind::final},
      {R"({"type":"final"})", AsrInboundKind::malformed},
      {R"({"done":true})", AsrInboundKind::done},
      {R"({"type":"done"})", AsrInboundKind::done},
      {R"({"done":false})", AsrInboundKind::ignored},
      {R"({"type":"error","message":"x"})", AsrInboundKind::ignored},
      {R"([1,2])", AsrInboundKind::malformed},
      {"not json", AsrInboundKind::malformed},
  };
  for (const Row& row : rows) EXPECT_EQ(AsrWireProtocol::classify(QString::fromUtf8(row.text)).kind, row.kind) << row.text;
}

}  // namespace
}  // namespace wendrake::asr
