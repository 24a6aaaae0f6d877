#pragma once
// The shared vocabulary of plugin decorations: tone names to colours, icon names to
// glyphs, and whether a contribution's chip may give up width. Tables are data so a
// plugin's unknown name falls back instead of failing.

#include <QColor>
#include <QString>

#include "app/components/project_plugins/plugin_icon.h"

namespace wendrake {

struct ColorScheme;
struct ThemeData;
struct ResolvedContribution;

inline constexpr QRgb kPluginSuccessColor = 0xFF22C55E;
inline constexpr QRgb kPluginWarningColor = 0xFFF59E0B;
inline constexpr QRgb kPluginActionSuccessColor = 0xFF43A047;
inline constexpr double kPluginStaleOpacity = 0.6;
inline constexpr int kPluginChipFontSize = 11;
inline constexpr int kPluginChipFontWeight = 600;
inline constexpr int kPluginChipIconSize = 16;
inline constexpr int kPluginChipGap = 4;
inline constexpr double kPluginChipMaxContentWidth = 220;
inline constexpr double kPluginChipElasticMinWidth = 120;

// "info" primary, "success" green, "warning" amber, "danger" error; anything else
// the on-surface-variant colour of `theme`.
QColor pluginToneColor(const QString& tone, const ThemeData& theme);
// Neutral and empty tones draw the plain chip.
bool pluginToneIsPlain(const QString& tone);
// The symbol of an icon name; unknown names give the puzzle piece.
PluginIcon pluginIconFor(const QString& name);
// Whether the chip may shrink: its segments' fits, or the decoration's own fit
// without segments; never without a decoration.
bool yieldsWidth(const ResolvedContribution& contribution);

}  // namespace wendrake
