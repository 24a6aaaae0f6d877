// The frame format on both sides: what the encoders build and how the reader cuts
// a byte stream back into payloads, however it is chunked.
#include "app/services/daemon/frame_reader.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/services/daemon/daemon_frame.h"

namespace wendrake {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

QByteArray payloadOf(int size, char fill = 'p') { return QByteArray(size, fill); }

TEST(DaemonFrameTest, HeaderIsVersionAndBigEndianLength) {
  EXPECT_EQ(encodeFrameLocal({}).toHex(' '), "01 00 00 00 00");
  EXPECT_EQ(encodeFrameLocal(payloadOf(300)).left(5).toHex(' '), "01 00 00 01 2c");
  EXPECT_EQ(encodeFrameLocal(payloadOf(300)).size(), 305);
  EXPECT_EQ(encodeFrameLocal(payloadOf(70000)).left(5).toHex(' '), "01 00 01 11 70");
}

TEST(DaemonFrameTest, NativeEncoderFallsBackToTheBuiltInOne) {
  const QByteArray payload = bytes({0x81, 0xA4, 't', 'y', 'p', 'e', 0xA4, 'P', 'i', 'n', 'g'});
  const QByteArray local = encodeFrameLocal(payload);
  struct Case {
    const char* name;
    NativeFrameEncoder native;
    QByteArray expected;
  };
  const std::vector<Case> cases = {
      {"missing library (the process's bridge)", nativeFrameEncoder(), local},
      {"no encoder", NativeFrameEncoder(), local},
      {"empty result", [](const QByteArray&) -> Result<QByteArray, QString> { return QByteArray(); }, local},
      {"failure", [](const QByteArray&) -> Result<QByteArray, QString> { return fail(QStringLiteral("boom")); },
       local},
      {"native frame", [](const QByteArray&) -> Result<QByteArray, QString> { return QByteArray("native"); },
       QByteArray("native")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeFrame(payload, c.native), c.expected);
  }
}

struct ReaderRecord {
  std::vector<QByteArray> frames;
  std::vector<DaemonProtocolVersionMismatch> versions;
  std::vector<DaemonFrameTooLarge> sizes;
};

struct RecordingReader {
  FrameReader reader;
  ReaderRecord got;
  Subscription a = reader.frames().listen([this](const QByteArray& f) { got.frames.push_back(f); });
  Subscription b =
      reader.versionErrors().listen([this](const DaemonProtocolVersionMismatch& m) { got.versions.push_back(m); });
  Subscription c = reader.sizeErrors().listen([this](const DaemonFrameTooLarge& e) { got.sizes.push_back(e); });

  explicit RecordingReader(qint64 limit = kMaxDaemonFramePayload) : reader(limit) {}
};

TEST(FrameReaderTest, CutsFramesOutOfAnyChunking) {
  const QByteArray one = encodeFrameLocal("first");
  const QByteArray two = encodeFrameLocal("second!");
  const QByteArray three = encodeFrameLocal("third");
  const QByteArray empty = encodeFrameLocal({});
  struct Case {
    const char* name;
    std::vector<QByteArray> chunks;
    std::vector<QByteArray> expected;
    qsizetype leftOver;
  };
  std::vector<QByteArray> bytewise;
  for (char c : one) bytewise.push_back(QByteArray(1, c));
  const std::vector<Case> cases = {
      {"one frame, one chunk", {one}, {"first"}, 0},
      {"one byte per chunk", bytewise, {"first"}, 0},
      {"header in two pieces, payload in a third", {one.left(1), one.mid(1, 2), one.mid(3, 2), one.mid(5)},
       {"first"}, 0},
      // Its version byte is taken; two bytes of its length wait.
      {"two frames and the start of a third", {one + two + three.left(3)}, {"first", "second!"}, 2},
      {"the rest of the third completes it", {one + two + three.left(3), three.mid(3)},
       {"first", "second!", "third"}, 0},
      {"an empty payload, then the next frame", {empty + one}, {QByteArray(), "first"}, 0},
      {"an empty chunk publishes nothing", {QByteArray()}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReader r;
    for (const QByteArray& chunk : c.chunks) r.reader.add(chunk);
    EXPECT_EQ(r.got.frames, c.expected);
    EXPECT_TRUE(r.got.versions.empty());
    EXPECT_EQ(r.reader.bufferedBytes(), c.leftOver);
  }
}

TEST(FrameReaderTest, BrokenHeadersAreReportedOnceAndStopTheReader) {
  struct Case {
    const char* name;
    QByteArray first;
    std::vector<DaemonProtocolVersionMismatch> versions;
    std::vector<DaemonFrameTooLarge> sizes;
  };
  const std::vector<Case> cases = {
      {"version byte 2", bytes({0x02, 0x00, 0x00, 0x00, 0x01, 0x00}), {{2, 1}}, {}},
      {"length above the limit",
       bytes({0x01, 0x04, 0x00, 0x00, 0x01}),  // 64 MiB + 1
       {},
       {{kMaxDaemonFramePayload + 1, kMaxDaemonFramePayload}}},
      {"largest possible length", bytes({0x01, 0xFF, 0xFF, 0xFF, 0xFF}), {}, {{0xFFFFFFFFLL, kMaxDaemonFramePayload}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReader r;
    r.reader.add(c.first);
    // Whatever follows a broken header is not read, and nothing is buffered for it.
    r.reader.add(encodeFrameLocal("after"));
    EXPECT_TRUE(r.got.frames.empty());
    EXPECT_EQ(r.got.versions, c.versions);
    EXPECT_EQ(r.got.sizes, c.sizes);
    EXPECT_TRUE(r.reader.failed());
    EXPECT_EQ(r.reader.bufferedBytes(), 0);
  }
  EXPECT_EQ(DaemonProtocolVersionMismatch({2, 1}).toString(), "DaemonProtocolVersionMismatch(received=2, expected=1)");
}

TEST(FrameReaderTest, ALengthAtTheLimitIsStillRead) {
  RecordingReader r(16);
  r.reader.add(encodeFrameLocal(payloadOf(16)));
  r.reader.add(encodeFrameLocal(payloadOf(17)));
  ASSERT_EQ(r.got.frames.size(), 1u);
  EXPECT_EQ(r.got.frames[0].size(), 16);
  EXPECT_EQ(r.got.sizes, (std::vector<DaemonFrameTooLarge>{{17, 16}}));
}

TEST(FrameReaderTest, AListenerMayDestroyOrDisposeOfTheReaderWhileItPublishes) {
  // Frames are cut from the caller's chunk when nothing is held, else from the
  // reader's own buffer, which a dispose or destroy frees under the loop.
  const QByteArray two = encodeFrameLocal("a") + encodeFrameLocal("b");
  for (const bool buffered : {false, true}) {
    for (const bool destroy : {false, true}) {
      SCOPED_TRACE(std::string(buffered ? "buffered" : "direct") + (destroy ? ", destroyed" : ", disposed"));
      auto reader = std::make_unique<FrameReader>();
      int seen = 0;
      Subscription sub = reader->frames().listen([&](const QByteArray&) {
        ++seen;
        if (destroy) {
          reader.reset();
        } else {
          reader->dispose();
        }
      });
      if (buffered) {
        reader->add(two.left(3));
        reader->add(two.mid(3));
      } else {
        reader->add(two);
      }
      EXPECT_EQ(seen, 1);
      if (destroy) {
        EXPECT_EQ(reader, nullptr);
      } else {
        EXPECT_EQ(reader->bufferedBytes(), 0);
        reader->add(encodeFrameLocal("late"));
        EXPECT_EQ(seen, 1);
      }
    }
  }
}

TEST(FrameReaderTest, AFrameInManyPiecesIsReadWhole) {
  RecordingReader r;
  const QByteArray big = payloadOf(768 * 1024, 'z');
  const QByteArray framed = encodeFrameLocal(big) + encodeFrameLocal("next");
  for (qsizetype at = 0; at < framed.size(); at += 16 * 1024) r.reader.add(framed.mid(at, 16 * 1024));
  ASSERT_EQ(r.got.frames.size(), 2u);
  EXPECT_EQ(r.got.frames[0], big);
  EXPECT_EQ(r.got.frames[1], QByteArray("next"));
  EXPECT_EQ(r.reader.bufferedBytes(), 0);
}

TEST(FrameReaderTest, KeptPayloadsStayWholeEndedAndApartFromEachOther) {
  // Payloads of one chunk may share storage: each must still end in a '\0', outlive
  // its chunk and change alone.
  const QByteArray frames = encodeFrameLocal("first") + encodeFrameLocal({}) + encodeFrameLocal("third!");
  const QByteArray withTail = frames + encodeFrameLocal("tail").left(3);
  struct Case {
    const char* name;
    std::function<void(FrameReader&)> feed;
  };
  const std::vector<Case> cases = {
      {"owned chunk", [&](FrameReader& r) { r.add(QByteArray(frames.constData(), frames.size())); }},
      {"raw chunk", [&](FrameReader& r) { r.add(QByteArray::fromRawData(frames.constData(), frames.size())); }},
      {"with a frame's start after them", [&](FrameReader& r) { r.add(QByteArray(withTail)); }},
      {"the first in two pieces", [&](FrameReader& r) {
         r.add(frames.left(4));
         r.add(QByteArray(frames.mid(4)));
       }},
      {"one frame per chunk", [&](FrameReader& r) {
         for (const char* text : {"first", "", "third!"}) r.add(encodeFrameLocal(QByteArray(text)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingReader r;
    c.feed(r.reader);
    ASSERT_EQ(r.got.frames, (std::vector<QByteArray>{"first", QByteArray(), "third!"}));
    for (const QByteArray& kept : r.got.frames) EXPECT_EQ(kept.constData()[kept.size()], '\0');
    r.got.frames[0].append("++");
    r.got.frames[1].append('x');
    r.got.frames[0][0] = 'F';
    EXPECT_EQ(r.got.frames, (std::vector<QByteArray>{"First++", "x", "third!"}));
  }

  // Frames before a broken header are all published before it is reported.
  RecordingReader r;
  std::vector<std::string> order;
  Subscription frameOrder = r.reader.frames().listen([&](const QByteArray& f) { order.push_back(f.toStdString()); });
  Subscription errorOrder =
      r.reader.versionErrors().listen([&](const DaemonProtocolVersionMismatch&) { order.push_back("version error"); });
  r.reader.add(frames + bytes({0x07, 0x00}) + encodeFrameLocal("never"));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "", "third!", "version error"}));
}

TEST(FrameReaderTest, DisposedReaderPublishesNothing) {
  RecordingReader r;
  r.reader.dispose();
  r.reader.add(encodeFrameLocal("late"));
  EXPECT_TRUE(r.got.frames.empty());
}

}  // namespace
}  // namespace wendrake
