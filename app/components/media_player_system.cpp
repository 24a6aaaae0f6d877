/*
 * Implements the media player on QMediaPlayer. Most calls pass straight through; open turns the
 * toolkit's signals into one awaited result, with load, failure and time-out all meeting in
 * settle.
 */
#include "app/components/media_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoWidget>

#include "runtime/async/completer.h"
#include "runtime/clock/timer.h"

namespace wendrake {

namespace {

constexpr Millis kMediaOpenTimeout{10000};

class SystemMediaPlayer final : public MediaPlayer {
 public:
  SystemMediaPlayer() {
    player_.setAudioOutput(&audio_);
    connect(&player_, &QMediaPlayer::positionChanged, this, &MediaPlayer::positionChanged);
    connect(&player_, &QMediaPlayer::durationChanged, this, &MediaPlayer::durationChanged);
    connect(&player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState s) { emit playingChanged(s == QMediaPlayer::PlayingState); });
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia) emit completed();
      // Either status means the file can be played, so both end a pending open.
      if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia) settle(std::nullopt);
      if (s == QMediaPlayer::InvalidMedia) settle(errorText());
    });
    // Reported in two ways: settle answers an open still waiting, while failed also reaches the
    // owner when playback breaks later.
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
      const QString shown = text.isEmpty() ? QStringLiteral("The media could not be played") : text;
      settle(shown);
      emit failed(shown);
    });
  }

  QCoro::Task<std::optional<QString>> open(QString localPath) override {
    // The completer and the timer are in place before setSource, because a signal may arrive
    // during that call.
    opening_ = Completer<std::optional<QString>>();
    Future<std::optional<QString>> done = opening_.future();
    timeout_.start(kMediaOpenTimeout, [this] { settle(QStringLiteral("The media player did not open the file")); });
    player_.setSource(QUrl::fromLocalFile(localPath));
    // Covers a file that is already loaded by now, for which no further status change may come.
    if (player_.mediaStatus() == QMediaPlayer::LoadedMedia) settle(std::nullopt);
    std::optional<QString> result = co_await done;
    co_return result;
  }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  void seek(qint64 ms) override { player_.setPosition(ms); }
  void setLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : 1); }
  qint64 durationMs() const override { return player_.duration(); }
  qint64 positionMs() const override { return player_.position(); }
  bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  QSizeF videoSize() const override {
    // Without a view the size is empty even for a video. view_ is a QPointer, so it turns null
    // when the parent deletes the widget.
    if (view_) return view_->sizeHint();
    return {};
  }
  QWidget* createVideoView(QWidget* parent) override {
    auto* view = new QVideoWidget(parent);
    view->setAspectRatioMode(Qt::KeepAspectRatio);
    // The player has one such output, so a second call moves the picture to the newer view.
    player_.setVideoOutput(view);
    view_ = view;
    return view;
  }

 private:
  QString errorText() const {
    const QString text = player_.errorString();
    return text.isEmpty() ? QStringLiteral("The media could not be opened") : text;
  }
  // Stops the timer first; otherwise the time-out would later report a failure for a file that did
  // open.
  void settle(std::optional<QString> result) {
    timeout_.stop();
    opening_.complete(std::move(result));
  }

  // Declared before player_, so it is destroyed after the player that holds a pointer to it.
  QAudioOutput audio_;
  QMediaPlayer player_;
  QPointer<QVideoWidget> view_;
  Completer<std::optional<QString>> opening_;
  Timer timeout_;
};

}  // namespace

}  // namespace wendrake

// Looked up by name when the preview sheet first plays a file; the caller owns the player.
extern "C" wendrake::MediaPlayer* wendrake_make_system_media_player() { return new wendrake::SystemMediaPlayer(); }
