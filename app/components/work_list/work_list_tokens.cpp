/*
 * Derives colours, text styles and margins from the theme passed in, joins an item's fields into
 * its row text, and paints a rounded box. Text styles start as a copy of one of the theme's styles
 * and override weight, spacing or colour, so the font size follows the theme. The row texts share
 * one rule: a summary that is blank after trimming counts as missing and the repo takes its place.
 */
#include "app/components/work_list/work_list_tokens.h"

#include <QPainter>
#include <QPainterPath>

#include "app/providers/l10n_source.h"
#include "app/theme/identity_skin.h"
#include "runtime/providers/consumer.h"

namespace wendrake {

namespace {
constexpr double kSectionLetterSpacing = 0.8;
constexpr int kSectionWeight = 700;
constexpr int kTitleWeight = 600;
}  // namespace

QColor WorkListTokens::dim(const ThemeData& theme, double opacity) { return withOpacity(theme.colors.onSurface, opacity); }

TextStyle WorkListTokens::title(const ThemeData& theme, WorkListDensity density) {
  TextStyle s = density == WorkListDensity::compact ? theme.text.bodyMedium : theme.text.bodyLarge;
  s.weight = kTitleWeight;
  return s;
}

TextStyle WorkListTokens::sectionLabel(const ThemeData& theme) {
  TextStyle s = theme.text.labelSmall;
  s.letterSpacing = kSectionLetterSpacing;
  s.weight = kSectionWeight;
  s.color = dim(theme, 0.55);
  return s;
}

// QMargins takes left, top, right, bottom, so nested labels differ in the left indent alone.
QMargins WorkListTokens::sectionPadding(bool nested) { return {nested ? 34 : 16, 16, 16, 4}; }

QColor WorkListTokens::identityWash(const ThemeData& theme, const QColor& identity) {
  return withOpacity(identity, theme.isDark() ? 0.05 : 0.045);
}

QColor WorkListTokens::selectedTint(const ThemeData& theme) { return withOpacity(theme.colors.primary, 0.1); }

TextStyle WorkListTokens::context(const ThemeData& theme) { return theme.text.bodySmall.withColor(dim(theme, 0.7)); }

TextStyle WorkListTokens::age(const ThemeData& theme) { return theme.text.labelSmall.withColor(dim(theme, 0.5)); }

QMargins WorkListTokens::rowPadding(WorkListDensity density) {
  const int v = density == WorkListDensity::compact ? 4 : 8;
  return {16, v, 16, v};
}

QColor WorkListTokens::surfaceContainerHighest(const ThemeData& theme) { return theme.colors.surface; }

QString workRowSnippet(const WorkListItem& item) {
  const QString summary = item.summary.value_or(QString()).trimmed();
  if (!summary.isEmpty()) return summary;
  return item.repo.value_or(QString());
}

QString workRowContextLine(const WorkListItem& item) {
  QStringList parts;
  if (item.machine) parts << *item.machine;
  const QString summary = item.summary.value_or(QString()).trimmed();
  if (!summary.isEmpty()) {
    parts << summary;
  } else if (item.repo) {
    parts << *item.repo;
  }
  // Drops a machine or repo that is set but empty, which would leave a stray separator: machine ""
  // and repo "core" give "core".
  parts.removeAll(QString());
  return parts.join(QStringLiteral(" \u00B7 "));
}

QString sectionLabelText(Consumer& consumer, const QString& label, const std::optional<QString>& key) {
  if (!key) return label;
  return dlString(consumer, *key, label);
}

QString sectionLabelText(ProviderContainer* container, const QString& label, const std::optional<QString>& key) {
  // A null container counts as no scope and gives the untranslated label.
  if (!key || !container) return label;
  return dlString(*container, *key, label);
}

void paintBoxDecoration(QPainter& painter, const QRectF& rect, const BoxDecoration& decoration) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen straddles its path, so the path is inset by half the border to keep the stroke inside
  // rect: with a 1 px border on a 24 px wide box the path runs from 0.5 to 23.5 and the stroke
  // reaches 0 and 24.
  const double half = decoration.borderWidth / 2;
  const QRectF inner = rect.adjusted(half, half, -half, -half);
  QPainterPath path;
  path.addRoundedRect(inner, decoration.radius, decoration.radius);
  if (decoration.fill) painter.fillPath(path, *decoration.fill);
  if (decoration.borderWidth > 0 && decoration.borderColor.alpha() > 0) {
    painter.setPen(QPen(decoration.borderColor, decoration.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  painter.restore();
}

}  // namespace wendrake
