// The send path frames a message as it packs it, so a file chunk is copied once. Its
// frame must be the plain path's (pack, then frame) byte for byte, for random maps
// with byte and text values on both sides of every MessagePack size step, and the
// test daemon's own reader must get the chunk back.
#include <gtest/gtest.h>

#include <random>

#include "app/services/daemon/daemon_frame.h"
#include "app/services/daemon/daemon_message_encoder.h"
#include "app/services/daemon/daemon_messages.h"
#include "tests/peers/test_daemon.h"

namespace wendrake {
namespace {

// Lengths at and around the points where a str or bin header grows.
constexpr std::size_t kSizes[] = {0, 1, 31, 32, 255, 256, 65535, 65536, 70000};

Json randomValue(std::mt19937& rng, int depth) {
  const int kind = std::uniform_int_distribution<int>(0, depth >= 3 ? 5 : 7)(rng);
  const auto size = [&] { return kSizes[std::uniform_int_distribution<std::size_t>(0, std::size(kSizes) - 1)(rng)]; };
  switch (kind) {
    case 0: return Json();
    case 1: return Json(std::uniform_int_distribution<int>(0, 1)(rng) == 1);
    case 2: return Json(std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng));
    case 3: return Json(std::uniform_real_distribution<double>(-1e9, 1e9)(rng));
    case 4: return Json(std::string(size(), char('a' + std::uniform_int_distribution<int>(0, 25)(rng))));
    case 5: {
      std::vector<std::uint8_t> bytes(size());
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      return Json::binary(std::move(bytes));
    }
    case 6: {
      Json list = Json::array();
      const int n = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int i = 0; i < n; ++i) list.push_back(randomValue(rng, depth + 1));
      return list;
    }
    default: {
      Json map = Json::object();
      const int n = std::uniform_int_distribution<int>(0, 5)(rng);
      for (int i = 0; i < n; ++i) map["k" + std::to_string(i) + std::string(size() % 40, 'x')] = randomValue(rng, depth + 1);
      return map;
    }
  }
}

TEST(FileWriteFrameTest, FramingWhilePackingGivesThePlainPathsBytes) {
  for (quint32 seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    Json map = Json::object();
    map["type"] = "FileWrite";
    const int n = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < n; ++i) map["f" + std::to_string(i)] = randomValue(rng, 0);
    ASSERT_EQ(daemon::packMessageFrame(map), encodeFrameLocal(daemon::packMessage(map))) << "seed " << seed;
  }
}

// A file write packs its chunk into the frame straight from the chunk's buffer; the
// frame must be the one the map holding the chunk gives.
TEST(FileWriteFrameTest, AChunkCarriedBesideItsMapGivesTheFrameOfTheMapHoldingIt) {
  for (const std::size_t size : kSizes) {
    QByteArray chunk(qsizetype(size), Qt::Uninitialized);
    for (std::size_t i = 0; i < size; ++i) chunk[qsizetype(i)] = char(i * 13 + 1);
    for (const qint64 offset : {qint64(0), qint64(1) << 33}) {
      Json whole = daemon::encode(daemon::FileWrite{QStringLiteral("/tmp/ü/a.part"), offset, chunk});
      whole["request_id"] = 77;
      Json placeholder = daemon::encode(daemon::FileWrite{QStringLiteral("/tmp/ü/a.part"), offset, QByteArray()});
      placeholder["request_id"] = 77;
      EXPECT_EQ(daemon::packMessageFrame(placeholder, chunk), daemon::packMessageFrame(whole)) << size << " at " << offset;
    }
  }
  // A map without the member, and a value that is not a map, pack as they are.
  const Json plain{{"type", "Ping"}, {"request_id", 3}};
  EXPECT_EQ(daemon::packMessageFrame(plain, QByteArray("ignored")), daemon::packMessageFrame(plain));
  EXPECT_EQ(daemon::packMessageFrame(Json::array({1, 2}), QByteArray("x")), daemon::packMessageFrame(Json::array({1, 2})));
}

TEST(FileWriteFrameTest, AChunkComesBackWholeThroughTheDaemonsReader) {
  for (const qsizetype size : {qsizetype(0), qsizetype(65536), qsizetype(512 * 1024 + 3)}) {
    QByteArray chunk(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) chunk[i] = char(i * 7 + 3);
    Json message = daemon::encode(daemon::FileWrite{QStringLiteral("/tmp/a.part"), 4096, chunk});
    message["request_id"] = 9;  // as the request path sets it, after the encoder
    QString why;
    const std::optional<Json> read = peers::TestDaemon::unframe(daemon::packMessageFrame(message), &why);
    ASSERT_TRUE(read) << why.toStdString();
    const auto& data = (*read)["data"].get_binary();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())), chunk) << size;
    EXPECT_EQ((*read)["offset"], 4096);
    EXPECT_EQ((*read)["request_id"], 9);
    std::vector<std::string> keys;
    for (const auto& [key, value] : message.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "path", "offset", "data", "create_dirs", "request_id"}));
  }
}

}  // namespace
}  // namespace wendrake
