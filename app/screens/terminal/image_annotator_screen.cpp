/*
 * Shows an image on a dark page, lets the user draw strokes over it and ends with an annotated
 * PNG, a notice to use the image unchanged, or nothing. The file is decoded on a worker thread,
 * and the canvas turns left-button drags into strokes stored relative to the displayed image's
 * top-left corner. Painting and export share one stroke routine that differs only in scale. State
 * changes go through refresh(), which derives the controls from the strokes and the sending flag.
 * Whatever ends the page goes through finish(), which records one outcome and signals open() to
 * pop the page with it.
 */
#include "app/screens/terminal/image_annotator_screen.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/components/app_button.h"
#include "app/components/glyph.h"
#include "app/providers/theme_provider.h"
#include "app/providers/l10n_source.h"
#include "runtime/providers/consumer.h"
#include "runtime/providers/provider_container.h"
#include "runtime/ui/edge_to_edge.h"
#include "runtime/ui/navigator.h"
#include "runtime/ui/overlay_host.h"

namespace wendrake {

namespace {

// These colours are fixed rather than taken from the theme, so the page looks the same in a light
// and a dark one.
constexpr QRgb kAnnotatorPageColor = 0xFF0B0D10;
constexpr QRgb kAnnotatorChromeColor = 0xFF15181D;
constexpr QRgb kAnnotatorTextColor = 0xFFE6E8EB;
constexpr QRgb kAnnotatorPrimary = 0xFF00C0D1;
constexpr int kAnnotatorDot = 28;

// A null image means the decode failed and error holds the reason; otherwise error is empty.
struct AnnotatorDecoded {
  QImage image;
  QString error;
};

// Reads the whole file and decodes its first frame; formats without a reader (HEIC
// here) fail with the reader's text.
AnnotatorDecoded decodeAnnotatorImage(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QImage(), file.errorString()};
  QByteArray bytes = file.readAll();
  // The buffer works on the byte array without copying it, so the array has to outlive the reader.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the file. Without it a photo taken with a turned camera
  // would be shown, drawn on and exported sideways.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return {QImage(), reader.errorString()};
  return {std::move(image), QString()};
}

// Points and widths are multiplied by the same scale, so a stroke keeps its place and its
// thickness relative to the image: at scale 2 a 4 px line through (10, 5) is painted 8 px wide
// through (20, 10).
void paintAnnotatorStrokes(QPainter& p, const std::vector<AnnotatorStroke>& strokes, double scale) {
  p.setRenderHint(QPainter::Antialiasing);
  for (const auto& stroke : strokes) {
    if (stroke.points.empty()) continue;
    QPen pen(stroke.color, stroke.width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A path with a single point has no segment to stroke, so a tap is drawn as a point, which the
    // round cap turns into a dot.
    if (stroke.points.size() == 1) {
      p.drawPoint(stroke.points.front() * scale);
      continue;
    }
    QPainterPath path(stroke.points.front() * scale);
    for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(stroke.points[i] * scale);
    p.drawPath(path);
  }
}

// The image with the strokes over it, filling the box of the page; it takes the pan
// gestures that draw.
class AnnotatorCanvas : public QWidget {
 public:
  explicit AnnotatorCanvas(ImageAnnotatorScreen& screen) : screen_(screen) {
    setObjectName(QStringLiteral("annotator-canvas"));
    setMouseTracking(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // canvasRect() is in page coordinates and the painter in canvas coordinates. With the canvas
    // at (0, 50), a box at (20, 70) becomes (20, 20).
    const QRectF box = screen_.canvasRect().translated(-pos());
    if (screen_.decodeError()) {
      p.setPen(QColor::fromRgba(kAnnotatorTextColor));
      p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                 QStringLiteral("Could not open image:\n") + *screen_.decodeError());
      return;
    }
    if (!screen_.image()) {
      // The spinner: an arc that turns with the clock of the paint.
      const QRectF ring(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor::fromRgba(kAnnotatorPrimary), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawArc(ring, 90 * 16, -100 * 16);
      return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, *screen_.image());
    // Stroke points count from the box's corner, so the origin moves there. The clip hides what
    // was drawn past the image edge, just as the export cuts it off at the bitmap's edge.
    p.translate(box.topLeft());
    p.setClipRect(QRectF(QPointF(0, 0), box.size()));
    paintAnnotatorStrokes(p, screen_.strokes(), 1.0);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Until the image is decoded the box is empty and contains no point, so no stroke can start.
    if (event->button() != Qt::LeftButton || !inBox(event->position())) return;
    drawing_ = true;
    screen_.startStroke(toCanvas(event->position()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Once a stroke has begun, points outside the box are added too, so a line can leave the image
    // and come back in one piece.
    if (drawing_) screen_.addPoint(toCanvas(event->position()));
  }
  void mouseReleaseEvent(QMouseEvent*) override { drawing_ = false; }

 private:
  bool inBox(QPointF at) const { return screen_.canvasRect().translated(-pos()).contains(at); }
  QPointF toCanvas(QPointF at) const { return at - screen_.canvasRect().translated(-pos()).topLeft(); }

  ImageAnnotatorScreen& screen_;
  bool drawing_ = false;
};

// One of the annotator's pickers (a colour or a stroke width): dimmed while
// disabled, and marked when it is the one in use.
class AnnotatorChoice : public QAbstractButton {
 public:
  // Whether a choice is the current one is asked at paint time and not stored, so a repaint is
  // enough to move the mark.
  AnnotatorChoice(int width, std::function<bool()> current) : current_(std::move(current)) {
    setFixedSize(width, kAnnotatorDot + 6);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  virtual void paintChoice(QPainter& p, bool current) = 0;

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);
    paintChoice(p, current_());
  }

 private:
  std::function<bool()> current_;
};

class AnnotatorColorDot : public AnnotatorChoice {
 public:
  AnnotatorColorDot(QColor color, std::function<bool()> current)
      : AnnotatorChoice(kAnnotatorDot + 6, std::move(current)), color_(color) {}

 protected:
  void paintChoice(QPainter& p, bool current) override {
    const QRectF dot = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(dot);
    if (current) {
      p.setPen(QPen(QColor::fromRgba(0xFFF1F4EF), 3));
      p.setBrush(Qt::NoBrush);
      // Half of the 3 px pen lies on each side of its path; the 1.5 inset keeps the ring within
      // the dot.
      p.drawEllipse(dot.adjusted(1.5, 1.5, -1.5, -1.5));
    }
  }

 private:
  QColor color_;
};

class AnnotatorWidthTile : public AnnotatorChoice {
 public:
  AnnotatorWidthTile(double width, std::function<QColor()> color, std::function<bool()> current)
      : AnnotatorChoice(40, std::move(current)), width_(width), color_(std::move(color)) {}

 protected:
  void paintChoice(QPainter& p, bool current) override {
    const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (current) {
      p.setPen(QPen(QColor::fromRgba(kAnnotatorPrimary), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(tile, 8, 8);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color_());
    // The sample is a bar as thick as the stroke and 6 px longer, with fully rounded ends: width 4
    // gives a 10x4 bar with radius 2. It is painted in the colour now selected.
    const double w = width_ + 6;
    p.drawRoundedRect(QRectF(tile.center().x() - w / 2, tile.center().y() - width_ / 2, w, width_), width_ / 2,
                      width_ / 2);
  }

 private:
  double width_;
  std::function<QColor()> color_;
};

QToolButton* annotatorToolButton(const QString& name, Glyph glyph, const QString& tooltip) {
  auto* b = new QToolButton;
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setIcon(QIcon(glyphPixmap(glyph, QColor::fromRgba(kAnnotatorTextColor), 22, 2.0)));
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tooltip);
  // The page is dark whatever the theme: no light button face behind the icon.
  b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; padding: 6px; }"));
  return b;
}

}  // namespace

bool isAnnotatableImageName(const QString& name) {
  static const QStringList kAnnotatable = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                           QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                                           QStringLiteral("bmp")};
  // Only the text after the last dot counts, in any letter case: "Photo.JPG" passes, "png" without
  // a dot does not. The content is not looked at, so an accepted file can still fail to decode.
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 && kAnnotatable.contains(name.mid(dot + 1).toLower());
}

ImageAnnotatorScreen::ImageAnnotatorScreen(QString filePath, QString filename, QWidget* parent)
    : QWidget(parent), filePath_(std::move(filePath)), filename_(std::move(filename)) {
  setObjectName(QStringLiteral("image-annotator"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kAnnotatorPageColor));
  pal.setColor(QPalette::WindowText, QColor::fromRgba(kAnnotatorTextColor));
  pal.setColor(QPalette::ButtonText, QColor::fromRgba(kAnnotatorTextColor));
  setPalette(pal);
  auto* column = edgeColumn(this, 0);

  auto* title = new QWidget;
  title->setAutoFillBackground(true);
  QPalette chrome = pal;
  chrome.setColor(QPalette::Window, QColor::fromRgba(kAnnotatorChromeColor));
  title->setPalette(chrome);
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(8, 6, 12, 6);
  close_ = annotatorToolButton(QStringLiteral("annotator-discard"), Glyph::close, QStringLiteral("Discard"));
  connect(close_, &QToolButton::clicked, this, [this] { discard(); });
  titleRow->addWidget(close_);
  auto* name = new QLabel(filename_);
  name->setObjectName(QStringLiteral("annotator-filename"));
  // A file name containing something like <b> must appear as written and not be read as rich text.
  name->setTextFormat(Qt::PlainText);
  titleRow->addWidget(name, 1);
  column->addWidget(title);

  canvas_ = new AnnotatorCanvas(*this);
  column->addWidget(canvas_, 1);

  auto* toolbar = new QWidget;
  toolbar->setAutoFillBackground(true);
  toolbar->setPalette(chrome);
  auto* rows = new QVBoxLayout(toolbar);
  rows->setContentsMargins(12, 8, 12, 12);
  rows->setSpacing(8);
  auto* first = new QHBoxLayout;
  first->setSpacing(6);
  for (QRgb rgba : kPalette) {
    const QColor c = QColor::fromRgba(rgba);
    auto* dot = new AnnotatorColorDot(c, [this, c] { return color_ == c; });
    // The name is "#aarrggbb" without its first character, so an opaque pure red would give
    // "annotator-color-ffff0000".
    dot->setObjectName(QStringLiteral("annotator-color-") + c.name(QColor::HexArgb).mid(1));
    connect(dot, &QAbstractButton::clicked, this, [this, c] { setColor(c); });
    colorDots_.push_back(dot);
    first->addWidget(dot);
  }
  first->addStretch(1);
  for (double w : kWidths) {
    // Comparing doubles exactly works here because a click stores the very value the tile was
    // built with.
    auto* tile = new AnnotatorWidthTile(w, [this] { return color_; }, [this, w] { return width_ == w; });
    tile->setObjectName(QStringLiteral("annotator-width-%1").arg(w));
    connect(tile, &QAbstractButton::clicked, this, [this, w] { setStrokeWidth(w); });
    widthTiles_.push_back(tile);
    first->addWidget(tile);
  }
  rows->addLayout(first);
  auto* second = new QHBoxLayout;
  second->setSpacing(8);
  undo_ = annotatorToolButton(QStringLiteral("annotator-undo"), Glyph::undo, QStringLiteral("Undo"));
  connect(undo_, &QToolButton::clicked, this, [this] { undo(); });
  clear_ = annotatorToolButton(QStringLiteral("annotator-clear"), Glyph::deleteForever, QStringLiteral("Clear"));
  connect(clear_, &QToolButton::clicked, this, [this] { clear(); });
  send_ = new AppButton(ButtonVariant::filled, Glyph::send, QStringLiteral("Send"));
  send_->setObjectName(QStringLiteral("annotator-send"));
  send_->setMinimumHeight(48);
  connect(send_, &QAbstractButton::clicked, this, [this] { sendAnnotated(); });
  second->addWidget(undo_);
  second->addWidget(clear_);
  second->addWidget(send_, 1);
  rows->addLayout(second);
  column->addWidget(toolbar);

  // refresh() touches all the controls, so it can run only once they exist.
  refresh();
  decode();
}

ImageAnnotatorScreen::~ImageAnnotatorScreen() { *alive_ = false; }

Future<QVariant> ImageAnnotatorScreen::open(Navigator& navigator, const QString& filePath, const QString& filename) {
  auto* page = new ImageAnnotatorScreen(filePath, filename);
  Future<QVariant> result = navigator.push(page, QStringLiteral("image-annotator"));
  QPointer<ImageAnnotatorScreen> guarded(page);
  // The page may not be popped while it is sending; a page that is already gone does not hold
  // anything back.
  navigator.setPopGuard(page, [guarded]() -> QCoro::Task<bool> { co_return !guarded || !guarded->sending(); });
  connect(page, &ImageAnnotatorScreen::finished, page, [guarded] {
    if (!guarded) return;
    Navigator* nav = Navigator::of(guarded);
    // pop() names no page, so it is called only while this one is on top; otherwise it could close
    // another.
    if (!nav || !nav->isCurrent(guarded)) return;
    // The outer value is set before finished is emitted. An empty inner one means the image was
    // discarded, which the caller receives as an invalid QVariant.
    const auto& outcome = *guarded->outcome();
    nav->pop(outcome ? QVariant::fromValue(*outcome) : QVariant());
  });
  return result;
}

void ImageAnnotatorScreen::decode() {
  // Off the event loop: a large photo takes a while. A page that closed meanwhile
  // never sees the result, which is freed with the continuation.
  QPointer<ImageAnnotatorScreen> self(this);
  // The worker gets a copy of the path and never touches the page. The continuation runs on the
  // application object's thread, where checking the pointer and updating widgets is allowed.
  QtConcurrent::run([path = filePath_] { return decodeAnnotatorImage(path); })
      .then(QCoreApplication::instance(), [self](AnnotatorDecoded decoded) {
        if (!self) return;
        // Either branch ends the spinner, because the canvas looks at the error first and then at
        // the image.
        if (decoded.image.isNull())
          self->decodeError_ = decoded.error;
        else
          self->image_ = std::move(decoded.image);
        self->refresh();
      });
}

// Fits the image into the canvas less its margin, centred and with its aspect ratio kept. In an
// area of 400x300, an 800x400 image takes the full width as 400x200; a 400x800 one would need a
// height of 800, so the height is set to 300 and the width to 150. The result is empty until there
// is an image and some room.
QRectF ImageAnnotatorScreen::canvasRect() const {
  if (!image_ || image_->isNull() || !canvas_) return {};
  const QRectF area = QRectF(canvas_->geometry()).adjusted(kCanvasMargin, kCanvasMargin, -kCanvasMargin, -kCanvasMargin);
  if (area.width() <= 0 || area.height() <= 0) return {};
  const double aspect = double(image_->width()) / double(image_->height());
  double w = area.width();
  double h = w / aspect;
  if (h > area.height()) {
    h = area.height();
    w = h * aspect;
  }
  return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

void ImageAnnotatorScreen::setColor(QColor color) {
  if (sending_) return;
  color_ = color;
  refresh();
}

void ImageAnnotatorScreen::setStrokeWidth(double width) {
  if (sending_) return;
  width_ = width;
  refresh();
}

void ImageAnnotatorScreen::startStroke(QPointF position) {
  // The stroke keeps the colour and width in force now, so later picks do not change lines already
  // drawn.
  strokes_.push_back({{position}, color_, width_});
  refresh();
}

void ImageAnnotatorScreen::addPoint(QPointF position) {
  if (strokes_.empty()) return;
  strokes_.back().points.push_back(position);
  // This runs for each mouse move, and a longer stroke changes none of the buttons, so only the
  // canvas is repainted.
  canvas_->update();
}

void ImageAnnotatorScreen::undo() {
  if (strokes_.empty() || sending_) return;
  // One step of undo takes back a whole stroke, from press to release.
  strokes_.pop_back();
  refresh();
}

void ImageAnnotatorScreen::clear() {
  if (strokes_.empty() || sending_) return;
  strokes_.clear();
  refresh();
}

// Renders anew from the decoded image, not from the screen, so the detail lost in the fitted view
// is kept. A 400x200 box with ratio 2 gives 800x400 pixels. The text alternative carries the
// reason when there is nothing to render.
std::variant<QImage, QString> ImageAnnotatorScreen::capture(double pixelRatio) const {
  const QRectF box = canvasRect();
  if (!image_ || box.isEmpty() || pixelRatio <= 0) return QStringLiteral("canvas not ready");
  const QSize size(qRound(box.width() * pixelRatio), qRound(box.height() * pixelRatio));
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), *image_);
  paintAnnotatorStrokes(p, strokes_, pixelRatio);
  p.end();
  return out;
}

void ImageAnnotatorScreen::sendAnnotated() {
  if (sending_ || outcome_) return;
  // An image that could not be decoded, or is still loading, can be sent too: it goes out
  // unchanged, as one without strokes does.
  if (strokes_.empty() || !image_) {
    sendUnchanged();
    return;
  }
  sending_ = true;
  refresh();
  const QRectF box = canvasRect();
  // The ratio brings the export back to the image's own size: 4000 pixels shown 400 wide give 10,
  // so a 4 px stroke becomes 40. An empty box gives 0, which capture() answers with an error text.
  std::variant<QImage, QString> captured = capture(box.width() > 0 ? double(image_->width()) / box.width() : 0);
  if (auto* failure = std::get_if<QString>(&captured)) {
    fail(*failure);
    return;
  }
  QByteArray png;
  {
    // The inner block closes the buffer before the bytes are examined and moved.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    std::get<QImage>(captured).save(&buffer, "PNG");
  }
  captured = QString();  // the capture is not kept
  if (png.isEmpty()) {
    fail(QStringLiteral("failed to encode PNG"));
    return;
  }
  // sending_ stays set after a success, so the controls remain disabled until the page is gone.
  finish(ImageAnnotationResult{true, std::move(png)});
}

void ImageAnnotatorScreen::fail(const QString& text) {
  // No outcome is recorded and the strokes stay, so the user can try again or discard.
  sending_ = false;
  refresh();
  if (OverlayHost* host = OverlayHost::of(this)) host->showToast(QStringLiteral("Could not save markup: ") + text);
}

void ImageAnnotatorScreen::sendUnchanged() { finish(ImageAnnotationResult{false, std::nullopt}); }

void ImageAnnotatorScreen::discard() {
  if (sending_) return;
  finish(std::nullopt);
}

void ImageAnnotatorScreen::finish(std::optional<ImageAnnotationResult> result) {
  if (outcome_) return;
  // The optional is nested: empty means still open, and set with an empty inner value means
  // discarded. emplace is needed because assigning a plain nullopt would leave the outer one
  // empty. The first outcome wins, since later calls return above.
  outcome_.emplace(std::move(result));
  emit finished();
}

QString ImageAnnotatorScreen::text(const char* key, const char* fallback) const {
  // The page is pushed before it joins a scope: until then the English text.
  ProviderContainer* container = ProviderScope::of(this);
  const QString english = QString::fromUtf8(fallback);
  return container ? dlString(*container, QString::fromLatin1(key), english) : english;
}

void ImageAnnotatorScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The refresh in the constructor may have found no scope; by the time the page is shown one can
  // be there, and the translated texts and the theme are filled in.
  refresh();
}

// Sets every control from the present state rather than from what changed, so it can be called at
// any time after construction and any number of times.
void ImageAnnotatorScreen::refresh() {
  const bool hasStrokes = !strokes_.empty();
  close_->setToolTip(text("imgAnnotatorDiscard", "Discard"));
  undo_->setToolTip(text("imgAnnotatorUndo", "Undo"));
  clear_->setToolTip(text("imgAnnotatorClear", "Clear"));
  close_->setEnabled(!sending_);
  for (QWidget* w : colorDots_) {
    w->setEnabled(!sending_);
    // The mark of the current choice is read while painting, and setEnabled with an unchanged
    // value does not repaint, so the update is asked for here.
    w->update();
  }
  for (QWidget* w : widthTiles_) {
    w->setEnabled(!sending_);
    w->update();
  }
  undo_->setEnabled(!sending_ && hasStrokes);
  clear_->setEnabled(!sending_ && hasStrokes);
  if (ProviderContainer* container = ProviderScope::of(this)) send_->applyTheme(container->read(appThemeProvider));
  send_->setEnabled(!sending_);
  send_->setBusy(sending_);
  send_->setLabel(hasStrokes ? text("annotatorSendWithMarkup", "Send with markup") : text("annotatorSend", "Send"));
  canvas_->update();
}

}  // namespace wendrake
