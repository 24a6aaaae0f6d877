/*
 * Packs weighted items into rows in three steps. Small neighbours are first merged into
 * aggregates, the entries are then cut into rows by width, and last each row gets a height and its
 * cells. Input order is kept throughout. The height callbacks act only in the last step, so they
 * cannot change which items share a row.
 */
#include "app/canvas/core/pack_rows.h"

#include <algorithm>
#include <cmath>

namespace wendrake {
namespace {

constexpr double kPackLowRowFactor = 0.82;
constexpr double kPackHighRowFactor = 3.1;

// One entry of packing: an item standing alone or an aggregate of a run.
struct PackCoalesced {
  PackItem item;
  // Empty for an item standing alone; callers tell aggregates apart by this.
  QStringList members;
};

// Collects a run of neighbours and writes it to `out_` on flush. The open run is either of one
// fold group or, with `group_` unset, of plain small items. It holds references, so the parameters
// and the output list must outlive it.
class PackCoalescer {
 public:
  PackCoalescer(const PackParams& params, QList<PackCoalesced>& out) : params_(params), out_(out) {}

  void addGrouped(const PackItem& item) {
    if (group_ != item.foldGroup) flush();
    add(item);
    // Set after the flush above, which clears the group.
    group_ = item.foldGroup;
  }

  void addPlain(const PackItem& item, double areaPerWeight, double threshold) {
    if (group_) flush();
    if (item.weight * areaPerWeight >= threshold) {
      // The open run goes out first, so the large item does not overtake smaller ones before it.
      flush();
      out_.append({item, {}});
      return;
    }
    add(item);
    // With width 240, unit 115 and four items weighing 8 in total, one weight unit is worth 240 x
    // 460 / 8 = 13800. At a minimum cell of 100 the threshold is 10000: an item of 0.5 (6900)
    // waits, and a second one closes the run as an aggregate.
    if (sum_ * areaPerWeight >= threshold) flush();
  }

  void flush() {
    if (run_.size() == 1) {
      // A run of one keeps its own id and weight, so it is not shown as an aggregate and the cap
      // does not touch it.
      out_.append({run_.front(), {}});
    } else if (run_.size() > 1) {
      PackCoalesced agg;
      // The id follows the first member, so it stays the same while the run grows or shrinks at
      // its end.
      agg.item.id = QStringLiteral("agg:") + run_.front().id;
      agg.item.weight = group_ ? std::min(sum_, params_.aggregateCap) : sum_;
      agg.item.foldGroup = group_;
      for (const PackItem& member : run_) agg.members.append(member.id);
      out_.append(std::move(agg));
    }
    run_.clear();
    sum_ = 0;
    group_.reset();
  }

 private:
  void add(const PackItem& item) {
    run_.append(item);
    sum_ += item.weight;
  }

  const PackParams& params_;
  QList<PackCoalesced>& out_;
  QList<PackItem> run_;
  double sum_ = 0;
  std::optional<QString> group_;
};

QList<PackCoalesced> packCoalesce(const QList<PackItem>& items, const PackParams& params, double width, double unit) {
  QList<PackCoalesced> out;
  out.reserve(items.size());
  double total = 0;
  for (const PackItem& item : items) total += item.weight;
  // Without weight there is no area to share out, and the division below would be by zero; every
  // item then stands alone.
  if (total <= 0) {
    for (const PackItem& item : items) out.append({item, {}});
    return out;
  }
  const double areaPerWeight = width * (static_cast<double>(items.size()) * unit) / total;
  const double threshold = params.minCell * params.minCell;
  PackCoalescer runs(params, out);
  for (const PackItem& item : items) {
    if (item.foldGroup) {
      runs.addGrouped(item);
    } else {
      runs.addPlain(item, areaPerWeight, threshold);
    }
  }
  // Writes the run still open after the last item; without it the trailing small items would be
  // lost.
  runs.flush();
  return out;
}

// Entry widths of a row in proportion to their weights; equal shares when the
// weights carry nothing, so zero weights never divide by zero.
double packShareOf(double weight, double rowWeight, qsizetype count, double width) {
  return rowWeight > 0 ? weight / rowWeight * width : width / static_cast<double>(count);
}

bool packIsHero(const PackCoalesced& entry, const std::optional<QString>& heroId) {
  return heroId && entry.item.id == *heroId;
}

// Rows as [begin, end) ranges over the entries.
QList<std::pair<qsizetype, qsizetype>> packRowsOf(const QList<PackCoalesced>& entries, const PackParams& params,
                                             const std::optional<QString>& heroId, double width, bool heroWholeRow) {
  QList<std::pair<qsizetype, qsizetype>> rows;
  qsizetype i = 0;
  const qsizetype n = entries.size();
  while (i < n) {
    const qsizetype begin = i;
    const bool startsWithHero = packIsHero(entries[begin], heroId);
    // A leading hero takes at most one neighbour, or none when it fills the row. The first entry
    // is accepted without a width test, so each round advances.
    const int cap = startsWithHero ? (heroWholeRow ? 1 : 2) : params.maxPerRow;
    double rowWeight = entries[begin].item.weight;
    ++i;
    while (i - begin < cap && i < n) {
      const PackCoalesced& next = entries[i];
      if (heroWholeRow && packIsHero(next, heroId)) break;
      if (startsWithHero) {
        ++i;
        break;
      }
      const double sum = rowWeight + next.item.weight;
      const qsizetype count = i - begin + 1;
      bool narrow = false;
      // One more entry shrinks those already in the row, so each is tested again. With width 240
      // and a minimum of 100, two equal weights get 120 each; a third would leave 80, so it starts
      // the next row.
      for (qsizetype k = begin; k <= i && !narrow; ++k) {
        narrow = packShareOf(entries[k].item.weight, sum, count, width) < params.minCell;
      }
      if (narrow) break;
      rowWeight = sum;
      ++i;
    }
    rows.append({begin, i});
  }
  return rows;
}

// The fit asked of every entry: the largest answer when all answer and it is lower.
double packFitted(const QList<PackCoalesced>& entries, qsizetype begin, qsizetype end, const RowHeightFor& rowHeightFor,
              double proposed) {
  if (!rowHeightFor) return proposed;
  double largest = 0;
  for (qsizetype k = begin; k < end; ++k) {
    const double answer = rowHeightFor(entries[k].item.id, proposed);
    // One entry without an answer keeps the proposed height for the whole row, since the others
    // cannot speak for it.
    if (!(answer > 0)) return proposed;
    largest = std::max(largest, answer);
  }
  return largest < proposed ? largest : proposed;
}

double packRaisedToMin(const QList<PackCoalesced>& entries, qsizetype begin, qsizetype end, const MinHeightFor& minHeightFor,
                   double height) {
  if (!minHeightFor) return height;
  for (qsizetype k = begin; k < end; ++k) height = std::max(height, minHeightFor(entries[k].item.id));
  return height;
}

}  // namespace

PackedColumn packColumn(const QList<PackItem>& items, const PackParams& params, const RowHeightFor& rowHeightFor,
                        const std::optional<QString>& heroId, const MinHeightFor& minHeightFor, double width,
                        double unit, double heroShare) {
  PackedColumn column;
  if (items.isEmpty() || !(width > 0)) return column;
  const bool heroWholeRow = heroShare >= 1;
  const QList<PackCoalesced> entries = packCoalesce(items, params, width, unit);
  const auto rows = packRowsOf(entries, params, heroId, width, heroWholeRow);

  double totalWeight = 0;
  for (const PackCoalesced& entry : entries) totalWeight += entry.item.weight;
  double meanWeight = totalWeight / static_cast<double>(entries.size());
  if (meanWeight <= 0) meanWeight = 1;
  const double low = kPackLowRowFactor * params.minCell;
  const double high = kPackHighRowFactor * params.minCell;

  column.cells.reserve(entries.size());
  double y = 0;
  for (const auto& [begin, end] : rows) {
    const qsizetype length = end - begin;
    qsizetype heroAt = -1;
    double rowWeight = 0;
    for (qsizetype k = begin; k < end; ++k) {
      rowWeight += entries[k].item.weight;
      if (heroAt < 0 && packIsHero(entries[k], heroId)) heroAt = k;
    }
    double height = 0;
    if (heroAt < 0) {
      // Height grows with the root of the weight: a row averaging four times the mean gets twice
      // the unit. With unit 115 and a minimum cell of 100 that is 230, within the limits of 82 and
      // 310.
      double t = std::sqrt(std::max(0.0, (rowWeight / static_cast<double>(length)) / meanWeight)) * unit;
      t = std::clamp(t, low, std::max(low, high));
      height = packFitted(entries, begin, end, rowHeightFor, t);
      // Runs after the fit, so a title floor wins over a lower fitted height and may exceed the
      // upper limit.
      height = packRaisedToMin(entries, begin, end, minHeightFor, height);
      const double aspect = length == 1 ? params.singleAspect : params.rowAspect;
      if (aspect > 0 && rowWeight > 0) {
        double widest = 0;
        for (qsizetype k = begin; k < end; ++k) {
          widest = std::max(widest, packShareOf(entries[k].item.weight, rowWeight, length, width));
        }
        // Keeps cells from becoming too flat: a widest cell of 240 at aspect 2 needs a height of
        // at least 120. An aspect of 0 turns this off.
        height = std::max(height, widest / aspect);
      }
      double x = 0;
      for (qsizetype k = begin; k < end; ++k) {
        const double w = packShareOf(entries[k].item.weight, rowWeight, length, width);
        column.cells.append({entries[k].item.id, {x, y, w, height}, entries[k].members});
        x += w;
      }
    } else {
      // The hero's width is a fixed share, not its weight. At share 0.5 and width 600, a row of
      // three gives it 300 and the other two 150 each; alone it takes the full width.
      const double share = length == 1 ? 1.0 : heroShare;
      // A hero row starts from a fixed height and skips the limits and the aspect rule; only the
      // fit and the floors adjust it.
      height = packFitted(entries, begin, end, rowHeightFor, kHeroRowHeight);
      height = packRaisedToMin(entries, begin, end, minHeightFor, height);
      const double heroWidth = share * width;
      const double otherWidth = length > 1 ? (1 - share) * width / static_cast<double>(length - 1) : 0;
      double x = 0;
      for (qsizetype k = begin; k < end; ++k) {
        const double w = k == heroAt ? heroWidth : otherWidth;
        column.cells.append({entries[k].item.id, {x, y, w, height}, entries[k].members});
        x += w;
      }
    }
    y += height;
  }
  column.height = y;
  return column;
}

}  // namespace wendrake
