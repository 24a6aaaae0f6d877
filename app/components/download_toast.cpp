#include "app/components/download_toast.h"

#include <cmath>

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/glyph.h"
#include "runtime/ui/animation_controller.h"
#include "runtime/ui/animation_curves.h"
#include "runtime/ui/overlay_host.h"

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

void copyDownloadPath(QWidget* anchor, const QString& path, const QString& copiedText) {
  if (path.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(path);
  if (OverlayHost* host = anchor ? OverlayHost::of(anchor) : nullptr)
    (void)host->snackBars().show(SnackBar{copiedText, Millis(1000)});
}

QCoro::Task<void> showDownloadActionMessage(QWidget* anchor, QCoro::Task<std::optional<QString>> action,
                                            std::function<void(const QString&)> fallback) {
  QPointer<QWidget> place(anchor);
  const std::optional<QString> message = co_await std::move(action);
  if (!message) co_return;
  if (OverlayHost* host = place ? OverlayHost::of(place) : nullptr) {
    (void)host->snackBars().show(SnackBar{*message, Millis(6000)});
  } else if (fallback) {
    fallback(*message);
  }
}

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
  path_ = new QLabel(this);
  path_->setObjectName(QStringLiteral("download-toast-path"));
  path_->setMinimumWidth(40);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(label_);
  texts->addWidget(filename_);
  texts->addWidget(path_);
  row->addLayout(texts, 1);
  copy_ = new QToolButton(this);
  copy_->setObjectName(QStringLiteral("download-toast-copy-path"));
  copy_->setAutoRaise(true);
  copy_->setToolTip(QStringLiteral("Copy path"));
  copy_->setAccessibleName(QStringLiteral("Copy path"));
  copy_->setCursor(Qt::PointingHandCursor);
  row->addWidget(copy_);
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
  connect(copy_, &QToolButton::clicked, this, [this] { copyDownloadPath(this, inputs_.localPath, QStringLiteral("Path copied")); });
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
  path_->setText(path_->fontMetrics().elidedText(inputs_.localPath, Qt::ElideMiddle, 420));
  path_->setToolTip(inputs_.localPath);
  path_->setVisible(!inputs_.localPath.isEmpty());
  copy_->setVisible(!inputs_.localPath.isEmpty());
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
  path_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted.name(QColor::HexArgb)));
  copy_->setIcon(QIcon(glyphPixmap(Glyph::paste, muted, 16, devicePixelRatioF())));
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
