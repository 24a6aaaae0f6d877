// The daemon's own MessagePack reader against nlohmann's on the same bytes: random
// values in every encoding the format allows for them (including wider ones than a
// writer would pick), their truncations and random corruptions; and the tmux daemon
// writing a file write's chunk straight from its frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <QWebSocket>

#include "tests/peers/daemon_msgpack.h"
#include "tests/peers/daemon_wire.h"
#include "tests/peers/test_daemon_files.h"
#include "tests/peers/test_daemon.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes random MessagePack: each value in a randomly chosen encoding wide enough
// for it, so every type and size step appears.
class RandomPack {
 public:
  // `maxLength` bounds strings and binaries (wider encodings still appear).
  explicit RandomPack(std::uint64_t seed, std::size_t maxLength = 70000) : rng_(seed), maxLength_(maxLength) {}

  // A map of `members` random members, some keys repeated.
  Bytes map(int members, int depth) {
    // Values sit one level below their map and stop nesting at depth 4, so a depth of 0 allows
    // three levels of containers under this map and a depth of 2 allows one.
    Bytes out;
    writeMap(out, members, depth);
    return out;
  }

  // {"type":"FileWrite",...} with "data" somewhere among random members (sometimes
  // twice, sometimes not a binary): the shape of a file write.
  Bytes fileWrite(std::size_t chunk) {
    Bytes out;
    // Five to nine members, so the count always fits the fix form and header() is free to pick any
    // of its three forms.
    const int extra = pick(0, 4);
    const int members = 5 + extra;
    header(out, 0x80, 0xDE, 0xDF, members, 15);
    const int dataAt = pick(0, members - 1);
    // The step of 1 to members - 1, wrapped round, can never land on dataAt: with 5 members,
    // dataAt 3 and a step of 4, "type" goes to (3 + 4) % 5 = 2.
    const int typeAt = (dataAt + pick(1, members - 1)) % members;
    for (int i = 0; i < members; ++i) {
      if (i == dataAt) {
        text(out, "data");
        if (pick(0, 9) == 0) {
          value(out, 1);
        } else {
          binary(out, chunk);
        }
      } else if (i == typeAt) {
        text(out, "type");
        text(out, "FileWrite");
      } else {
        // "data" is among the filler keys, so a second one may come before or after the intended
        // one, with a value of any kind. Both readers must then settle on the same value.
        static const char* keys[] = {"request_id", "path", "offset", "create_dirs", "data", "x"};
        text(out, keys[pick(0, 5)]);
        value(out, 1);
      }
    }
    return out;
  }

  // Both ends are included, so an index into an array of six is pick(0, 5). lo must not exceed hi:
  // the distribution's behaviour is undefined for an empty range.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937_64& rng() { return rng_; }

 private:
  static void be(Bytes& out, std::uint64_t v, int width) {
    // Most significant byte first, as MessagePack stores its numbers: 0x1234 in two bytes goes out
    // as 0x12, then 0x34.
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  // A count in the fix form (when it fits and is chosen), or 16 or 32 bits.
  void header(Bytes& out, std::uint8_t fix, std::uint8_t w16, std::uint8_t w32, std::size_t n, std::size_t fixMax) {
    // A count too big for the fix form starts the choice at 1, and one above 0xFFFF falls through
    // to 32 bits whichever form was picked. A count of 18 with fixMax 15 becomes DE 00 12 or DF 00
    // 00 00 12.
    const int form = pick(n <= fixMax ? 0 : 1, 2);
    if (form == 0) {
      out.push_back(static_cast<std::uint8_t>(fix | n));
    } else if (form == 1 && n <= 0xFFFF) {
      out.push_back(w16);
      be(out, n, 2);
    } else {
      out.push_back(w32);
      be(out, n, 4);
    }
  }

  // A length with an 8-, 16- or 32-bit count (the narrowest allowed or any wider).
  void sized(Bytes& out, std::uint8_t w8, std::size_t n) {
    const int narrowest = n <= 0xFF ? 0 : n <= 0xFFFF ? 1 : 2;
    const int form = pick(narrowest, 2);
    // This relies on the tags for 8, 16 and 32 bits being consecutive, as they are from 0xC4, 0xC7
    // and 0xD9. A binary of 300 bytes needs form 1 at least, which gives C5 01 2C.
    out.push_back(static_cast<std::uint8_t>(w8 + form));
    be(out, n, 1 << form);
  }

  // A finite float or double within ±limit.
  template <class F, class Bits>
  void real(Bytes& out, std::uint8_t tag, F limit) {
    // The limits keep every generated value finite. A NaN is not equal to itself, so
    // expectSameRead would fail on one even if both readers had read it alike.
    const F f = std::uniform_real_distribution<F>(-limit, limit)(rng_);
    Bits bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    out.push_back(tag);
    be(out, bits, sizeof bits);
  }

  std::size_t length() {
    // One draw in four takes a step on either side of a size boundary (31/32, 255/256,
    // 65535/65536); the rest stay at 40 or less to keep payloads small. The cap covers both, so
    // with a maxLength of 300 the step 65536 becomes 300.
    static const std::size_t steps[] = {0, 1, 5, 15, 31, 32, 255, 256, 1000, 65535, 65536, 70000};
    return std::min(maxLength_, pick(0, 3) == 0 ? steps[pick(0, 11)] : static_cast<std::size_t>(pick(0, 40)));
  }

  void text(Bytes& out, const std::string& s) {
    // Short strings take the fix form only half the time. The other half go through sized(), so
    // even an empty string can turn up with a 32-bit length.
    if (s.size() <= 31 && pick(0, 1) == 0) {
      out.push_back(static_cast<std::uint8_t>(0xA0 | s.size()));
    } else {
      sized(out, 0xD9, s.size());  // str8, str16 or str32
    }
    out.insert(out.end(), s.begin(), s.end());
  }

  void binary(Bytes& out, std::size_t n) {
    sized(out, 0xC4, n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(rng_()));
  }

  std::string randomText(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng_());  // any bytes: neither side checks UTF-8
    return s;
  }

  void writeMap(Bytes& out, int members, int depth) {
    header(out, 0x80, 0xDE, 0xDF, static_cast<std::size_t>(members), 15);
    for (int i = 0; i < members; ++i) {
      static const char* keys[] = {"type", "path", "data", "offset", "k"};
      // Two keys in three come from the short list, which makes repeats and a "data" member common
      // at any level. Random keys are cut below 300 bytes by the remainder: 256 stays 256, while
      // 70000 becomes 100.
      text(out, pick(0, 2) == 0 ? randomText(length() % 300) : std::string(keys[pick(0, 4)]));
      value(out, depth + 1);
    }
  }

  void value(Bytes& out, int depth) {
    // Kinds 12 and 13 are the containers. Leaving them out from depth 4 on is what ends the
    // recursion between value() and writeMap().
    const int kind = pick(0, depth < 4 ? 13 : 11);
    switch (kind) {
      case 0: out.push_back(0xC0); break;
      case 1: out.push_back(pick(0, 1) ? 0xC3 : 0xC2); break;
      case 2: {  // unsigned, in its narrowest or any wider form
        static const std::uint64_t tops[] = {0x7F, 0xFF, 0xFFFF, 0xFFFFFFFF, ~0ULL};
        const int size = pick(0, 4);
        // Choosing the size before the value makes small numbers as likely as huge ones; a single
        // draw over 64 bits would almost never give one that fits a byte.
        const std::uint64_t v = std::uniform_int_distribution<std::uint64_t>(0, tops[size])(rng_);
        // Form 0 is the single-byte number, and forms 1 to 4 are a tag with 1, 2, 4 or 8 bytes.
        // The value 200 may take forms 1 to 4; in form 3 it is CE 00 00 00 C8.
        const int form = pick(v <= 0x7F ? 0 : v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFF ? 3 : 4, 4);
        if (form == 0) {
          out.push_back(static_cast<std::uint8_t>(v));
        } else {
          out.push_back(static_cast<std::uint8_t>(0xCB + form));  // 0xCC..0xCF
          be(out, v, 1 << (form - 1));
        }
        break;
      }
      case 3: {  // signed, either sign
        static const std::int64_t tops[] = {31, 127, 32767, 2147483647, INT64_MAX};
        const int size = pick(0, 4);
        // Writing the lower bound as -top - 1 reaches INT64_MIN without overflowing, since
        // -INT64_MAX is still representable.
        const std::int64_t v = std::uniform_int_distribution<std::int64_t>(-tops[size] - 1, tops[size])(rng_);
        const auto fits = [&](int bytes) {
          // Eight bytes hold every value, and this early answer also keeps the shift below from
          // reaching the sign bit. It guarantees that the widening loop ends at form 3 at the
          // latest.
          if (bytes == 8) return true;
          const std::int64_t lim = std::int64_t(1) << (8 * bytes - 1);
          return v >= -lim && v < lim;
        };
        // For -32 to -1 the low byte is itself the whole encoding: -1 is 0xFF and -32 is 0xE0.
        if (v >= -32 && v < 0 && pick(0, 1) == 0) {
          out.push_back(static_cast<std::uint8_t>(v));
          break;
        }
        // The width is picked first and then widened until the value fits. For -200, form 0 is too
        // narrow, so it moves to form 1 and writes D1 FF 38. Positive values are written with
        // signed tags here too.
        int form = pick(0, 3);
        while (!fits(1 << form)) ++form;
        out.push_back(static_cast<std::uint8_t>(0xD0 + form));
        be(out, static_cast<std::uint64_t>(v), 1 << form);
        break;
      }
      case 4: real<float, std::uint32_t>(out, 0xCA, 1e6f); break;
      case 5: real<double, std::uint64_t>(out, 0xCB, 1e12); break;
      case 6: case 7: text(out, randomText(length())); break;
      case 8: case 9: binary(out, length()); break;
      case 10: {  // an extension now and then: the slow reader's business
        if (pick(0, 1) == 0) {
          static const std::uint8_t fixed[] = {0xD4, 0xD5, 0xD6, 0xD7, 0xD8};
          const int i = pick(0, 4);
          out.push_back(fixed[i]);
          out.push_back(static_cast<std::uint8_t>(pick(0, 255)));
          // The five fixed tags stand for 1, 2, 4, 8 and 16 bytes, hence 1 << i. The type byte
          // written before them is not part of that size.
          for (int k = 0; k < (1 << i); ++k) out.push_back(static_cast<std::uint8_t>(rng_()));
        } else {
          const std::size_t n = static_cast<std::size_t>(pick(0, 40));
          sized(out, 0xC7, n);
          // The type byte comes after the length and is not counted in it, so an extension of
          // length 0 still has this byte.
          out.push_back(static_cast<std::uint8_t>(pick(0, 255)));
          for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint8_t>(rng_()));
        }
        break;
      }
      case 11: out.push_back(static_cast<std::uint8_t>(0xE0 | pick(0, 31))); break;
      case 12: {
        // Up to 18 elements, past the 15 that the fix form can count, so some arrays are forced
        // into the wider headers. Zero gives an empty array.
        const int n = pick(0, 18);
        header(out, 0x90, 0xDC, 0xDD, static_cast<std::size_t>(n), 15);
        for (int i = 0; i < n; ++i) value(out, depth + 1);
        break;
      }
      // The depth is passed on unchanged because writeMap() adds the level itself, where the array
      // case adds it in its own loop.
      default: writeMap(out, pick(0, 18), depth); break;
    }
  }

  std::mt19937_64 rng_;
  std::size_t maxLength_;
};

// The bytes in a buffer of exactly their size, so a read past them is a sanitizer error.
std::unique_ptr<std::uint8_t[]> exact(const Bytes& bytes, std::size_t n) {
  // One byte is allocated even for an empty input. The copy is skipped then, since an empty
  // vector's data() may be null and memcpy does not accept a null pointer even for zero bytes.
  auto out = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(1, n));
  if (n) std::memcpy(out.get(), bytes.data(), n);
  return out;
}

std::optional<Json> nlohmannRead(const std::uint8_t* p, std::size_t n) {
  // Strict mode refuses bytes left over after the value. Failure comes back as a discarded value
  // rather than an exception; a valid nil is a null Json, not a discarded one, and so still counts
  // as read.
  Json j = Json::from_msgpack(p, p + n, /*strict=*/true, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Ours and nlohmann's agree on `n` bytes; the view form agrees too, its "data" put back.
void expectSameRead(const Bytes& bytes, std::size_t n, const std::string& where) {
  const auto buffer = exact(bytes, n);
  const std::optional<Json> theirs = nlohmannRead(buffer.get(), n);
  const std::optional<Json> ours = peers::readDaemonMsgpack(buffer.get(), n);
  // A failed ASSERT leaves only this helper, and the calling loop goes on to its next input. The
  // `where` text is therefore what ties a failure to its seed and round.
  ASSERT_EQ(ours.has_value(), theirs.has_value()) << where;
  // Compared, not printed: a random string need not be UTF-8 and Json's dump would throw.
  if (ours) {
    ASSERT_TRUE(*ours == *theirs) << where;
  }

  peers::DaemonMsgpackBytes view;
  std::optional<Json> viewed = peers::readDaemonMsgpack(buffer.get(), n, "data", view);
  ASSERT_EQ(viewed.has_value(), theirs.has_value()) << where;
  if (!viewed) {
    EXPECT_FALSE(view.found) << where;
    return;
  }
  // The view points into `buffer`, so the bounds are checked and the bytes copied back while that
  // buffer is alive. The rebuilt binary has no subtype, so an extension passed off as plain bytes
  // would fail the final comparison.
  if (view.found) {
    ASSERT_TRUE(viewed->is_object()) << where;
    ASSERT_TRUE((*viewed)["data"].is_null()) << where;
    ASSERT_GE(view.data, buffer.get()) << where;
    ASSERT_LE(view.data + view.size, buffer.get() + n) << where;
    (*viewed)["data"] = Json::binary(Json::binary_t::container_type(view.data, view.data + view.size));
  }
  ASSERT_TRUE(*viewed == *theirs) << where;
}

TEST(DaemonMsgpackTest, ReadsWhatNlohmannReadsInEveryEncoding) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    RandomPack pack(seed);
    // Every fourth seed is a file write, with a chunk of up to 150000 bytes so that many need a
    // 32-bit length. The seeds are fixed, so the number in a failure message is enough to build
    // the same bytes again.
    const Bytes bytes = seed % 4 == 0 ? pack.fileWrite(static_cast<std::size_t>(pack.pick(0, 150000)))
                                      : pack.map(pack.pick(0, 12), 0);
    expectSameRead(bytes, bytes.size(), "seed " + std::to_string(seed));
  }
}

TEST(DaemonMsgpackTest, TruncationsAndCorruptionsAreRefusedAsNlohmannRefusesThem) {
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    // Multiplying the seed gives other streams than the previous test's, and the cap of 300 keeps
    // payloads short enough to cut at many places.
    RandomPack pack(seed * 7919, 300);
    const Bytes whole = seed % 3 == 0 ? pack.fileWrite(static_cast<std::size_t>(pack.pick(0, 600)))
                                      : pack.map(pack.pick(1, 6), 2);
    // Every cut of a small payload (a few hundred of a large one) is incomplete.
    const std::size_t step = std::max<std::size_t>(1, whole.size() / 300);
    // The loop stops before the full size, the one length that must be accepted. A payload of 3000
    // bytes has a step of 10 and so 300 cuts; one under 600 bytes is cut at every byte.
    for (std::size_t n = 0; n < whole.size(); n += step) {
      const auto buffer = exact(whole, n);
      EXPECT_FALSE(peers::readDaemonMsgpack(buffer.get(), n)) << "seed " << seed << " cut at " << n;
      peers::DaemonMsgpackBytes view;
      EXPECT_FALSE(peers::readDaemonMsgpack(buffer.get(), n, "data", view)) << "seed " << seed << " cut at " << n;
      EXPECT_FALSE(view.found);
    }
    // A trailing byte is refused as well (strict).
    Bytes longer = whole;
    // 0xC0 is a complete nil by itself, so nothing about the extra byte is malformed; only its
    // position after the finished map is.
    longer.push_back(0xC0);
    expectSameRead(longer, longer.size(), "seed " + std::to_string(seed) + " trailing byte");
    // Random bytes overwritten, inserted or removed: both readers agree.
    for (int round = 0; round < 30; ++round) {
      // Each round starts again from the whole payload, so at most three edits ever add up. The
      // result may still be valid MessagePack, which is why only agreement is expected and not
      // refusal.
      Bytes bent = whole;
      const int edits = pack.pick(1, 3);
      // Erasing may leave nothing, and the pick below would then be asked for the empty range 0 to
      // -1.
      for (int e = 0; e < edits && !bent.empty(); ++e) {
        const std::size_t at = static_cast<std::size_t>(pack.pick(0, int(bent.size()) - 1));
        switch (pack.pick(0, 2)) {
          case 0: bent[at] = static_cast<std::uint8_t>(pack.rng()()); break;
          case 1: bent.insert(bent.begin() + std::ptrdiff_t(at), static_cast<std::uint8_t>(pack.rng()())); break;
          default: bent.erase(bent.begin() + std::ptrdiff_t(at)); break;
        }
      }
      expectSameRead(bent, bent.size(), "seed " + std::to_string(seed) + " round " + std::to_string(round));
    }
  }
}

TEST(DaemonMsgpackTest, HostileHeadersAreRefusedWithoutReadingOrReserving) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // 0x91 is an array of one element, so each byte opens one more level. The nil at the end makes
  // the nesting complete, so the refusal is due to depth and not to missing input.
  Bytes deep(peers::kDaemonMsgpackMaxDepth + 5, 0x91);
  deep.push_back(0xC0);
  Bytes deepEnough(peers::kDaemonMsgpackMaxDepth - 1, 0x91);
  deepEnough.push_back(0xC0);
  // The huge counts come with at most one item behind them, so a reader that trusted the header
  // would reserve gigabytes or run off the buffer. The two key cases are well-formed MessagePack,
  // but a Json object takes only string keys.
  const Case refused[] = {
      {"nothing", {}},
      {"never-used byte", {0xC1}},
      {"array of 4G elements, none there", {0xDD, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"map of 4G members, none there", {0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0xC0}},
      {"bin32 of 4 GiB", {0xC6, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"str32 of 4 GiB", {0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}},
      {"bin16 length cut", {0xC5, 0x01}},
      {"uint64 cut", {0xCF, 0x00, 0x00, 0x00}},
      {"map with an integer key", {0x81, 0x01, 0xC0}},
      {"map with a binary key", {0x81, 0xC4, 0x01, 0x41, 0xC0}},
      {"data member cut in its length", {0x81, 0xA4, 'd', 'a', 't', 'a', 0xC6, 0x00, 0x00}},
      {"data member longer than the payload", {0x81, 0xA4, 'd', 'a', 't', 'a', 0xC4, 0x05, 0x01}},
      {"nested deeper than the limit", deep},
  };
  for (const Case& c : refused) {
    const auto buffer = exact(c.bytes, c.bytes.size());
    EXPECT_FALSE(peers::readDaemonMsgpack(buffer.get(), c.bytes.size())) << c.what;
    peers::DaemonMsgpackBytes view;
    EXPECT_FALSE(peers::readDaemonMsgpack(buffer.get(), c.bytes.size(), "data", view)) << c.what;
    EXPECT_FALSE(view.found) << c.what;
  }
  // Just inside the limit, the same as nlohmann.
  expectSameRead(deepEnough, deepEnough.size(), "nested to the limit");
}

TEST(DaemonMsgpackTest, FramesLeaveAFileWritesBytesWhereTheyCame) {
  // 70000 bytes is past what a 16-bit length can hold, so the chunk travels with a 32-bit one.
  const QByteArray chunk(70000, 'z');
  Json write{{"type", "FileWrite"}, {"request_id", 4}, {"path", "/x"}, {"offset", 9},
             {"data", Json::binary(Json::binary_t::container_type(chunk.begin(), chunk.end()))}};
  const QByteArray frame = peers::buildDaemonFrame(write);
  QByteArrayView data;
  const std::optional<Json> map = peers::readDaemonFrameViewingData(frame, data);
  ASSERT_TRUE(map);
  EXPECT_TRUE((*map)["data"].is_null());
  EXPECT_EQ(QByteArrayView(chunk), data);
  // The view must lie inside the frame's own memory, which shows that the chunk was not copied. It
  // also means `data` is usable only while `frame` is alive and unchanged.
  EXPECT_GE(data.data(), frame.constData());
  EXPECT_LE(data.data() + data.size(), frame.constData() + frame.size());
  EXPECT_EQ(json::readInt(*map, "offset"), 9);

  // No binary "data": a null view, the map as it came.
  const QByteArray plain = peers::buildDaemonFrame(Json{{"type", "Ping"}, {"data", "text"}});
  // `data` still holds the view from the first frame, so this also checks that a frame without a
  // binary clears it instead of leaving the old one behind.
  const std::optional<Json> ping = peers::readDaemonFrameViewingData(plain, data);
  ASSERT_TRUE(ping);
  EXPECT_TRUE(data.isNull());
  EXPECT_EQ((*ping)["data"], "text");
  EXPECT_EQ(*ping, *peers::readDaemonFrame(plain));
}

// The tmux daemon keeping lengths only writes each chunk from its frame; the one
// keeping the bytes records them. Both put the same bytes on disk.
TEST(DaemonMsgpackTest, TheTmuxDaemonWritesChunksFromTheirFrames) {
  for (const bool keepBytes : {false, true}) {
    QTemporaryDir root;
    peers::TmuxTestDaemon daemon(peers::TmuxTestDaemonOptions{.daemonId = QStringLiteral("wire-files"),
                                                              .recordFileData = keepBytes});
    QString why;
    ASSERT_TRUE(daemon.start(&why)) << qPrintable(why);
    ASSERT_NE(daemon.listen(), 0);
    daemon.serveFilesFrom(root.path());
    // Every token is accepted, so the "t" in the Auth message below is enough.
    daemon.setTokenCheck([](const QString&) { return true; });

    QWebSocket socket;
    std::vector<Json> frames;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray& bytes) {
      if (auto map = peers::readDaemonFrame(bytes)) frames.push_back(std::move(*map));
    });
    socket.open(QUrl(daemon.url()));
    // The socket has to be connected before anything is sent, because QWebSocket does not queue
    // messages for a connection still being made.
    ASSERT_TRUE(testing::waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 8000));
    socket.sendBinaryMessage(peers::buildDaemonFrame(Json{{"type", "Auth"}, {"token", "t"}}));
    const auto write = [&](qint64 offset, const QByteArray& bytes, int id) {
      socket.sendBinaryMessage(peers::buildDaemonFrame(
          Json{{"type", "FileWrite"}, {"request_id", id}, {"path", "~/out/f.bin"}, {"offset", offset},
               {"create_dirs", true},
               {"data", Json::binary(Json::binary_t::container_type(bytes.begin(), bytes.end()))}}));
    };
    QByteArray big(300000, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes. Adding i >> 9 shifts the pattern by one every 512
    // bytes, so a chunk written one such stretch too early or too late would not match.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 9));
    write(0, big.left(100000), 1);
    write(100000, big.mid(100000), 2);
    // An empty chunk at the end of the file must still be answered and recorded, and must leave
    // the 300000 bytes as they are.
    write(big.size(), QByteArray(), 3);
    // Other frames may arrive as well, so only the write results are counted. The file is read
    // after all three, when every chunk must already be on disk.
    ASSERT_TRUE(testing::waitFor(
        [&] { return std::count_if(frames.begin(), frames.end(), [](const Json& f) { return f.value("type", "") == "FileWriteResult"; }) == 3; },
        8000));
    QFile written(root.path() + "/out/f.bin");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), big) << "keepBytes " << keepBytes;

    const std::vector<peers::DaemonMessage> writes = daemon.messagesOfType(QStringLiteral("FileWrite"));
    ASSERT_EQ(writes.size(), 3u);
    const qsizetype lengths[] = {100000, 200000, 0};
    for (std::size_t i = 0; i < 3; ++i) {
      // With recording on, the logged message has the bytes themselves; with it off, "data" is
      // gone and "data_length" stands in for it. The file server's own log, checked below, has the
      // length in both modes.
      if (keepBytes) {
        ASSERT_TRUE(writes[i].map["data"].is_binary());
        EXPECT_EQ(qsizetype(writes[i].map["data"].get_binary().size()), lengths[i]);
      } else {
        EXPECT_FALSE(writes[i].map.contains("data"));
        EXPECT_EQ(json::readInt(writes[i].map, "data_length"), lengths[i]);
      }
    }
    const auto served = daemon.fileServer()->requestsOfType(QStringLiteral("FileWrite"));
    ASSERT_EQ(served.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(served[i].length, lengths[i]);
  }
}

}  // namespace
}  // namespace wendrake
