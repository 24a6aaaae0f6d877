#include "app/components/media_player.h"

#include "runtime/platform/lazy_library.h"

namespace wendrake {
namespace {

// Where the preview media library is missing: every file fails to open, with a reason.
class MissingMediaPlayer final : public MediaPlayer {
 public:
  QCoro::Task<std::optional<QString>> open(QString) override {
    co_return QStringLiteral("The media player is not installed");
  }
  void play() override {}
  void pause() override {}
  void seek(qint64) override {}
  void setLooping(bool) override {}
  qint64 durationMs() const override { return 0; }
  qint64 positionMs() const override { return 0; }
  bool playing() const override { return false; }
};

}  // namespace

// The toolkit's player lives in the preview media library, loaded the first time a
// file is played: its back end is not mapped at start.
std::unique_ptr<MediaPlayer> makeSystemMediaPlayer() {
  static LazyLibrary library(QStringLiteral("wendrake_preview_media"));
  using Make = MediaPlayer* (*)();
  if (const auto make = reinterpret_cast<Make>(library.resolve("wendrake_make_system_media_player"))) {
    return std::unique_ptr<MediaPlayer>(make());
  }
  return std::make_unique<MissingMediaPlayer>();
}

Provider<MediaPlayerFactory> mediaPlayerFactoryProvider(
    "mediaPlayerFactory", [](Ref&) -> MediaPlayerFactory { return [] { return makeSystemMediaPlayer(); }; },
    Lifetime::keepAlive);

}  // namespace wendrake
