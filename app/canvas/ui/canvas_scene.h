#pragma once
// What the canvas view composes after each layout pass, as plain rules the view
// paints and places by: culled band frames, where a pane or chip enters from and
// leaves to (its card), spotlight dimming, the card-to-pane cross-fade of a staged
// pane growing out of its card, the tether rectangles, and the world diagnostics
// noted while diagnostic logging is on.

#include <optional>

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include "app/canvas/core/pack_types.h"

namespace wendrake {

inline constexpr double kSpotDimmed = 0.3;
inline constexpr int kSpotMs = 160;
inline constexpr int kTetherMs = 120;
inline constexpr double kCrossFadeFrom = 0.62;
inline constexpr double kCrossFadeTo = 0.94;
inline constexpr double kDividerWidth = 11;
inline constexpr double kRailInset = 18;
inline constexpr double kFlagCompactBelow = 320;

struct TetherRects {
  QRectF card;
  QRectF pane;
  bool operator==(const TetherRects&) const = default;
};

class CanvasScene {
 public:
  // A band's top on screen, or none when it lies more than 400 px outside the view.
  static std::optional<double> bandTop(const PackRect& band, double camera, double viewHeight);
  // A pane or chip enters from its card's rectangle on screen; cells from nowhere.
  static std::optional<PackRect> spawnRect(const Placement& p, const CanvasAtlas& atlas, double camera);
  // Displaced ids vanish at once; others shrink back into their card.
  static std::optional<PackRect> leaveRect(const Placement& p, const CanvasAtlas& atlas, double camera,
                                           const QSet<QString>& displaced);
  static double spotOpacity(const std::optional<QString>& spotlightId, const QString& id);
  // The flight card's opacity over a pane `height` tall growing into a slot.
  static double crossFade(double height, double slotHeight, bool moving);
  static std::optional<TetherRects> tether(const CanvasAtlas& atlas, const QString& hoveredId, double camera,
                                           double paneY, double viewWidth, bool rtl);

  static QString shortId(const QString& id);
  // The placement's text for the world diagnostics: "cell 12,340 180x120" or "cell culled".
  static QString worldText(const Placement& p);

  // Diffs the placements against the last probe; the "canvas.world" note, or none
  // when nothing was added, removed or moved.
  std::optional<QString> probeWorld(const QList<Placement>& placements);

 private:
  QHash<QString, QString> lastWorld_;
  QStringList lastOrder_;
};

}  // namespace wendrake
