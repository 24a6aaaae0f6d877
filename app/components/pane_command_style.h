#pragma once
// What a pane's command looks like in its tile: an icon and an accent colour. The
// agent registry's tile tables win; then fixed tables by the lower-cased command;
// any other command gets a hue of its own from a hash of the command as given, so a
// pane keeps its colour wherever it shows.

#include <optional>

#include <QColor>
#include <QString>

#include "app/components/glyph.h"

namespace wendrake {

struct AgentRegistryTables;

inline constexpr QRgb kNoCommandColor = 0xFF4B5563;

// One-at-a-time hash over the UTF-16 units, low 30 bits, 0 mapped to 1.
quint32 commandStringHash(const QString& text);
Glyph commandIcon(const std::optional<QString>& command, const AgentRegistryTables& registry);
QColor commandAccentColor(const std::optional<QString>& command, const AgentRegistryTables& registry);

// The window's name says something beyond the session's: not blank, not the session's
// name, not all digits, not a version number.
bool shouldShowWindowBadge(const QString& windowName, const QString& sessionName);
// h = (h × 37 + u) & 0x7FFFFFFF; (h mod 1000) / 1000: tiles sweep out of step.
double paneTilePhase(const QString& seed);

}  // namespace wendrake
