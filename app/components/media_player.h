#pragma once
// A player of one local audio or video file, as the preview sheet needs it. The
// sheet talks only to this interface; the real one sits on the toolkit's media
// player and tests give their own.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class MediaPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaPlayer() override = default;

  // Loads the file; the error text of the player when it cannot, else none.
  // Completes within the opening time-out whatever the backend does.
  virtual QCoro::Task<std::optional<QString>> open(QString localPath) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual void setLooping(bool looping) = 0;
  virtual qint64 durationMs() const = 0;
  virtual qint64 positionMs() const = 0;
  virtual bool playing() const = 0;
  // The picture's size; empty for audio or before the first frame.
  virtual QSizeF videoSize() const { return {}; }
  // A view showing the picture, owned by `parent`; null when the player has none.
  virtual QWidget* createVideoView(QWidget* parent) {
    (void)parent;
    return nullptr;
  }

 signals:
  void positionChanged(qint64 ms);
  void playingChanged(bool playing);
  void durationChanged(qint64 ms);
  void completed();
  void failed(const QString& text);
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;
// Makes the toolkit-backed player (audio out, picture into a video widget).
std::unique_ptr<MediaPlayer> makeSystemMediaPlayer();
extern Provider<MediaPlayerFactory> mediaPlayerFactoryProvider;  // keepAlive

}  // namespace wendrake
