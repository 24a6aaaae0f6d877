// Thumbnails against the test hub: the bearer goes only to the hub's own origin, other
// hosts and ports get no credentials, and a failed load keeps the previous picture.
#include "app/services/images/authorized_image_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "tests/peers/test_hub.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// Encodes a solid 4 by 4 picture in memory. PNG is lossless, so a single decoded pixel is enough
// to tell which hub's picture was loaded.
QByteArray thumbnailPng(QColor colour) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(AuthorizedImageLoader, TheTokenGoesOnlyToTheHubsOrigin) {
  struct Row {
    const char* image;
    const char* hub;
    bool trusted;
  };
  // Scheme, host and port all have to match, after normalising: an explicit 443 equals the https
  // default, and the host's case does not count. Port 8443 against the implied 443 is a different
  // origin, and so is 8081 against 8080. A matching origin is still refused over plain http unless
  // it is loopback.
  const Row rows[] = {
      {"https://hub.example.com/v1/thumb/1.png", "https://hub.example.com", true},
      {"https://hub.example.com:443/t.png", "https://hub.example.com", true},
      {"https://HUB.example.com/t.png", "https://hub.example.com", true},
      {"https://cdn.example.com/t.png", "https://hub.example.com", false},
      {"https://hub.example.com:8443/t.png", "https://hub.example.com", false},
      {"http://hub.example.com/t.png", "https://hub.example.com", false},
      {"http://hub.example.com/t.png", "http://hub.example.com", false},  // plain, not loopback
      {"http://127.0.0.1:8080/t.png", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8081/t.png", "http://127.0.0.1:8080", false},
      {"https://hub.example.com.evil.net/t.png", "https://hub.example.com", false},
      {"https://hub.example.com/t.png", "", false},
  };
  // EXPECT lets the loop go on after a mismatch, so the streamed pair of addresses is what tells
  // the failing rows apart.
  for (const Row& r : rows)
    EXPECT_EQ(AuthorizedImageLoader::sameTrustedOrigin(QUrl(QString::fromUtf8(r.image)), QUrl(QString::fromUtf8(r.hub))),
              r.trusted)
        << r.image << " for " << r.hub;
}

// The steps share one loader and one hub, and their order matters: the first load supplies the
// picture that the later failed load has to leave in place.
TEST(AuthorizedImageLoader, HubImagesCarryTheBearerOthersNothingAndFailuresKeepThePicture) {
  peers::TestHub hub;
  peers::TestHub other;
  ASSERT_NE(hub.listen(), 0);
  ASSERT_NE(other.listen(), 0);
  int hubCalls = 0;
  hub.route("GET", QStringLiteral("/thumb.png"), [&](const peers::HubRequest&) {
    peers::HubResponse response;
    // The counter is 1 on the first request and 2 on the next, so the same address gives a picture
    // once and a 500 from then on.
    if (++hubCalls > 1) {
      response.status = 500;
      return response;
    }
    response.headers = {{"Content-Type", "image/png"}};
    response.body = thumbnailPng(Qt::red);
    return response;
  });
  // Blue here and red on the hub, so that a mix-up of the two pictures would show in the final
  // pixel check.
  other.route("GET", QStringLiteral("/thumb.png"), [&](const peers::HubRequest&) {
    peers::HubResponse response;
    response.headers = {{"Content-Type", "image/png"}};
    response.body = thumbnailPng(Qt::blue);
    return response;
  });

  AuthorizedImageLoader loader;
  // The address of "/" ends in a slash; chopping one character leaves the bare origin to hand to
  // setHub.
  QString base = hub.url(QStringLiteral("/")).toString();
  base.chop(1);
  loader.setHub(base, QStringLiteral("account-token"));

  // The outer optional says that the callback ran, the inner one whether it brought a picture.
  // Assigning an empty inner value still fills the outer one, so the wait also ends on a failure.
  std::optional<std::optional<QImage>> first;
  const QUrl hubImage = hub.url(QStringLiteral("/thumb.png"));
  loader.load(hubImage, [&](std::optional<QImage> image) { first = image; });
  ASSERT_TRUE(testing::waitFor([&] { return first.has_value(); }));
  ASSERT_TRUE(first->has_value());
  ASSERT_EQ(hub.requestsTo(QStringLiteral("/thumb.png")).size(), 1u);
  EXPECT_EQ(hub.requestsTo(QStringLiteral("/thumb.png"))[0].header("authorization"), "Bearer account-token");

  std::optional<std::optional<QImage>> elsewhere;
  loader.load(other.url(QStringLiteral("/thumb.png")), [&](std::optional<QImage> image) { elsewhere = image; });
  ASSERT_TRUE(testing::waitFor([&] { return elsewhere.has_value(); }));
  EXPECT_TRUE(elsewhere->has_value());
  ASSERT_EQ(other.requestsTo(QStringLiteral("/thumb.png")).size(), 1u);
  EXPECT_TRUE(other.requestsTo(QStringLiteral("/thumb.png"))[0].header("authorization").isEmpty())
      << "another port gets no credentials";

  std::optional<std::optional<QImage>> failed;
  // The same address is asked for again. The empty answer shows that the hub's 500 reached the
  // callback, and that the cached picture was not passed off as a fresh result.
  loader.load(hubImage, [&](std::optional<QImage> image) { failed = image; });
  ASSERT_TRUE(testing::waitFor([&] { return failed.has_value(); }));
  EXPECT_FALSE(failed->has_value());
  ASSERT_TRUE(loader.cached(hubImage).has_value()) << "a failed load keeps the previous picture";
  EXPECT_EQ(loader.cached(hubImage)->pixelColor(0, 0), QColor(Qt::red));

  std::optional<std::optional<QImage>> notHttp;
  // An address that is not http must still call back, with no picture; a silent refusal would
  // leave the caller waiting.
  loader.load(QUrl(QStringLiteral("file:///etc/passwd")), [&](std::optional<QImage> image) { notHttp = image; });
  ASSERT_TRUE(testing::waitFor([&] { return notHttp.has_value(); }));
  EXPECT_FALSE(notHttp->has_value());
}

// A body without end is cut off soon after the bound, not held until memory runs out.
TEST(AuthorizedImageLoader, ABodyPastTheBoundFailsAndIsNotReadToTheEnd) {
  peers::TestHub hub;
  ASSERT_NE(hub.listen(), 0);
  hub.route("GET", QStringLiteral("/endless.png"), [](const peers::HubRequest&) { return peers::HubResponse::endless(); });
  // No setHub call is needed here: the bound applies to a loader without a hub or a token.
  AuthorizedImageLoader loader;
  std::optional<std::optional<QImage>> result;
  loader.load(hub.url(QStringLiteral("/endless.png")), [&](std::optional<QImage> image) { result = image; });
  // Without the bound the reply never ends and its bytes pile up until memory runs out.
  ASSERT_TRUE(testing::waitFor([&] { return result.has_value(); }, 20'000));
  EXPECT_FALSE(result->has_value());
  // More than the bound was written, so the load failed because of the size and not earlier, for
  // instance on the connection.
  EXPECT_GT(hub.endlessBytesWritten(), AuthorizedImageLoader::kMaxImageBytes);
}

}  // namespace
}  // namespace wendrake
