// The frame format on both sides: what the encoders build and how the reader cuts
// a byte stream back into payloads, however it is chunked.
#include "app/services/daemon/frame_reader.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/services/daemon/daemon_frame.h"

namespace wendrake {
namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error where char is
// signed.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

QByteArray payloadOf(int size, char fill = 'p') { return QByteArray(size, fill); }

// The header takes 5 bytes: the version, 1, then the payload length in four bytes, highest first.
// 300 is 0x012C, giving "00 00 01 2c" and 305 bytes in all; 70000 is 0x00011170, which needs a
// third length byte.
TEST(DaemonFrameTest, HeaderIsVersionAndBigEndianLength) {
  EXPECT_EQ(encodeFrameLocal({}).toHex(' '), "01 00 00 00 00");
  EXPECT_EQ(encodeFrameLocal(payloadOf(300)).left(5).toHex(' '), "01 00 00 01 2c");
  EXPECT_EQ(encodeFrameLocal(payloadOf(300)).size(), 305);
  EXPECT_EQ(encodeFrameLocal(payloadOf(70000)).left(5).toHex(' '), "01 00 01 11 70");
}

// Only a successful, non-empty native result is used; a missing encoder, an empty result and a
// failure all give the built-in frame. The result is taken as it is: "native" is no valid frame
// and still comes back unchanged.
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

// Member order matters: the reader and the record exist before the subscriptions that use them,
// and the subscriptions end first. The listeners hold `this`, so an object of this type has to
// stay where it was built.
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
    // The bytes that bufferedBytes() should report after the last chunk, 0 when the chunks end on
    // a frame boundary.
    qsizetype leftOver;
  };
  std::vector<QByteArray> bytewise;
  for (char c : one) bytewise.push_back(QByteArray(1, c));
  // The cuts fall where the reader has to remember its place: after the version byte, halfway
  // through the length, and between header and payload. An empty payload must still be published
  // as a frame, while an empty chunk must not produce one.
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

// Failing is final. The expected lists hold one error each although add() is called twice, so the
// second call must neither report again nor start afresh on the valid frame it brings.
TEST(FrameReaderTest, BrokenHeadersAreReportedOnceAndStopTheReader) {
  struct Case {
    const char* name;
    QByteArray first;
    std::vector<DaemonProtocolVersionMismatch> versions;
    std::vector<DaemonFrameTooLarge> sizes;
  };
  // A length of 0xFFFFFFFF has to be read as unsigned and reported as 4294967295. Taken as a
  // signed 32-bit value it would be -1 and pass as below the limit.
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

// The limit is inclusive: with 16, a payload of 16 bytes is published and one of 17 is reported as
// {17, 16}, the received length and then the limit.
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
  // The input is two frames of 6 bytes each. In the buffered round the first 3 bytes are held as
  // an unfinished header, and the other 9 complete both frames at once. Either way the second
  // frame is at hand when the listener ends the reader, and it must not be published.
  for (const bool buffered : {false, true}) {
    for (const bool destroy : {false, true}) {
      SCOPED_TRACE(std::string(buffered ? "buffered" : "direct") + (destroy ? ", destroyed" : ", disposed"));
      auto reader = std::make_unique<FrameReader>();
      int seen = 0;
      // After a destroy this subscription outlives the reader it came from, so ending it later has
      // to work without its source.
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
        // A disposed reader still accepts add() and ignores what it is given.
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
  // The two frames make 786446 bytes, so 48 full chunks of 16384 and a last one of 14: the final 5
  // bytes of the big payload and the whole 9-byte frame of "next". The end of a long payload and a
  // new frame thus arrive together.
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
  // The feeds differ in who owns the bytes and how they are cut. A raw chunk only points at its
  // bytes, so payloads that are kept may not rely on it after the call. With the first frame in
  // two pieces, the cut after 4 bytes falls inside the length.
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
    // Reads one past the payload's size. In the stream, "first" is followed by the next frame's
    // version byte, 0x01, so a bare view into the chunk would fail here.
    for (const QByteArray& kept : r.got.frames) EXPECT_EQ(kept.constData()[kept.size()], '\0');
    // The first payload goes from "first" to "first++" to "First++" and the empty one grows to
    // "x". Writing in place into shared storage would spoil a neighbour, so each must get storage
    // of its own before it changes.
    r.got.frames[0].append("++");
    r.got.frames[1].append('x');
    r.got.frames[0][0] = 'F';
    EXPECT_EQ(r.got.frames, (std::vector<QByteArray>{"First++", "x", "third!"}));
  }

  // Frames before a broken header are all published before it is reported.
  RecordingReader r;
  // Both listeners write to one list, which shows the order across the two streams and not just
  // within each.
  std::vector<std::string> order;
  Subscription frameOrder = r.reader.frames().listen([&](const QByteArray& f) { order.push_back(f.toStdString()); });
  Subscription errorOrder =
      r.reader.versionErrors().listen([&](const DaemonProtocolVersionMismatch&) { order.push_back("version error"); });
  r.reader.add(frames + bytes({0x07, 0x00}) + encodeFrameLocal("never"));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "", "third!", "version error"}));

  // So are they before a length above the limit.
  RecordingReader limited(8);
  std::vector<std::string> sizeOrder;
  Subscription limitedFrames =
      limited.reader.frames().listen([&](const QByteArray& f) { sizeOrder.push_back(f.toStdString()); });
  Subscription sizeErrors =
      limited.reader.sizeErrors().listen([&](const DaemonFrameTooLarge&) { sizeOrder.push_back("size error"); });
  // The limit is 8: the frames before have at most 6 bytes, while "nine bytes" has 10 and ends the
  // reading. The valid frame after it stays unread.
  limited.reader.add(frames + encodeFrameLocal("nine bytes") + encodeFrameLocal("never"));
  EXPECT_EQ(sizeOrder, (std::vector<std::string>{"first", "", "third!", "size error"}));
}

// Payloads of distinct sizes (empty, shorter than a header, around a header's size,
// larger than a cache line, a few KB) with distinct bytes, and their frames back to back.
std::vector<QByteArray> mixedPayloads() {
  std::vector<QByteArray> out;
  int n = 0;
  // The letters start one further on for each payload: the third, of 4 bytes, is "cdef". Bytes
  // taken from a neighbouring frame or shifted by one therefore show up as a difference. The
  // arrays start uninitialized, so the loop has to fill every byte.
  for (int size : {0, 1, 4, 5, 6, 300, 0, 2000, 17, 64, 3}) {
    QByteArray payload(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + (n + i) % 26);
    out.push_back(payload);
    ++n;
  }
  return out;
}

QByteArray framesOf(const std::vector<QByteArray>& payloads) {
  QByteArray out;
  for (const QByteArray& payload : payloads) out += encodeFrameLocal(payload);
  return out;
}

// Reads `chunks` into a reader whose listener keeps every other payload as it came
// (sharing the reader's storage) and a copy of each one's bytes. Kept payloads must
// not change while the reader goes on, whatever storage it reuses.
void expectChunksReadAs(const std::vector<QByteArray>& chunks, const std::vector<QByteArray>& expected) {
  FrameReader reader;
  std::vector<QByteArray> kept;
  std::vector<std::string> seen;
  // The test on `seen` comes before the new entry is added, so frames 0, 2, 4 and so on are kept,
  // and kept[i] belongs to expected[2 * i]. The payloads that are let go give the reader storage
  // it may reuse while the others are still held.
  Subscription sub = reader.frames().listen([&](const QByteArray& payload) {
    EXPECT_EQ(payload.constData()[payload.size()], '\0');
    if (seen.size() % 2 == 0) kept.push_back(payload);
    seen.push_back(payload.toStdString());
  });
  for (const QByteArray& chunk : chunks) reader.add(chunk);
  // Stops here on a wrong count, since the loops below index `expected` by what was seen.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i], expected[i].toStdString()) << "frame " << i;
  // Checked only after the last chunk, when any reuse of a kept payload's storage would already
  // have changed its bytes.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i], expected[2 * i]) << "kept frame " << 2 * i;
    EXPECT_EQ(kept[i].constData()[kept[i].size()], '\0');
  }
  EXPECT_EQ(reader.bufferedBytes(), 0);
}

// The result only points at the argument's bytes, so the array passed in has to outlive it.
QByteArray rawChunk(const QByteArray& bytes) { return QByteArray::fromRawData(bytes.constData(), bytes.size()); }

TEST(FrameReaderTest, ASplitAtAnyByteGivesTheSameFrames) {
  const std::vector<QByteArray> payloads = mixedPayloads();
  const QByteArray all = framesOf(payloads);
  for (const bool raw : {false, true}) {
    // The frames take 2455 bytes, 2400 of payload and 11 headers of 5. Both ends are included, so
    // the first or the second chunk is empty once.
    for (qsizetype cut = 0; cut <= all.size(); ++cut) {
      SCOPED_TRACE(std::string(raw ? "raw" : "owned") + " chunks cut at " + std::to_string(cut));
      // Raw chunks point into bytes that outlive the reads but not, as far as the
      // reader knows, the call.
      const QByteArray first = all.left(cut);
      const QByteArray second = all.mid(cut);
      expectChunksReadAs(raw ? std::vector<QByteArray>{rawChunk(first), rawChunk(second)}
                             : std::vector<QByteArray>{first, second},
                         payloads);
    }
  }
  // Three pieces, cut at every pair of places in the small frames at the start.
  const std::vector<QByteArray> small(payloads.begin(), payloads.begin() + 5);
  const QByteArray head = framesOf(small);
  for (qsizetype a = 0; a <= head.size(); ++a) {
    for (qsizetype b = a; b <= head.size(); ++b) {
      SCOPED_TRACE("cut at " + std::to_string(a) + " and " + std::to_string(b));
      expectChunksReadAs({head.left(a), head.mid(a, b - a), head.mid(b)}, small);
    }
  }
}

TEST(FrameReaderTest, LongRunsInChunksOfAnySize) {
  // Many frames per chunk, the storage of one run reused by the next while the
  // listener keeps only some payloads.
  std::vector<QByteArray> payloads;
  // The round number is appended to each payload, so the 440 payloads vary in length and content
  // from round to round: the empty one is "7" in round 7 and "12" in round 12. Storage wrongly
  // reused from an earlier round would show.
  for (int round = 0; round < 40; ++round) {
    for (const QByteArray& payload : mixedPayloads()) payloads.push_back(payload + QByteArray::number(round));
  }
  const QByteArray all = framesOf(payloads);
  // From one byte, where each header is spread over five chunks, to everything in a single chunk.
  for (const qsizetype size : {qsizetype{1}, qsizetype{7}, qsizetype{64}, qsizetype{1000}, qsizetype{4096},
                               qsizetype{16 * 1024}, all.size()}) {
    for (const bool raw : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (raw ? " B raw chunks" : " B owned chunks"));
      std::vector<QByteArray> chunks;
      // mid() stops at the end of the data by itself; fromRawData() takes the length as given, so
      // the last raw chunk has to be cut short by hand.
      for (qsizetype at = 0; at < all.size(); at += size) {
        chunks.push_back(raw ? QByteArray::fromRawData(all.constData() + at, std::min(size, all.size() - at))
                             : all.mid(at, size));
      }
      expectChunksReadAs(chunks, payloads);
    }
  }
}

TEST(FrameReaderTest, AListenerMayEndTheReaderInsideARun) {
  // A run of five frames in one chunk; at its k-th frame the listener destroys the
  // reader, disposes of it, or makes it fail by adding a broken header. Nothing is
  // published after that, and nothing is buffered.
  enum class End { destroy, dispose, fail };
  const std::vector<QByteArray> payloads = {"one", "", "three", QByteArray(3000, 'f'), "five"};
  const QByteArray run = framesOf(payloads);
  // The tail is a whole header and 2 of 5 payload bytes, which a reader that went on would hold in
  // its buffer.
  const QByteArray withTail = run + encodeFrameLocal("sixth").left(7);
  for (const End end : {End::destroy, End::dispose, End::fail}) {
    // The first, a middle and the last frame. At the fifth no frame of the run is left, so only
    // the tail could still be buffered by mistake.
    for (const int at : {1, 3, 5}) {
      for (const bool raw : {false, true}) {
        for (const bool tail : {false, true}) {
          SCOPED_TRACE("end " + std::to_string(static_cast<int>(end)) + " at frame " + std::to_string(at) +
                       (raw ? ", raw" : ", owned") + (tail ? ", a frame's start after the run" : ""));
          auto reader = std::make_unique<FrameReader>();
          std::vector<QByteArray> seen;
          int versionErrors = 0;
          Subscription errors =
              reader->versionErrors().listen([&](const DaemonProtocolVersionMismatch&) { ++versionErrors; });
          Subscription sub = reader->frames().listen([&](const QByteArray& payload) {
            // Stored before the reader is ended, since the reference may point at something that
            // ending it frees.
            seen.push_back(payload);
            if (static_cast<int>(seen.size()) != at) return;
            switch (end) {
              case End::destroy:
                reader.reset();
                break;
              case End::dispose:
                reader->dispose();
                break;
              case End::fail:
                // This add() runs inside the one that is publishing. A single wrong version byte
                // is enough to fail, and it has to count at once, not queue behind the frames of
                // the run that are still to come.
                reader->add(bytes({0x09}));
                break;
            }
          });
          const QByteArray& bytesIn = tail ? withTail : run;
          reader->add(raw ? rawChunk(bytesIn) : QByteArray(bytesIn));
          EXPECT_EQ(seen, std::vector<QByteArray>(payloads.begin(), payloads.begin() + at));
          if (end == End::destroy) {
            EXPECT_EQ(reader, nullptr);
            continue;
          }
          // Disposing is not failing: failed() stays false after a dispose, and no version error
          // is reported.
          EXPECT_EQ(reader->failed(), end == End::fail);
          EXPECT_EQ(versionErrors, end == End::fail ? 1 : 0);
          EXPECT_EQ(reader->bufferedBytes(), 0);
          reader->add(encodeFrameLocal("late"));
          EXPECT_EQ(seen.size(), static_cast<std::size_t>(at));
        }
      }
    }
  }
}

// Here the reader is disposed before it has seen any bytes, so there is no run to interrupt and
// nothing to free.
TEST(FrameReaderTest, DisposedReaderPublishesNothing) {
  RecordingReader r;
  r.reader.dispose();
  r.reader.add(encodeFrameLocal("late"));
  EXPECT_TRUE(r.got.frames.empty());
}

}  // namespace
}  // namespace wendrake
