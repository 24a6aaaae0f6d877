/*
 * Keeps the shown pane's size together with the font fit computed from it. Both update methods
 * change a copy of the state and hand it to publishWithFont, which fills in the derived fields and
 * publishes once, so watchers see size and font change together.
 */
#include "app/providers/terminal_display_provider.h"

#include "app/models/tmux_session.h"
#include "app/providers/settings_provider.h"
#include "app/services/terminal/font_calculator.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

// Zero and false count as set: an offset of 0.0 resets the scroll, while an omitted field keeps
// its value.
TerminalDisplayState TerminalDisplayState::copyWith(const Update& u) const {
  TerminalDisplayState next = *this;
  if (u.paneWidth) next.paneWidth = *u.paneWidth;
  if (u.paneHeight) next.paneHeight = *u.paneHeight;
  if (u.calculatedFontSize) next.calculatedFontSize = *u.calculatedFontSize;
  if (u.needsHorizontalScroll) next.needsHorizontalScroll = *u.needsHorizontalScroll;
  if (u.horizontalScrollOffset) next.horizontalScrollOffset = *u.horizontalScrollOffset;
  if (u.zoomScale) next.zoomScale = *u.zoomScale;
  if (u.isZooming) next.isZooming = *u.isZooming;
  return next;
}

TerminalDisplayNotifier::TerminalDisplayNotifier(std::function<FontSettings()> readFontSettings)
    : readFontSettings_(std::move(readFontSettings)) {}

void TerminalDisplayNotifier::updatePaneDimensions(int columns, int rows) {
  if (columns == state().paneWidth && rows == state().paneHeight) return;
  publishWithFont(state().copyWith({.paneWidth = columns, .paneHeight = rows}));
}

// There is no equal-size check here: moving between two 80 by 24 panes must still reset scroll and
// zoom.
void TerminalDisplayNotifier::updatePane(const TmuxPane& pane) {
  publishWithFont(state().copyWith({.paneWidth = pane.width,
                                    .paneHeight = pane.height,
                                    .horizontalScrollOffset = 0.0,
                                    .zoomScale = 1.0,
                                    .isZooming = false}));
}

// Without a reader the fit uses the FontSettings defaults, an empty family and a minimum of 8.0.
void TerminalDisplayNotifier::publishWithFont(TerminalDisplayState next) {
  const FontSettings font = readFontSettings_ ? readFontSettings_() : FontSettings{};
  // The state holds no screen width, so none is passed.
  const FontCalculator::FontFit fit = FontCalculator::calculate(font.fontFamily, next.paneWidth, font.minFontSize, 0);
  next.calculatedFontSize = fit.fontSize;
  next.needsHorizontalScroll = fit.needsHorizontalScroll;
  setState(std::move(next));
}

NotifierProvider<TerminalDisplayNotifier> terminalDisplayProvider("terminalDisplay", [](Ref& ref) {
  // Settings are read at each call and not watched, so changing them does not recreate the
  // notifier and lose the pane size.
  ProviderContainer* container = &ref.container();
  return std::make_unique<TerminalDisplayNotifier>([container] {
    const AppSettings& settings = container->read(settingsProvider).state();
    return TerminalDisplayNotifier::FontSettings{settings.fontFamily, settings.minFontSize};
  });
});

}  // namespace wendrake
