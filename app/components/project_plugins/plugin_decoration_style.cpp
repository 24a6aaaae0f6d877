/*
 * Translates the tone and icon names plugins send into theme colours and icons, and decides
 * whether a decoration can give up width. Names match exactly, case included, and unknown ones get
 * a fallback instead of an error.
 */
#include "app/components/project_plugins/plugin_decoration_style.h"

#include <array>
#include <utility>

#include "app/services/project_plugins/plugin_contribution.h"
#include "app/theme/app_theme.h"

namespace wendrake {
namespace {

struct PluginIconRow {
  const char* name;
  PluginIcon icon;
};

// Keep the size equal to the number of rows: a spare row would have a null name, which matches an
// empty icon name.
constexpr std::array<PluginIconRow, 13> kPluginIcons{{
    {"spec", PluginIcon::article},
    {"check", PluginIcon::checkCircle},
    {"warning", PluginIcon::warningRounded},
    {"error", PluginIcon::errorOutline},
    {"info", PluginIcon::infoOutline},
    {"list", PluginIcon::list},
    {"play", PluginIcon::play},
    {"refresh", PluginIcon::refresh},
    {"doc", PluginIcon::description},
    {"folder", PluginIcon::folder},
    {"tag", PluginIcon::sell},
    {"clock", PluginIcon::schedule},
    {"question", PluginIcon::help},
}};

}  // namespace

QColor pluginToneColor(const QString& tone, const ThemeData& theme) {
  if (tone == QLatin1String("info")) return theme.colors.primary;
  if (tone == QLatin1String("success")) return QColor::fromRgba(kPluginSuccessColor);
  if (tone == QLatin1String("warning")) return QColor::fromRgba(kPluginWarningColor);
  if (tone == QLatin1String("danger")) return theme.colors.error;
  return theme.mutedText.isValid() ? theme.mutedText : theme.colors.onSurface;
}

// An unknown tone is not plain: it gets the muted colour from pluginToneColor, yet the chip still
// takes it as an accent.
bool pluginToneIsPlain(const QString& tone) { return tone.isEmpty() || tone == QLatin1String("neutral"); }

PluginIcon pluginIconFor(const QString& name) {
  for (const PluginIconRow& row : kPluginIcons)
    if (name == QLatin1String(row.name)) return row.icon;
  return PluginIcon::extension;
}

// One elastic segment is enough. The decoration's own fit counts only when there are no segments.
bool yieldsWidth(const ResolvedContribution& contribution) {
  if (!contribution.decoration) return false;
  const PluginDecoration& d = *contribution.decoration;
  if (!d.segments.empty()) {
    for (const PluginSegment& s : d.segments)
      if (pluginFitIsElastic(s.fit)) return true;
    return false;
  }
  return pluginFitIsElastic(d.fit);
}

}  // namespace wendrake
