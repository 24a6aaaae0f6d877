#pragma once
// The small live view of one tmux pane: a 30-pixel header with the pane's name and
// connection status over the mirrored screen. It uses a DaemonTileController that its
// host hands in (the host's registry owns it) or one it makes and owns itself. Text
// on a tile comes from a remote pane, so no link, path or file handler is wired.
//
// TerminalTile holds the state and the teardown; TerminalTileChrome (the parts over
// the body: header, pile badge, following banner, closing cover) only draws.

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/models/pane_state_projection.h"
#include "app/providers/device_layout_provider.h"
#include "app/services/daemon/daemon_tile_controller.h"
#include "app/services/terminal/terminal_content.h"
#include "runtime/async/stream.h"

namespace wendrake {

class AnsiTextView;
class TerminalTileChrome;
struct PaneView;

inline constexpr int kTerminalTileHeaderHeight = 30;
inline constexpr QRgb kTileAmber = 0xFFFFB84D;
inline constexpr QRgb kTileRed = 0xFFFF6B6B;
inline constexpr QRgb kTileGreen = 0xFF3DDC84;
inline constexpr QRgb kTileBackground = 0xFF1E1E1E;

struct TerminalTileInputs {
  std::optional<QString> daemonHost;
  std::optional<int> daemonPort;
  // From configuredDaemonSharedSecret only; handed to an owned controller's direct path.
  std::optional<QString> sharedSecret;
  std::optional<DaemonTileRouteConnector> connector;
  LayoutSlot slot;
  bool hot = false;
  bool focused = false;
  QString hostLabel;
  std::function<void()> onTap;
  std::function<void()> onOpen;  // none hides the open button
  int pileDepth = 1;
  bool pileNeedsAttention = false;
  bool pinned = false;
  std::function<void()> onPileTap;
  // Handed in by the host, whose registry owns its connection; the tile never
  // disposes or sizes it, and its share keeps it readable after the registry let go.
  std::shared_ptr<DaemonTileController> controller;
  double cellWidth = 8.4;
  double cellHeight = 17;
  // Whether the pane's work item is being closed (the host reads the closing marks).
  bool closing = false;
  // The hub's description of the pane: the header's title, secondary label and
  // emoji, and "needs you" while it is actionable. None: the tile names the pane
  // by its session or id.
  std::optional<PaneStateProjection> projection;
  // The user's primary language, in which the projection's title is shown.
  std::optional<QString> primaryLanguage;
};

struct TerminalTileStatus {
  QColor colour;
  QString text;
  bool operator==(const TerminalTileStatus&) const = default;
};

// The tile's grid for a box: columns within 20..400, rows below the header within 5..200.
struct TileGrid {
  int cols = 80;
  int rows = 24;
  bool operator==(const TileGrid&) const = default;
};
TileGrid tileGridFor(double width, double height, double cellWidth, double cellHeight);

class TerminalTile : public QWidget {
  Q_OBJECT
 public:
  explicit TerminalTile(TerminalTileInputs inputs, QWidget* parent = nullptr);
  ~TerminalTile() override;

  // A new configuration of the same tile.
  void setInputs(TerminalTileInputs next);
  const TerminalTileInputs& inputs() const { return in_; }

  DaemonTileController* controller() const { return controller_; }
  bool ownsController() const { return owns_; }
  const std::optional<TerminalContent>& lastContent() const { return last_; }
  TerminalTileStatus status() const;
  QString title() const;
  // From the projection only; none without one.
  std::optional<QString> secondaryLabel() const;
  std::optional<QString> titleEmoji() const;
  TileGrid grid() const { return grid_; }
  // What the body shows: "empty", "connecting", "error", "awaiting", "terminal".
  QString bodyKind() const;
  QString bodyText() const;
  bool followingBannerShown() const;
  bool pileBadgeShown() const { return in_.pileDepth >= 2 || in_.pinned; }
  AnsiTextView* textView() const { return text_; }
  // Tap on the banner's button.
  void takeControl();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _ensureConnected();
  void _maybeResize();
  void _adoptExternalController(std::shared_ptr<DaemonTileController> controller);
  void _listen();
  void _teardown();
  void _refresh();
  PaneView projectionView() const;

  TerminalTileInputs in_;
  DaemonTileController* controller_ = nullptr;
  // The share of controller_: the tile's own (owns_) or the host's.
  std::shared_ptr<DaemonTileController> owned_;
  bool owns_ = false;
  Subscription content_;
  Subscription changes_;
  std::optional<TerminalContent> last_;
  TileGrid grid_;
  AnsiTextView* text_ = nullptr;
  TerminalTileChrome* chrome_ = nullptr;
};

// Draws over the tile; reads everything from its tile.
class TerminalTileChrome : public QWidget {
  Q_OBJECT
 public:
  explicit TerminalTileChrome(TerminalTile* tile);
  QRect takeControlRect() const;
  QRect openRect() const;
  QRect pileRect() const;
  // A press at `pos` (tile coordinates) on one of the parts; true when it took it.
  bool press(QPoint pos);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TerminalTile* tile_;
};

}  // namespace wendrake
