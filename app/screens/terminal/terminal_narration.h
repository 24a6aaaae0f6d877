#pragma once
// The terminal screen's narration and voice alert views bound to their state: the
// bubble over the narrated pane, the speak button's status icon, and the short
// banner of a voice alert that was held back.

#include <QString>

class QWidget;

namespace wendrake {

class ProviderContainer;

// Shows the bubble of `target` over `stage`, replacing one of another target; a tap
// on it hides it.
void showNarrationBubble(QWidget* stage, ProviderContainer& container, const QString& target);
// The status icon of the speak button, following the target's phase.
QWidget* narrationRailIcon(ProviderContainer& container, const QString& target);
// Each held-back voice alert shows once as a banner over `screen`, then is cleared.
void attachQuindleBanner(QWidget* screen, ProviderContainer& container);

}  // namespace wendrake
