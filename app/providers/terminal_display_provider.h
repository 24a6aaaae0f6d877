#pragma once
// The size in cells of the pane the terminal shows, and the font size derived from it.

#include <functional>
#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

struct TmuxPane;

struct TerminalDisplayState {
  int paneWidth = 80;
  int paneHeight = 24;
  double calculatedFontSize = 14.0;
  bool needsHorizontalScroll = false;
  double horizontalScrollOffset = 0.0;
  double zoomScale = 1.0;
  bool isZooming = false;

  struct Update {
    std::optional<int> paneWidth;
    std::optional<int> paneHeight;
    std::optional<double> calculatedFontSize;
    std::optional<bool> needsHorizontalScroll;
    std::optional<double> horizontalScrollOffset;
    std::optional<double> zoomScale;
    std::optional<bool> isZooming;
  };
  TerminalDisplayState copyWith(const Update& update) const;
  bool operator==(const TerminalDisplayState&) const = default;
};

class TerminalDisplayNotifier final : public Notifier<TerminalDisplayState> {
 public:
  struct FontSettings {
    QString fontFamily;
    double minFontSize = 8.0;
  };
  // `readFontSettings` is asked at every recalculation.
  explicit TerminalDisplayNotifier(std::function<FontSettings()> readFontSettings);

  // Nothing when the size is unchanged.
  void updatePaneDimensions(int columns, int rows);
  // On every pane selection: the pane's size, zoom and scroll back to their start.
  void updatePane(const TmuxPane& pane);

 private:
  void publishWithFont(TerminalDisplayState next);
  std::function<FontSettings()> readFontSettings_;
};

extern NotifierProvider<TerminalDisplayNotifier> terminalDisplayProvider;

}  // namespace wendrake
