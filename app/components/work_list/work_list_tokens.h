#pragma once
// The work list's shared looks: colours, text styles and paddings of rows and
// section labels, every one taken from the theme it is given; the short texts of a
// row (snippet, context line) and of a section label; and how a box decoration is
// painted. Pure functions: nothing is stored or cached. A row's display status is
// workRowStatusOf (work_list_item.h), its strength workRowStatusStrength
// (work_status_glyph.h) and its age formatWorkAge (relative_age.h).

#include <optional>

#include <QColor>
#include <QMargins>
#include <QString>

#include "app/models/work_list_item.h"
#include "app/services/work_list/work_list_query.h"
#include "app/theme/app_theme.h"
#include "app/utils/relative_age.h"

class QPainter;
class QRectF;

namespace wendrake {

class Consumer;
class ProviderContainer;
struct BoxDecoration;

struct WorkListTokens {
  // The on-surface colour at alpha `opacity`.
  static QColor dim(const ThemeData& theme, double opacity);
  // Body large (comfortable) or body medium (compact), weight 600.
  static TextStyle title(const ThemeData& theme, WorkListDensity density);
  static TextStyle sectionLabel(const ThemeData& theme);
  // Left 34 under a parent header, else 16; top 16, right 16, bottom 4.
  static QMargins sectionPadding(bool nested);
  static QColor identityWash(const ThemeData& theme, const QColor& identity);
  static QColor selectedTint(const ThemeData& theme);
  static TextStyle context(const ThemeData& theme);
  static TextStyle age(const ThemeData& theme);
  // 16 left and right; 8 (comfortable) or 4 (compact) top and bottom.
  static QMargins rowPadding(WorkListDensity density);
  // The scheme's highest surface container colour; this theme has none, so its surface.
  static QColor surfaceContainerHighest(const ThemeData& theme);
};

// The trimmed summary, else the repo as stored, else "".
QString workRowSnippet(const WorkListItem& item);
// Machine, then the trimmed summary or else the repo, empty parts dropped, " · " between.
QString workRowContextLine(const WorkListItem& item);
// The label as it is without a key; with one, its text in the user's language with the
// label as English fallback. The Consumer form rebuilds its widget on language changes.
QString sectionLabelText(Consumer& consumer, const QString& label, const std::optional<QString>& key);
QString sectionLabelText(ProviderContainer* container, const QString& label, const std::optional<QString>& key);

// Fills and strokes `decoration` inside `rect` (the border inset by half its width).
void paintBoxDecoration(QPainter& painter, const QRectF& rect, const BoxDecoration& decoration);

}  // namespace wendrake
