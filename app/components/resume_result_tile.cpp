#include "app/components/resume_result_tile.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/theme/app_theme.h"

namespace wendrake {
namespace {

constexpr int kResumeTileRadius = 10;

QString resumeLivenessLabel(const QString& liveness) {
  if (liveness == u"live") return QStringLiteral("live");
  if (liveness == u"live_unreachable") return QStringLiteral("unreachable");
  if (liveness == u"dormant") return QStringLiteral("dormant");
  return QStringLiteral("offline");
}

}  // namespace

ResumeResultTile::ResumeResultTile(ResumeItem item, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), item_(std::move(item)), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("resume-result-tile"));
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 10, 14, 10);
  column->setSpacing(2);
  QString title = item_.title.trimmed().isEmpty() ? item_.conversationId : item_.title.trimmed();
  if (item_.titleEmoji) title = *item_.titleEmoji + QLatin1Char(' ') + title;
  title_ = new QLabel(title, this);
  QFont f = title_->font();
  f.setBold(true);
  title_->setFont(f);
  subtitle_ = new QLabel(subtitle(), this);
  subtitle_->setWordWrap(true);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  setAccessibleName(title);
}

QString ResumeResultTile::subtitle() const {
  QStringList parts;
  if (!item_.machine.isEmpty()) parts << item_.machine;
  if (const auto repo = item_.repo()) parts << *repo;
  parts << resumeLivenessLabel(item_.liveness);
  if (item_.summary && !item_.summary->trimmed().isEmpty()) parts << item_.summary->trimmed();
  return parts.join(QStringLiteral(" · "));
}

void ResumeResultTile::applyTheme(const ThemeData& theme) {
  surface_ = theme.colors.surface;
  border_ = theme.colors.outlineVariant;
  QPalette text = title_->palette();
  text.setColor(QPalette::WindowText, theme.textColor);
  title_->setPalette(text);
  QPalette muted = subtitle_->palette();
  muted.setColor(QPalette::WindowText, theme.mutedText);
  subtitle_->setPalette(muted);
  update();
}

void ResumeResultTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  QWidget::mouseReleaseEvent(event);
}

void ResumeResultTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border_, 1));
  p.setBrush(surface_);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kResumeTileRadius, kResumeTileRadius);
}

}  // namespace wendrake
