// The image strip's thumbnail cache against the test daemon's files, the files
// screen's LRU store, image shrinking and image detection.
#include "tests/app/services/files/file_service_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include "app/screens/terminal/components/daemon_terminal_thumbnail_cache.h"
#include "app/services/files/image_detection.h"
#include "app/services/files/thumb_cache.h"

namespace wendrake {
namespace {

// Tests two thumbnail stores and the helpers that shrink images and recognise them by name. The
// terminal cache answers at once with a status and loads behind the scenes, so its tests ask,
// drive the event loop and ask again, and move the fixture's clock to make a file due for another
// check. ThumbCache answers directly and needs neither a loop nor a service. Generated PNGs of
// different sizes tell one version of a file from another.
QByteArray pngOf(int w, int h, bool noise = false) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 200));
  // Random pixels hardly compress, which makes a large file from a modest image. The fixed seed
  // gives the same pixels on each run.
  if (noise) {
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, rng.generate());
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Reads only the dimensions through the image reader; the picture itself is not needed.
QSize sizeOf(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).size();
}

class TerminalThumbnailsTest : public testing::FileServiceFixture {
 protected:
  TerminalThumbnail ask(const QString& path) { return cache.thumbnailFor("c1", service, path); }
  // Asks until the path's thumbnail is no longer loading.
  TerminalThumbnail settled(const QString& path) {
    TerminalThumbnail t = ask(path);
    // Each poll is a new ask. The result of drive is dropped, so after 2 s this may return a
    // thumbnail that is still loading; callers check the status.
    drive([&] { return (t = ask(path)).status != TerminalThumbnail::Status::loading; }, Millis(2000));
    return t;
  }
  DaemonTerminalThumbnailCache cache;
};

TEST_F(TerminalThumbnailsTest, FirstAskLoadsOnceThenChecksEveryThreeSeconds) {
  ASSERT_TRUE(connected());
  writeLocal(root + "/a.png", pngOf(40, 20));
  int notices = 0;
  QObject::connect(&cache, &TerminalThumbnailCache::changed, [&] { ++notices; });
  EXPECT_EQ(ask(root + "/a.png").status, TerminalThumbnail::Status::loading);
  // The second ask comes while the first load is under way and must join it, which the count of
  // one FileStat below proves.
  EXPECT_EQ(ask(root + "/a.png").status, TerminalThumbnail::Status::loading);
  ASSERT_TRUE(drive([&] { return notices == 1; }));
  EXPECT_EQ(files->requestsOfType("FileStat").size(), 1u) << "one fetch per path at a time";
  EXPECT_EQ(ask(root + "/a.png").status, TerminalThumbnail::Status::ready);

  // Only 2 s have passed, less than the 3 s between checks, so the cached answer is given without
  // a new FileStat.
  clock.advance(Millis(2000));
  EXPECT_EQ(ask(root + "/a.png").status, TerminalThumbnail::Status::ready);
  EXPECT_EQ(files->requestsOfType("FileStat").size(), 1u);
  // The file changes; 4 s on it is checked, the old one answered meanwhile, then the new one.
  writeLocal(root + "/a.png", pngOf(60, 20));
  clock.advance(Millis(2000));
  // This ask does two things: it returns the old bytes and starts the check that brings the new
  // ones.
  const QByteArray old = ask(root + "/a.png").bytes;
  EXPECT_EQ(sizeOf(old), QSize(40, 20));
  ASSERT_TRUE(drive([&] { return notices == 2; }));
  EXPECT_EQ(sizeOf(ask(root + "/a.png").bytes), QSize(60, 20));
  // One read for each version of the file; the asks in between were answered from the cache.
  EXPECT_EQ(files->requestsOfType("FileRead").size(), 2u);

  // Not an image, a folder, a missing file: unavailable.
  writeLocal(root + "/n.txt", "x");
  EXPECT_EQ(settled(root + "/n.txt").status, TerminalThumbnail::Status::unavailable);
  EXPECT_EQ(settled(root).status, TerminalThumbnail::Status::unavailable);
  EXPECT_EQ(settled(root + "/gone.png").status, TerminalThumbnail::Status::unavailable);
}

TEST_F(TerminalThumbnailsTest, LargeImagesNeedDaemonPreviews) {
  const QByteArray big = pngOf(1100, 1000, true);
  // The noisy image has 1100 × 1000 × 3 = 3,300,000 bytes of colour data, and this asks for more
  // than 3,145,728 − 400,000 = 2,745,728.
  ASSERT_GT(big.size(), 3 * 1024 * 1024 - 400000);
  ASSERT_GT(big.size(), DaemonTerminalThumbnailCache::kWholeReadLimit);
  ASSERT_TRUE(connected());
  writeLocal(root + "/big.png", big);
  EXPECT_EQ(settled(root + "/big.png").status, TerminalThumbnail::Status::unavailable);
  EXPECT_TRUE(files->requestsOfType("FileRead").empty()) << "never read whole";

  peers::DaemonAuthOk ok = daemon.authOk();
  ok.capabilities = QStringList{"file-image-preview-cache"};
  daemon.setAuthOk(ok);
  // The capabilities travel with the answer to authentication, so a new list takes effect only on
  // a new connection.
  disconnect();
  ASSERT_TRUE(connected());
  // A new cache, because the first one has already settled on "unavailable" for this path.
  DaemonTerminalThumbnailCache withPreviews;
  TerminalThumbnail t = withPreviews.thumbnailFor("c1", service, root + "/big.png");
  ASSERT_TRUE(drive([&] {
    return (t = withPreviews.thumbnailFor("c1", service, root + "/big.png")).status != TerminalThumbnail::Status::loading;
  }));
  ASSERT_EQ(t.status, TerminalThumbnail::Status::ready);
  const QSize preview = sizeOf(t.bytes);
  EXPECT_LE(std::max(preview.width(), preview.height()), DaemonTerminalThumbnailCache::kPreviewBox);
}

TEST_F(TerminalThumbnailsTest, TheLeastRecentlyUsedGoesPastEitherLimit) {
  ASSERT_TRUE(connected());
  const QByteArray small = pngOf(4, 4);
  // One file more than the 128 entries the cache holds.
  for (int i = 0; i < 129; ++i) writeLocal(root + QStringLiteral("/s%1.png").arg(i), small);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(settled(root + QStringLiteral("/s%1.png").arg(i)).status, TerminalThumbnail::Status::ready);
  // Gives the coming use of s0 a later time than the loads before it.
  clock.advance(Millis(100));
  ask(root + "/s0.png");  // s0 used again: s1 is now the oldest
  ASSERT_EQ(settled(root + "/s128.png").status, TerminalThumbnail::Status::ready);
  EXPECT_EQ(cache.size(), 128);
  EXPECT_EQ(ask(root + "/s0.png").status, TerminalThumbnail::Status::ready);
  EXPECT_EQ(ask(root + "/s1.png").status, TerminalThumbnail::Status::loading) << "evicted with its path";
  // The condition never holds, so this just runs the loop for 300 ms and lets the load started by
  // the ask for s1 finish.
  drive([] { return false; }, Millis(300));

  // Bytes: four images of 2 MiB fill the 8 MiB exactly; a small fifth pushes out the oldest.
  DaemonTerminalThumbnailCache byBytes;
  const qint64 each = 2 * 1024 * 1024;
  for (int i = 0; i < 5; ++i) {
    QByteArray bytes = pngOf(8, 8);
    // Pads each of the first four files to exactly 2 MiB.
    if (i < 4) bytes.append(QByteArray(each - bytes.size(), '\0'));  // trailing bytes a PNG reader ignores
    writeLocal(root + QStringLiteral("/b%1.png").arg(i), bytes);
    TerminalThumbnail t;
    ASSERT_TRUE(drive([&] {
      return (t = byBytes.thumbnailFor("c1", service, root + QStringLiteral("/b%1.png").arg(i))).status !=
             TerminalThumbnail::Status::loading;
    }));
    // Separates the times of use, so that b0 is clearly the oldest.
    clock.advance(Millis(10));
  }
  // The fifth image takes the total over 8 MiB. Dropping b0 leaves three of 2 MiB and the small
  // one.
  EXPECT_EQ(byBytes.size(), 4);
  EXPECT_LE(byBytes.totalBytes(), DaemonTerminalThumbnailCache::kMaxBytes);
  EXPECT_EQ(byBytes.thumbnailFor("c1", service, root + "/b0.png").status, TerminalThumbnail::Status::loading);
  drive([] { return false; }, Millis(500));
}

TEST(ThumbCacheTest, EntryAndByteLimitsKeepTheNewest) {
  ThumbCache cache;
  for (int i = 0; i < 300; ++i) cache.put(QString::number(i), QByteArray(10, 'x'));
  EXPECT_EQ(cache.size(), 256);
  // 300 puts into 256 places push out the first 44 keys, "0" to "43".
  EXPECT_FALSE(cache.containsKey("43"));
  EXPECT_TRUE(cache.containsKey("44"));
  cache.put("none", std::nullopt);
  EXPECT_TRUE(cache.containsKey("none"));
  // The outer optional says whether the key is stored, the inner one whether it has an image. A
  // stored "no image" is therefore different from a miss.
  EXPECT_EQ(cache.get("none"), std::optional<std::optional<QByteArray>>(std::optional<QByteArray>()));
  EXPECT_EQ(cache.get("nope"), std::nullopt);
  ASSERT_TRUE(cache.get("45").has_value());  // 45 is now the newest of the old ones
  // The entry limit does the work here: "none" pushed out "44", so 255 entries of 10 bytes and
  // "none" remain. This put makes 257 entries, while the bytes stay 450 under the limit, so only
  // the oldest, "46", goes.
  cache.put("big", QByteArray(ThumbCache::kByteLimit - 300 * 10, 'y'));
  EXPECT_TRUE(cache.containsKey("45"));
  EXPECT_FALSE(cache.containsKey("46"));
  // The newest entry is kept even when all the others must go to make room for it.
  cache.put("huge", QByteArray(20 * 1024 * 1024, 'z'));
  EXPECT_EQ(cache.size(), 1);
  EXPECT_TRUE(cache.containsKey("huge"));
  cache.clear();
  EXPECT_EQ(cache.totalBytes(), 0);
}

TEST(ThumbCacheTest, DownscaleAndImageDetection) {
  // The longer side is brought down to 256 and smaller images are not enlarged. For 3 × 900 the
  // width would be 3 × 256 / 900 = 0.85, and it must come out as 1, not 0.
  const struct {
    int w, h;
    QSize out;
  } scales[] = {{1000, 500, {256, 128}}, {1024, 512, {256, 128}}, {100, 50, {100, 50}}, {3, 900, {1, 256}}};
  for (const auto& row : scales) {
    const std::optional<QByteArray> png = downscaleThumb(pngOf(row.w, row.h));
    ASSERT_TRUE(png.has_value()) << row.w;
    EXPECT_EQ(sizeOf(*png), row.out) << row.w << "x" << row.h;
  }
  EXPECT_EQ(downscaleThumb("not an image"), std::nullopt);

  // A ":line:column" tail is cut off before the extension is read, and the extension is
  // lowercased. A leading dot, a trailing dot or a dot in a folder name gives no extension.
  const struct {
    const char* path;
    const char* ext;
    bool image;
  } names[] = {{"/a/b/Shot.PNG:12:3", "png", true}, {".bashrc", "", false}, {"name.", "", false},
               {"a.tar.gz", "gz", false},           {"x.JPEG:4", "jpeg", true}, {"/d.ir/file", "", false},
               {"w.webp", "webp", true}};
  for (const auto& row : names) {
    EXPECT_EQ(extensionOfPath(row.path), row.ext) << row.path;
    EXPECT_EQ(isImageByExtension(row.path), row.image) << row.path;
  }
}

}  // namespace
}  // namespace wendrake
