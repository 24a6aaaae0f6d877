// The image, PDF, audio and video side of the preview sheet.

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "app/components/media_player.h"
#include "app/components/paint_helpers.h"
#include "app/components/zoomable_image.h"
#include "app/screens/files/file_preview_sheet.h"
#include "app/screens/files/pdf_preview_view.h"
#include "app/services/files/daemon_file_service.h"
#include "app/theme/design_colors.h"
#include "app/utils/files_size.h"
#include "runtime/async/spawn.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/fonts.h"

namespace wendrake {

namespace {

// Shows the player's picture in a box of its aspect ratio, a thin progress line
// along the bottom and a play sign while paused; a click plays or pauses.
class PreviewVideoBox final : public QWidget {
 public:
  // The player is borrowed: the sheet owns it in videoPlayer_ and this box just controls and
  // watches it.
  PreviewVideoBox(MediaPlayer* player, QWidget* parent) : QWidget(parent), player_(player) {
    setObjectName(QStringLiteral("preview-video"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#preview-video { background: black; }"));
    picture_ = player->createVideoView(this);
    // The picture covers most of the box and would take the clicks itself; letting them through is
    // what makes mousePressEvent work.
    if (picture_) picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(player, &MediaPlayer::positionChanged, this, [this](qint64) { update(); });
    connect(player, &MediaPlayer::playingChanged, this, [this](bool) { update(); });
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Leaves the bottom 4 px free for the progress line painted below the picture.
    if (picture_) picture_->setGeometry(rect().adjusted(0, 0, 0, -4));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const qint64 duration = player_->durationMs();
    // A duration of 0 means it is not known yet and must not be divided by. At 30000 of 120000 ms
    // played is 0.25, so a box 400 px wide gets a line of 100 px.
    const double played = duration > 0 ? std::clamp(double(player_->positionMs()) / duration, 0.0, 1.0) : 0.0;
    p.fillRect(QRect(0, height() - 4, width(), 4), QColor(255, 255, 255, 50));
    p.fillRect(QRectF(0, height() - 4, width() * played, 4), DesignColors::primary());
    if (!player_->playing()) {
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF circle(width() / 2.0 - 32, height() / 2.0 - 32, 64, 64);
      paintDisc(p, circle, QColor(0, 0, 0, 140));
      QPolygonF triangle;
      // The tip lies farther from the middle than the flat side (18 against 10), which puts the
      // triangle's centre of mass close to the circle's centre.
      triangle << QPointF(circle.center().x() - 10, circle.center().y() - 16)
               << QPointF(circle.center().x() - 10, circle.center().y() + 16)
               << QPointF(circle.center().x() + 18, circle.center().y());
      p.setBrush(Qt::white);
      p.drawPolygon(triangle);
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    const qint64 duration = player_->durationMs();
    // The strip that seeks is 12 px high, easier to hit than the 4 px line. Without a known
    // duration a click there falls through to play or pause.
    if (e->position().y() >= height() - 12 && duration > 0) {
      player_->seek(static_cast<qint64>(duration * std::clamp(e->position().x() / width(), 0.0, 1.0)));
      return;
    }
    if (player_->playing()) {
      player_->pause();
    } else {
      player_->play();
    }
    update();
  }

 private:
  MediaPlayer* player_;
  QWidget* picture_ = nullptr;
};

// A play triangle, or two pause bars, in a circle of the accent colour.
QPixmap playPausePixmap(bool playing, const QColor& color, int size, qreal dpr) {
  // The buffer is sized in device pixels while the drawing below uses logical units: size 48 at a
  // ratio of 2 gives 96 x 96 pixels, still addressed as 0 to 48.
  QPixmap pm(QSize(size, size) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  paintDisc(p, QRectF(0, 0, size, size), color);
  p.setBrush(Qt::black);
  const double c = size / 2.0;
  if (playing) {
    // At size 48 the bars cover 16.32 to 21.12 and 26.88 to 31.68, equally far from the centre at
    // 24.
    p.drawRect(QRectF(c - size * 0.16, c - size * 0.2, size * 0.1, size * 0.4));
    p.drawRect(QRectF(c + size * 0.06, c - size * 0.2, size * 0.1, size * 0.4));
  } else {
    QPolygonF t;
    t << QPointF(c - size * 0.12, c - size * 0.2) << QPointF(c - size * 0.12, c + size * 0.2)
      << QPointF(c + size * 0.22, c);
    p.drawPolygon(t);
  }
  return pm;
}

}  // namespace

// ---- image ----

QCoro::Task<void> FilePreviewSheet::_fetchImage() {
  // Asks the daemon for a scaled preview first and reads the whole file if that gives nothing.
  // Either way the outcome lands in imageBytes_ or imageError_, and render picks the body from
  // them. The token is taken before the first wait, since members may be touched afterwards only
  // while it still holds.
  AliveToken alive = alive_.token();
  if (effectiveSize_ > kPreviewImageLimit) {
    imageError_ = tooLargeText(QStringLiteral("Image"), effectiveSize_);
    render();
    co_return;
  }
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const DaemonFileService::Cancel gone = [alive] { return !alive; };
  if (files->supportsImagePreviews()) {
    auto previewing = files->imagePreview(params_.path, 1280, 1280, gone);
    const DaemonResult<DaemonFilePreviewResult> r = co_await std::move(previewing);
    if (!alive) co_return;
    // A failed or empty preview is not reported; control falls through to the full read below.
    if (r.ok() && !r.value().data.isEmpty()) {
      imageBytes_ = r.value().data;
      // The preview's bytes say nothing about the size of the file, so the header takes the
      // original size when the daemon reports one and otherwise keeps the earlier value.
      if (r.value().originalSize > 0) effectiveSize_ = r.value().originalSize;
      render();
      co_return;
    }
  }
  render();
  AliveToken progressAlive = alive;
  auto reading = files->readAll(params_.path, kPreviewImageLimit, [this, progressAlive](qint64 done, qint64 total) {
    // The callback can come after the sheet has closed, so the token is tested before any member
    // is used. A total of 0 would mean dividing by zero.
    if (!progressAlive || total <= 0) return;
    imageProgress_ = std::clamp(double(done) / double(total), 0.0, 1.0);
    updateProgressViews();
  }, gone);
  const DaemonResult<QByteArray> r = co_await std::move(reading);
  if (!alive) co_return;
  if (r.ok()) {
    imageBytes_ = r.value();
    // Empty imageBytes_ without an error means "still loading" to computeBodyKey, so an empty file
    // needs an error or the ring would turn for good.
    if (imageBytes_.isEmpty()) imageError_ = QStringLiteral("Not a displayable image");
  } else if (imageBytes_.isEmpty()) {
    imageError_ = r.error().message;
  }
  render();
}

QWidget* FilePreviewSheet::_buildImagePreview() {
  if (imageError_) return _centerMessage(*imageError_);
  // No progress is passed here because render calls updateProgressViews right after the body is
  // made, and that fills in the current value.
  if (imageBytes_.isEmpty()) return _centerLoading(QStringLiteral("Loading image…"), std::nullopt);
  return new ZoomableImage(imageBytes_, kZoomDoubleTapScale, kZoomMaxScale);
}

// ---- PDF ----

QCoro::Task<void> FilePreviewSheet::_fetchPdf() {
  // Copies the PDF to a temporary file range by range, so the whole of it is not held in memory,
  // and then gives the viewer that file. The same local error covers file and daemon failures, and
  // one block after the loop cleans up for all of them.
  AliveToken alive = alive_.token();
  if (effectiveSize_ > kPreviewPdfLimit) {
    pdfError_ = tooLargeText(QStringLiteral("PDF"), effectiveSize_);
    render();
    co_return;
  }
  QString why;
  const QString temp = _claimTempFile(QStringLiteral("/ferrox_pdf_preview_"), &why);
  if (temp.isEmpty()) {
    pdfError_ = why;
    render();
    co_return;
  }
  // Recorded before the first read, so a sheet closed during the download can delete the copy in
  // its destructor.
  pdfTemp_ = temp;
  render();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  auto file = std::make_shared<QFile>(temp);
  std::optional<QString> error;
  // _claimTempFile created this file empty and closed it; here it is opened again to be filled.
  if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) error = file->errorString();
  qint64 offset = 0;
  qint64 total = effectiveSize_;
  // The sheet may close during any read: the flag lives in the sheet, so it is read
  // only while the sheet is alive.
  const auto cancelled = [&] { return !alive || pdfCancelled_; };
  const DaemonFileService::Cancel gone = [alive] { return !alive; };

  while (!error && !cancelled()) {
    auto reading = files->readRange(params_.path, offset, kPreviewPdfChunk, gone);
    const DaemonResult<DaemonFileReadResult> r = co_await std::move(reading);
    // Tested right after the wait and before pdfProgress_ is written, because the sheet may have
    // gone in the meantime.
    if (cancelled()) break;
    if (!r.ok()) {
      error = r.error().message;
      break;
    }
    const DaemonFileReadResult& read = r.value();
    // The size reported with a read replaces the one known at the start; a report of 0 keeps the
    // old value.
    if (read.size >= 1) total = read.size;
    // Checked before the write, so the copy on disk does not grow past the limit even when the
    // file is larger than its first reported size.
    if (offset + read.bytes.size() > kPreviewPdfLimit) {
      error = QStringLiteral("Bad state: PDF is too large to preview here");
      break;
    }
    if (file->write(read.bytes) != read.bytes.size()) {
      error = file->errorString();
      break;
    }
    offset += read.bytes.size();
    if (total > 0) {
      pdfProgress_ = std::clamp(double(offset) / double(total), 0.0, 1.0);
      updateProgressViews();
    }
    // An empty read ends the loop even without the end mark; offset would stand still and the same
    // range would be asked for again and again.
    if (read.eof || read.bytes.isEmpty()) break;
  }
  // Closing writes out what is still buffered, so the viewer finds the whole file, and it comes
  // before the removal below.
  file->close();
  if (cancelled() || error) {
    // Uses the local path because the members may no longer exist. If the destructor has already
    // deleted the file, this removal simply fails.
    QFile::remove(temp);
    if (!alive) co_return;
    pdfTemp_.clear();
    pdfFile_.clear();
    if (error) pdfError_ = *error;
    render();
    co_return;
  }
  // A filled pdfFile_ is what moves the body key from "pdf-loading" to "pdf", so it is set only
  // when the copy is complete.
  pdfFile_ = temp;
  render();
}

QWidget* FilePreviewSheet::_buildPdfPreview() {
  if (pdfError_) return _centerMessage(*pdfError_);
  if (pdfViewError_) return _centerMessage(*pdfViewError_);
  if (pdfFile_.isEmpty()) return _centerLoading(QStringLiteral("Fetching PDF…"), std::nullopt);
  auto* holder = new QWidget();
  holder->setObjectName(QStringLiteral("preview-pdf"));
  auto* column = edgeColumn(holder);
  // The viewer's callbacks hold the token as well as the sheet's pointer and test it before they
  // touch a member.
  AliveToken alive = alive_.token();
  PdfViewCallbacks callbacks;
  callbacks.onReady = [this, alive] {
    if (alive) pdfViewReady_ = true;
  };
  callbacks.onError = [this, alive](const QString& why) {
    if (!alive) return;
    pdfViewError_ = why;
    // Rendering replaces the body that holds the reporting viewer, so it waits until the callback
    // has returned. With the sheet as context, the queued call is dropped if the sheet goes first.
    QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
  };
  column->addWidget(makePdfPreviewView(pdfFile_, std::move(callbacks), holder));
  return holder;
}

// ---- audio and video ----

// The whole file copied into a fresh temporary file and opened in a new player. The
// copy is recorded in `temp` as soon as it exists, so a sheet closed meanwhile
// deletes it; `error` gets the text of whatever failed. None when the sheet closed
// (or `gone` answers true) on the way, or on a failure.
QCoro::Task<std::unique_ptr<MediaPlayer>> FilePreviewSheet::_copyAndOpen(QString prefix, QString* temp, double* progress,
                                                                       std::optional<QString>* error,
                                                                       std::function<bool()> gone) {
  AliveToken alive = alive_.token();
  // The token must be tested first: gone may read a member of the sheet, as the audio caller's
  // does.
  const auto stop = [&] { return !alive || (gone && gone()); };
  QString why;
  const QString copy = _claimTempFile(prefix, &why);
  if (copy.isEmpty()) {
    *error = why;
    render();
    co_return std::unique_ptr<MediaPlayer>();
  }
  *temp = copy;
  render();
  std::shared_ptr<DaemonFileService> files = params_.fileService;
  const qint64 size = effectiveSize_;
  // Only a caller with its own stop ends the read early; a video's read runs to its end.
  DaemonFileService::Cancel stopping;
  // Both conditions are captured by value, because the read keeps this function while the
  // coroutine is suspended.
  if (gone) stopping = [alive, gone] { return !alive || gone(); };
  auto reading = files->readAll(params_.path, kPreviewMediaLimit, [this, alive, size, progress](qint64 done, qint64) {
    // progress points at a member of the sheet, so the token guards the write as well as the
    // division by size.
    if (!alive || size <= 0) return;
    *progress = std::clamp(double(done) / double(size), 0.0, 1.0);
    updateProgressViews();
  }, stopping);
  const DaemonResult<QByteArray> r = co_await std::move(reading);
  // Comes before any use of error, which also points into the sheet.
  if (stop()) co_return std::unique_ptr<MediaPlayer>();
  if (!r.ok()) {
    *error = r.error().message;
    render();
    co_return std::unique_ptr<MediaPlayer>();
  }
  QFile file(copy);
  // A short write counts as a failure, so the player is not given a cut-off file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(r.value()) != r.value().size()) {
    *error = file.errorString();
    render();
    co_return std::unique_ptr<MediaPlayer>();
  }
  // The player opens the copy by its path, so the data has to be on disk by then.
  file.close();
  // The provider yields a factory, and calling it makes a new player for this one file.
  std::unique_ptr<MediaPlayer> player = container_.read(mediaPlayerFactoryProvider)();
  auto opening = player->open(copy);
  const std::optional<QString> failed = co_await std::move(opening);
  // Returning here also destroys the new player, which is still owned by the local pointer.
  if (stop()) co_return std::unique_ptr<MediaPlayer>();
  if (failed) {
    *error = *failed;
    render();
    co_return std::unique_ptr<MediaPlayer>();
  }
  // Ownership passes to the caller. Until the caller stores the player in its member, the body key
  // stays at loading.
  co_return player;
}

// ---- audio ----

QCoro::Task<void> FilePreviewSheet::_fetchAudio() {
  // Gets a copy and an opened player from _copyAndOpen, wires the player's signals to the controls
  // and only then stores it. A null player needs no handling here, as any failure has already been
  // put in audioError_ and rendered.
  AliveToken alive = alive_.token();
  if (effectiveSize_ > kPreviewMediaLimit) {
    audioError_ = tooLargeText(QStringLiteral("Audio"), effectiveSize_);
    render();
    co_return;
  }
  auto copying = _copyAndOpen(QStringLiteral("/ferrox_audio_preview_"), &audioTemp_, &audioProgress_, &audioError_,
                              [this] { return audioDisposed_; });
  std::unique_ptr<MediaPlayer> player = co_await std::move(copying);
  if (!alive || audioDisposed_ || !player) co_return;
  durationMs_ = std::max<qint64>(0, player->durationMs());
  // Moving the unique_ptr later changes the owner, not the object, so this pointer stays valid for
  // the connections.
  MediaPlayer* raw = player.get();
  connect(raw, &MediaPlayer::positionChanged, this, [this](qint64 ms) {
    // The destructor sets audioDisposed_ before it lets the player go, so signals sent while the
    // player is torn down are ignored.
    if (audioDisposed_) return;
    positionMs_ = ms;
    updateAudioControls();
  });
  connect(raw, &MediaPlayer::durationChanged, this, [this](qint64 ms) {
    if (audioDisposed_) return;
    durationMs_ = std::max<qint64>(0, ms);
    updateAudioControls();
  });
  connect(raw, &MediaPlayer::playingChanged, this, [this](bool on) {
    if (audioDisposed_ || on == playing_) return;
    playing_ = on;
    updateAudioControls();
  });
  connect(raw, &MediaPlayer::completed, this, [this] {
    if (audioDisposed_) return;
    // The last reported position can fall short of the duration. Setting it to the end fills the
    // slider and lets _toggleAudioPlayback see that the next start is a replay.
    positionMs_ = durationMs_;
    updateAudioControls();
  });
  connect(raw, &MediaPlayer::failed, this, [this](const QString& text) {
    if (audioDisposed_) return;
    audioError_ = text;
    render();
  });
  audioPlayer_ = std::move(player);
  render();
}

void FilePreviewSheet::_toggleAudioPlayback() {
  if (!audioPlayer_) return;
  if (audioPlayer_->playing()) {
    audioPlayer_->pause();
    return;
  }
  // At the end, play starts over: with 90000 of 90000 ms the player is sent to 0. positionMs_ is
  // reset at once instead of waiting for the player's own report.
  if (durationMs_ > 0 && positionMs_ >= durationMs_) {
    audioPlayer_->seek(0);
    positionMs_ = 0;
  }
  audioPlayer_->play();
}

void FilePreviewSheet::_seekAudio(double fraction) {
  if (!audioPlayer_ || durationMs_ <= 0) return;
  // A fraction of 0.5 on 90000 ms seeks to 45000. positionMs_ is not set here; the controls follow
  // when the player reports its new position.
  audioPlayer_->seek(static_cast<qint64>(std::clamp(fraction, 0.0, 1.0) * durationMs_));
}

// Makes the controls without their changing content. updateAudioControls finds them by object
// name, so the names used here and there must stay the same.
QWidget* FilePreviewSheet::_buildAudioPreview() {
  if (audioError_) return _centerMessage(*audioError_);
  if (!audioPlayer_) return _centerLoading(QStringLiteral("Fetching audio…"), std::nullopt);
  const QColor accent = DesignColors::primary();
  auto* box = new QWidget();
  box->setObjectName(QStringLiteral("preview-audio"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QStringLiteral("#preview-audio { background: black; } QLabel { color: #E6EDF3; }"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(32, 16, 32, 16);
  column->addStretch(1);
  auto* icon = new QLabel(box);
  icon->setPixmap(glyphPixmap(Glyph::speaker, accent, 48, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* name = new QLabel(params_.name, box);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  // Room for two lines of a wrapped file name plus 4 px; a longer name is cut off.
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
  column->addWidget(name);
  auto* play = new QToolButton(box);
  play->setObjectName(QStringLiteral("preview-audio-play"));
  play->setAutoRaise(true);
  play->setFixedSize(64, 64);
  play->setIconSize(QSize(48, 48));
  connect(play, &QToolButton::clicked, this, [this] { _toggleAudioPlayback(); });
  column->addWidget(play, 0, Qt::AlignHCenter);
  auto* slider = new QSlider(Qt::Horizontal, box);
  slider->setObjectName(QStringLiteral("preview-audio-slider"));
  // The slider counts in thousandths of the duration, whatever its length, so a value of 250
  // becomes the fraction 0.25.
  slider->setRange(0, 1000);
  slider->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; }").arg(accent.name()));
  // sliderMoved comes from the user's dragging and not from setValue, so the updates during
  // playback do not seek.
  connect(slider, &QSlider::sliderMoved, this, [this](int v) { _seekAudio(v / 1000.0); });
  column->addWidget(slider);
  auto* times = new QHBoxLayout();
  auto* position = new QLabel(box);
  position->setObjectName(QStringLiteral("preview-audio-position"));
  auto* duration = new QLabel(box);
  duration->setObjectName(QStringLiteral("preview-audio-duration"));
  QFont mono = Fonts::terminal(8);
  mono.setPixelSize(11);
  position->setFont(mono);
  duration->setFont(mono);
  times->addWidget(position);
  times->addStretch(1);
  times->addWidget(duration);
  column->addLayout(times);
  column->addStretch(1);
  // Has to be set before the next call, which returns at once without a box.
  audioBox_ = box;
  updateAudioControls();
  return box;
}

void FilePreviewSheet::updateAudioControls() {
  if (!audioBox_) return;
  // Keeps the shown time inside the duration: a report of 90200 ms for a 90000 ms file shows as
  // 90000.
  const qint64 shown = std::clamp<qint64>(positionMs_, 0, std::max<qint64>(0, durationMs_));
  if (auto* play = audioBox_->findChild<QToolButton*>(QStringLiteral("preview-audio-play"))) {
    play->setIcon(QIcon(playPausePixmap(playing_, DesignColors::primary(), 48, devicePixelRatioF())));
    play->setToolTip(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
  }
  if (auto* slider = audioBox_->findChild<QSlider*>(QStringLiteral("preview-audio-slider"))) {
    // While the user holds the handle its value is left alone, or each position report would pull
    // it back.
    if (!slider->isSliderDown()) {
      // 30000 of 120000 ms gives 250. With an unknown duration the slider stays at 0 and nothing
      // is divided.
      slider->setValue(durationMs_ >= 1 ? static_cast<int>(1000.0 * shown / durationMs_) : 0);
    }
  }
  if (auto* position = audioBox_->findChild<QLabel*>(QStringLiteral("preview-audio-position")))
    position->setText(fmtDuration(shown));
  if (auto* duration = audioBox_->findChild<QLabel*>(QStringLiteral("preview-audio-duration")))
    duration->setText(fmtDuration(durationMs_));
}

// ---- video ----

QCoro::Task<void> FilePreviewSheet::_fetchVideo() {
  // Follows the same path as audio, but passes no stop function of its own, so the read is not
  // ended early when the sheet closes and the token is tested afterwards.
  AliveToken alive = alive_.token();
  if (effectiveSize_ > kPreviewMediaLimit) {
    videoError_ = tooLargeText(QStringLiteral("Video"), effectiveSize_);
    render();
    co_return;
  }
  auto copying = _copyAndOpen(QStringLiteral("/ferrox_preview_"), &videoTemp_, &videoProgress_, &videoError_, {});
  std::unique_ptr<MediaPlayer> player = co_await std::move(copying);
  // Closed during the download: the sheet already deleted its copy, nothing plays.
  if (!alive || !player) co_return;
  player->setLooping(true);
  connect(player.get(), &MediaPlayer::failed, this, [this](const QString& text) {
    // computeBodyKey looks at videoError_ before videoPlayer_, so a failure during playback
    // replaces the picture with the message.
    videoError_ = text;
    render();
  });
  // Stored before render, because _buildVideoPreview takes the player from this member. Playback
  // starts once the box that shows it has been made.
  videoPlayer_ = std::move(player);
  render();
  videoPlayer_->play();
}

QWidget* FilePreviewSheet::_buildVideoPreview() {
  if (videoError_) return _centerMessage(*videoError_);
  if (!videoPlayer_) return _centerLoading(QStringLiteral("Fetching video…"), std::nullopt);
  // Made without a parent; render adds it to the body layout, which gives it one.
  return new PreviewVideoBox(videoPlayer_.get(), nullptr);
}

}  // namespace wendrake
