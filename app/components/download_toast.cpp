#include "app/components/download_toast.h"

#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"

namespace wendrake {

namespace {

constexpr int kToastMarkSize = 20;
constexpr int kToastRadius = 12;
constexpr double kEaseOutCubicPower = 3.0;

double toastEaseOutCubic(double t) { return 1.0 - std::pow(1.0 - t, kEaseOutCubicPower); }

// The ring while busy, the done mark after.
class ToastMark final : public QWidget {
 public:
  ToastMark(QWidget* parent, const DownloadToast& toast, const AnimationController& spin)
      : QWidget(parent), toast_(toast), spin_(spin) {
    setFixedSize(kToastMarkSize, kToastMarkSize);
  }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (toast_.showsRing()) {
      p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
      const int start = static_cast<int>(spin_.value() * 360.0 * 16.0);
      p.drawArc(r, -start, 270 * 16);
    } else {
      paintGlyph(p, Glyph::checkCircle, color, QRectF(rect()));
    }
  }

 private:
  const DownloadToast& toast_;
  const AnimationController& spin_;
};

}  // namespace

DownloadToast::DownloadToast(QWidget* parent) : QFrame(parent), theme_(AppTheme::dark()) {
  setObjectName(QStringLiteral("download-toast"));
  enter_ = new AnimationController(Millis(kDownloadToastEnterMs), this);
  spin_ = new AnimationController(Millis(1000), this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 6, 8);
  row->setSpacing(10);
  mark_ = new ToastMark(this, *this, *spin_);
  row->addWidget(mark_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(1);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("download-toast-label"));
  filename_ = new QLabel(this);
  filename_->setObjectName(QStringLiteral("download-toast-filename"));
  filename_->setMinimumWidth(40);
  texts->addWidget(label_);
  texts->addWidget(filename_);
  row->addLayout(texts, 1);
  open_ = new QPushButton(this);
  open_->setObjectName(QStringLiteral("download-toast-open"));
  share_ = new QPushButton(this);
  share_->setObjectName(QStringLiteral("download-toast-share"));
  for (QPushButton* b : {open_, share_}) {
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    row->addWidget(b);
  }
  dismiss_ = new QToolButton(this);
  dismiss_->setObjectName(QStringLiteral("download-toast-dismiss"));
  dismiss_->setAutoRaise(true);
  dismiss_->setToolTip(QStringLiteral("Close"));
  row->addWidget(dismiss_);
  connect(open_, &QPushButton::clicked, this, [this] {
    // A copy: the action may hand the toast new inputs, replacing this one.
    if (auto action = inputs_.onOpen) action();
  });
  connect(share_, &QPushButton::clicked, this, [this] {
    // A copy: the action may hand the toast new inputs, replacing this one.
    if (auto action = inputs_.onShare) action();
  });
  connect(dismiss_, &QToolButton::clicked, this, [this] {
    // A copy: the action may hand the toast new inputs, replacing this one.
    if (auto action = inputs_.onDismiss) action();
  });
  auto* fade = new QGraphicsOpacityEffect(this);
  fade->setOpacity(1.0);
  setGraphicsEffect(fade);
  enter_->setCurve(toastEaseOutCubic);
  connect(enter_, &AnimationController::valueChanged, this, [this, fade](double v) {
    fade->setOpacity(v);
    if (place_.isValid()) move(place_.x(), place_.y() - static_cast<int>(std::lround((1.0 - v) * kDownloadToastSlide)));
  });
  connect(spin_, &AnimationController::valueChanged, mark_, [this] { mark_->update(); });
  applyTheme(theme_);
}

void DownloadToast::setInputs(DownloadToastInputs inputs) {
  inputs_ = std::move(inputs);
  label_->setText(inputs_.label);
  filename_->setText(filename_->fontMetrics().elidedText(inputs_.filename, Qt::ElideRight, 420));
  filename_->setToolTip(inputs_.filename);
  open_->setText(inputs_.openLabel);
  open_->setVisible(static_cast<bool>(inputs_.onOpen));
  share_->setText(inputs_.shareLabel);
  share_->setVisible(static_cast<bool>(inputs_.onShare));
  if (inputs_.busy) {
    if (!spin_->isAnimating()) (void)spin_->repeat();
  } else {
    spin_->stop();
  }
  mark_->update();
}

void DownloadToast::enterAt(const QRect& place) {
  place_ = place;
  setGeometry(place.translated(0, -kDownloadToastSlide));
  (void)enter_->forward(0.0);
}

void DownloadToast::applyTheme(const ThemeData& theme) {
  theme_ = theme;
  const QColor text = theme.colors.onSurface;
  const QColor muted = roleColor(theme, ColorRole::muted);
  static_cast<ToastMark*>(mark_)->color = theme.colors.primary;
  label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name(QColor::HexArgb)));
  filename_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(text.name(QColor::HexArgb)));
  const QString button = QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; font-weight: 600; }")
                             .arg(theme.colors.primary.name(QColor::HexArgb));
  open_->setStyleSheet(button);
  share_->setStyleSheet(button);
  dismiss_->setIcon(QIcon(glyphPixmap(Glyph::close, muted, 16, devicePixelRatioF())));
  update();
}

void DownloadToast::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kToastRadius, kToastRadius);
  QColor fill = theme_.colors.surface;
  fill.setAlpha(245);
  p.fillPath(card, fill);
  p.setPen(QPen(roleColor(theme_, ColorRole::outline), 1));
  p.drawPath(card);
}

}  // namespace wendrake
