#pragma once
// One project's cards packed into weighted rows: small neighbours coalesced into
// aggregates, rows cut by the least cell width, the hero given a row of its own
// height. Deterministic: the same input always gives the same rectangles.

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "app/canvas/core/pack_types.h"

namespace wendrake {

// (id, proposed height) -> the height the card fits in; 0 or less: no answer.
using RowHeightFor = std::function<double(const QString& id, double proposed)>;
// (id) -> the least height of the card.
using MinHeightFor = std::function<double(const QString& id)>;

// The hero row's height before any fit.
inline constexpr double kHeroRowHeight = 232;

// Rects start at 0, 0 and span `width`; an empty column without items or width.
PackedColumn packColumn(const QList<PackItem>& items, const PackParams& params, const RowHeightFor& rowHeightFor,
                        const std::optional<QString>& heroId, const MinHeightFor& minHeightFor, double width,
                        double unit, double heroShare);

}  // namespace wendrake
