#pragma once
// The two thin rows above the terminal text: the links bar (the context rail's chips
// in a wrapping flow, the pinned ones at the end) and the image strip (thumbnails of
// the image files the output mentions). A vertical drag on either scrolls the
// terminal as a drag on the text does; taps still reach the chips and tiles.

#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/models/terminal_image_ref.h"
#include "runtime/clock/clock.h"

class QHBoxLayout;

namespace wendrake {

class DaemonFileService;
class ScrollModel;
class Timer;
class TerminalThumbnailCache;

// Moves the terminal's scroll position by a drag's vertical delta (dragging down
// lowers the offset), clamped to its extents; nothing without a position or with
// nothing to scroll.
void relayTerminalVerticalDrag(ScrollModel* scroll, double deltaY);

// Catches vertical drags on a row and its children without taking their taps.
class TerminalDragRelay : public QObject {
 public:
  TerminalDragRelay(QWidget* row, std::function<ScrollModel*()> scroll);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);
  QPointer<QWidget> row_;
  std::function<ScrollModel*()> scroll_;
  std::optional<QPointF> pressAt_;
  std::optional<double> lastY_;
  bool dragging_ = false;
};

struct TerminalImageStripInputs {
  QList<TerminalImageRef> images;
  std::shared_ptr<TerminalThumbnailCache> thumbnailCache;
  std::shared_ptr<DaemonFileService> fileService;
  QString connectionId;
  std::function<void(QString path)> onOpen;
  ScrollModel* scrollController = nullptr;
};

class TerminalImageStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kClearDelay{2000};
  static constexpr int kRowHeight = 48;
  static constexpr int kTileSize = 40;

  explicit TerminalImageStrip(QWidget* parent = nullptr);
  ~TerminalImageStrip() override;

  // The update rule: a new connection shows its list at once; the same connection
  // keeps the old list for 2 s when the images go, so a list that comes back within
  // that time never blinks out.
  void setInputs(TerminalImageStripInputs inputs);
  const QList<TerminalImageRef>& displayed() const { return displayed_; }
  bool clearPending() const;
  // Paths that have a tile now, in order.
  QStringList tilePaths() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildTiles();

  TerminalImageStripInputs inputs_;
  bool hasInputs_ = false;
  QList<TerminalImageRef> displayed_;
  std::unique_ptr<Timer> clearTimer_;
  QWidget* row_ = nullptr;  // the tiles
  QHBoxLayout* tilesLayout_ = nullptr;
  QMetaObject::Connection cacheChanges_;
  QStringList tilePaths_;
};

class TerminalLinksBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinHeight = 48;

  // Takes ownership of the chips. Empty lists give a bar of no size.
  TerminalLinksBar(std::vector<QWidget*> scrolling, std::vector<QWidget*> pinned,
                   std::function<ScrollModel*()> scroll, QWidget* parent = nullptr);

  bool hasEntries() const { return !chips_.empty() || !pinned_.empty(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Lays the chips out in rows of `width` (the pinned ones at the end of the last
  // row); returns the height used. Moves them when `apply`.
  int flow(int width, bool apply) const;

  std::vector<QPointer<QWidget>> chips_;
  std::vector<QPointer<QWidget>> pinned_;
};

}  // namespace wendrake
