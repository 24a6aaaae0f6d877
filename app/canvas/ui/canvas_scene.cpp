/*
 * Works out where canvas pieces sit and how strongly they show, and describes changes between
 * placement lists. The geometry helpers turn atlas positions into view positions by subtracting
 * the scroll offset, and return nothing when the band is out of view or a rect is not found.
 * probeWorld keeps the previous call's texts and order, so its result depends on being called once
 * per placement list, in sequence.
 */
#include "app/canvas/ui/canvas_scene.h"

#include <algorithm>
#include <cmath>

#include "app/canvas/core/layout_world.h"

namespace wendrake {

std::optional<double> CanvasScene::bandTop(const PackRect& band, double camera, double viewHeight) {
  if (!bandInView(band, camera, viewHeight)) return std::nullopt;
  return band.y - camera;
}

std::optional<PackRect> CanvasScene::spawnRect(const Placement& p, const CanvasAtlas& atlas, double camera) {
  if (p.rung == Rung::cell) return std::nullopt;
  // A placement with an anchor starts from the anchor's card, otherwise from the card with its own
  // id.
  const QString card = p.anchorId.value_or(p.id);
  auto it = atlas.cellRects.constFind(card);
  if (it == atlas.cellRects.constEnd()) return std::nullopt;
  return PackRect{it->x, it->y - camera, it->width, it->height};
}

std::optional<PackRect> CanvasScene::leaveRect(const Placement& p, const CanvasAtlas& atlas, double camera,
                                               const QSet<QString>& displaced) {
  // A displaced id gets no rect to leave towards; any other leaves to the place it would spawn
  // from.
  if (displaced.contains(p.id)) return std::nullopt;
  return spawnRect(p, atlas, camera);
}

double CanvasScene::spotOpacity(const std::optional<QString>& spotlightId, const QString& id) {
  return spotlightId && *spotlightId != id ? kSpotDimmed : 1.0;
}

double CanvasScene::crossFade(double height, double slotHeight, bool moving) {
  // Written as a negated comparison so that a NaN slot height is caught along with zero and
  // negative ones, before the division.
  if (!moving || !(slotHeight > 0)) return 0;
  const double r = height / slotHeight;
  // Gives 1 at a height ratio of kCrossFadeFrom and 0 at kCrossFadeTo, linear between and clamped
  // outside.
  return std::clamp(1.0 - (r - kCrossFadeFrom) / (kCrossFadeTo - kCrossFadeFrom), 0.0, 1.0);
}

std::optional<TetherRects> CanvasScene::tether(const CanvasAtlas& atlas, const QString& id, double camera, double paneY,
                                               double W, bool rtl) {
  auto card = atlas.cellRects.constFind(id);
  const std::optional<PackRect> pane = atlas.paneOrChip(id);
  if (card == atlas.cellRects.constEnd() || !pane) return std::nullopt;
  double cardX = card->x;
  // Mirrors the left edge within the full width: with W 1000, a card at 100 that is 300 wide moves
  // to 600.
  if (rtl) cardX = W - cardX - card->width;
  double paneX = atlas.columnWidth + pane->x;
  if (rtl) paneX = W - paneX - pane->width;
  // The two rects scroll separately: the card by camera, the pane by paneY.
  return TetherRects{QRectF(cardX, card->y - camera, card->width, card->height),
                     QRectF(paneX, pane->y - paneY, pane->width, pane->height)};
}

QString CanvasScene::shortId(const QString& id) {
  QString s = id;
  QString prefix;
  if (s.startsWith(QStringLiteral("agg:"))) {
    s = s.mid(4);
    prefix = QStringLiteral("agg~");
  }
  // The length is tested after the prefix is cut off, so a long aggregate id keeps its agg~ mark
  // and the last 12 characters.
  if (s.size() > 20) s = QStringLiteral("…") + s.right(12);
  return prefix + s;
}

// Coordinates are rounded, so a shift that rounds to the same numbers does not count as a move. A
// culled placement has no coordinates in its text, so moving while culled goes unreported too.
QString CanvasScene::worldText(const Placement& p) {
  if (!p.visible) return rungName(p.rung) + QStringLiteral(" culled");
  return QStringLiteral("%1 %2,%3 %4x%5")
      .arg(rungName(p.rung))
      .arg(std::lround(p.rect.x))
      .arg(std::lround(p.rect.y))
      .arg(std::lround(p.rect.width))
      .arg(std::lround(p.rect.height));
}

std::optional<QString> CanvasScene::probeWorld(const QList<Placement>& placements) {
  QHash<QString, QString> now;
  QStringList order;
  now.reserve(placements.size());
  for (const Placement& p : placements) {
    // A repeated id is listed once, at its first position, but its last placement supplies the
    // text.
    if (!now.contains(p.id)) order.append(p.id);
    now.insert(p.id, worldText(p));
  }
  QStringList added, removed, moved;
  for (const QString& id : order) {
    auto old = lastWorld_.constFind(id);
    if (old == lastWorld_.constEnd()) {
      added.append(id);
    } else if (*old != now.value(id)) {
      moved.append(shortId(id) + u' ' + *old + QStringLiteral("→") + now.value(id));
    }
  }
  for (const QString& id : lastOrder_) {
    if (!now.contains(id)) removed.append(id);
  }
  // Replaced only after both loops have compared against the old record. This also happens when
  // nothing changed.
  lastWorld_ = std::move(now);
  lastOrder_ = std::move(order);
  if (added.isEmpty() && removed.isEmpty() && moved.isEmpty()) return std::nullopt;
  const auto listed = [](const QString& sign, const QStringList& ids) {
    QStringList shown;
    // The count is complete but at most four ids are shown, so five additions read as +5 followed
    // by four ids.
    for (qsizetype i = 0; i < std::min<qsizetype>(4, ids.size()); ++i) shown.append(shortId(ids[i]));
    return sign + QString::number(ids.size()) + u'(' + shown.join(u',') + u')';
  };
  QStringList parts;
  if (!added.isEmpty()) parts.append(listed(QStringLiteral("+"), added));
  if (!removed.isEmpty()) parts.append(listed(QStringLiteral("-"), removed));
  if (!moved.isEmpty()) {
    // Up to three moves are spelled out with old and new text; from four on only their number is
    // given.
    parts.append(moved.size() < 4 ? QStringLiteral("~") + moved.join(QStringLiteral("; "))
                                  : QStringLiteral("~%1 moved").arg(moved.size()));
  }
  return parts.join(u' ');
}

}  // namespace wendrake
