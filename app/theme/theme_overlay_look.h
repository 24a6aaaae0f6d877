#pragma once
// The overlay look (dialogs, bottom sheets, snack bars) of a theme.

namespace wendrake {

struct OverlayLook;
struct ThemeData;

OverlayLook overlayLookFor(const ThemeData& theme);

}  // namespace wendrake
