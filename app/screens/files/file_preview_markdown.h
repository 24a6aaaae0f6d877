#pragma once
// A rendered markdown file (GitHub dialect) of a remote machine: selectable text, a
// single line break shown as a break, links drawn but inert, and every image loaded
// from the same machine (relative to the file, at most 20 MiB) or a data address;
// web addresses are never fetched. Each image sits centred in a black frame at most
// 360 px high; one that cannot be shown gives its alt text, else "Image unavailable".

#include <map>
#include <memory>

#include <QImage>
#include <QString>
#include <QTextEdit>
#include <qcoro/qcorotask.h>

#include "runtime/async/alive.h"

namespace wendrake {

class DaemonFileService;

inline constexpr qint64 kMarkdownImageLimit = 20971520;
inline constexpr int kMarkdownImageFrameHeight = 360;

// Two trailing blanks on every line that continues a paragraph, outside fenced code,
// so the renderer keeps single line breaks.
QString markdownWithHardBreaks(const QString& markdown);

// A read-only text edit rather than a browser: a browser resolves every relative
// image address against the local working folder before it asks for it.
class MarkdownPreviewView : public QTextEdit {
  Q_OBJECT
 public:
  MarkdownPreviewView(std::shared_ptr<DaemonFileService> files, QString markdownPath, QString markdown,
                      QColor accent, QWidget* parent = nullptr);
  ~MarkdownPreviewView() override;

  enum class ImageState { loading, ready, failed };
  struct Image {
    ImageState state = ImageState::loading;
    QImage image;
    QString alt;
    bool started = false;
  };
  const std::map<QString, Image>& images() const { return images_; }
  // Images still loading.
  int pendingImages() const;

  QVariant loadResource(int type, const QUrl& name) override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void render();
  void styleDocument();
  void collectImages();
  // Starts loading the picture once; a data address is decoded at once.
  void startImage(const QString& source);
  QCoro::Task<void> loadRemote(QString source);
  void finish(const QString& source, QImage image);
  QImage framed(const Image& image) const;

  std::shared_ptr<DaemonFileService> files_;
  QString markdownPath_;
  QString markdown_;
  QColor accent_;
  std::map<QString, Image> images_;
  int frameWidth_ = 0;
  AliveFlag alive_;
};

}  // namespace wendrake
