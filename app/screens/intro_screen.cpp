#include "app/screens/intro_screen.h"

#include <QPainter>
#include <QVBoxLayout>

#include "runtime/ui/animation_controller.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {
namespace {

const QColor kSplashBackground(0x7B, 0xC3, 0xE0);
constexpr const char* kSplashImage = ":/assets/icon/splash.webp";

class Splash final : public QWidget {
 public:
  Splash(const AnimationController& fade, QWidget* parent) : QWidget(parent), fade_(fade) {
    setObjectName(QString::fromLatin1(kIntroSplashName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    image_.load(QString::fromLatin1(kSplashImage));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(fade_.value());
    p.fillRect(rect(), kSplashBackground);
    if (image_.isNull()) return;
    // Scaled to cover the whole area, centred, cut at the sides that overflow.
    const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
  }

 private:
  const AnimationController& fade_;
  QImage image_;
};

}  // namespace

IntroScreen::IntroScreen(QWidget* child, Millis hold, Millis fade, QWidget* parent)
    : QWidget(parent), child_(child), fade_(std::make_unique<AnimationController>(fade)) {
  auto* layout = edgeColumn(this);
  if (child_) layout->addWidget(child_);
  fade_->setValue(1.0);
  splash_ = new Splash(*fade_, this);
  splash_->setGeometry(rect());
  splash_->raise();
  QObject::connect(fade_.get(), &AnimationController::valueChanged, splash_, [this] {
    if (splash_) splash_->update();
  });
  QObject::connect(fade_.get(), &AnimationController::statusChanged, this, [this](AnimationStatus status) {
    if (status == AnimationStatus::dismissed) finish();
  });
  hold_.start(hold, [this] { (void)fade_->reverse(); });
}

IntroScreen::~IntroScreen() {
  hold_.stop();
  // The splash paints from the controller, so it goes first.
  delete splash_;
}

double IntroScreen::splashOpacity() const { return splash_ ? fade_->value() : 0.0; }

void IntroScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (splash_) {
    splash_->setGeometry(rect());
    splash_->raise();
  }
}

void IntroScreen::finish() {
  delete splash_;
}

}  // namespace wendrake
