// The read-only views of the data usage service and the overhead estimate.

#include <algorithm>
#include <array>
#include <limits>

#include "app/services/usage/data_usage_models.h"
#include "app/services/usage/data_usage_service.h"

namespace wendrake {
namespace {

// An unattributed remainder passes as keep-alive only under both limits: at most 65'536 bytes in
// all, and at most 4'096 of them received.
constexpr qint64 kKeepAliveMaxBytes = 65'536;
constexpr qint64 kKeepAliveMaxRx = 4'096;
constexpr qint64 kTerminalFloorBytes = 393'216;
constexpr qint64 kSetupBytesPerEvent = 20'480;
constexpr qint64 kSetupFloorBytes = 262'144;
constexpr qint64 kOtherBelowBytes = 524'288;
// Categories with an enum value of 0 to 27 count as terminal transports, so the order of
// UsageCategory matters: inserting a category among them shifts this boundary.
constexpr int kTerminalTransportCount = 28;

// Category bytes in first-met order, summed by index.
class UsageCategoryAccumulator {
 public:
  // The category's value must be below kUsageCategoryCount, since the arrays are indexed
  // unchecked. Adding zero bytes still marks it as met, so it appears in totals() with 0.
  void add(UsageCategory category, qint64 bytes) {
    const auto i = static_cast<std::size_t>(category);
    if (!seen_[i]) {
      seen_[i] = true;
      order_.push_back(category);
    }
    bytes_[i] += bytes;
  }
  UsageCategoryTotals totals() const {
    UsageCategoryTotals out;
    out.reserve(order_.size());
    for (UsageCategory c : order_) out.emplace_back(c, bytes_[static_cast<std::size_t>(c)]);
    return out;
  }

 private:
  std::array<qint64, kUsageCategoryCount> bytes_{};
  std::array<bool, kUsageCategoryCount> seen_{};
  std::vector<UsageCategory> order_;
};

struct MutableSummary {
  // Set once a bucket falls into the point, so that a point whose sums are all zero can be told
  // from one that no bucket reached.
  bool used = false;
  qint64 rx = 0;
  qint64 tx = 0;
  UsageCategoryAccumulator categories;
};

struct MutableCategoryDetail {
  bool used = false;
  qint64 rx = 0;
  qint64 tx = 0;
  qint64 events = 0;
};

// The window of a view and the point index of a bucket in it.
struct UsageWindow {
  // Members are initialised in declaration order and start is computed from now, so now must stay
  // first. The clock is read once, which measures all buckets of a view against the same window.
  qint64 now;
  qint64 start;
  qint64 step;

  UsageWindow(UsageRange range)
      : now(Clock::current().wallMillis()),
        start(now - usageRangeWindow(range).count()),
        step(usageRangeStep(range).count()) {}

  // A minute counts when it overlaps the window, even partly. With 60'000 ms minutes and start at
  // 90'000, the minute at 60'000 ends at 120'000 and is taken; the minute at 0 is not. An absent
  // network accepts all networks.
  bool takes(const UsageMinuteBucket& b, const std::optional<UsageNetwork>& network) const {
    return b.minuteStartMs <= now && b.minuteStartMs + kUsageMinuteMs > start && (!network || b.network == *network);
  }
  // Truncated toward zero, so a minute that began before the start lands in the first point.
  std::size_t index(const UsageMinuteBucket& b) const {
    // With start 90'000 and step 60'000, the minute at 60'000 gives -30'000 / 60'000 = 0 and the
    // minute at 180'000 gives 1.
    const qint64 q = (b.minuteStartMs - start) / step;
    return static_cast<std::size_t>(std::max<qint64>(q, 0));
  }
  // One more than the whole steps, for a bucket that begins exactly at now: in a window of 60
  // steps it has index 60 and needs 61 points.
  std::size_t points() const { return static_cast<std::size_t>((now - start) / step) + 1; }
};

}  // namespace

// The width of one point. Leaving out a default label lets the compiler warn about an unhandled
// range; the last return covers values outside the enum.
Millis usageRangeStep(UsageRange range) {
  switch (range) {
    case UsageRange::oneMinute:
    case UsageRange::tenMinutes:
    case UsageRange::hour:
      return Millis(60'000);
    case UsageRange::day:
      return Millis(3'600'000);
    case UsageRange::week:
    case UsageRange::month:
      return Millis(86'400'000);
  }
  return Millis(60'000);
}

bool _isTerminalTransportCategory(UsageCategory category) {
  return static_cast<int>(category) < kTerminalTransportCount;
}

// The first matching rule wins, so their order is part of the result. A VPN bucket is tunnel
// overhead whatever its sizes, and a remainder of 1'000 received and 2'000 sent bytes is
// keep-alive even beside terminal traffic.
UsageOverheadKind _classifyUsageOverhead(const UsageMinuteBucket& bucket) {
  const qint64 urx = bucket.unattributedRxBytes();
  const qint64 utx = bucket.unattributedTxBytes();
  const qint64 u = urx + utx;
  const qint64 a = bucket.attributedRxBytes() + bucket.attributedTxBytes();
  qint64 events = 0;
  bool terminal = false;
  for (const auto& [category, bytes] : bucket.categories) {
    events += bytes.recordCount;
    terminal = terminal || _isTerminalTransportCategory(category);
  }
  if (bucket.network == UsageNetwork::vpn) return UsageOverheadKind::vpnTunnel;
  if (u <= kKeepAliveMaxBytes && urx <= kKeepAliveMaxRx && utx > 0) return UsageOverheadKind::keepAlive;
  // The allowance grows with the attributed bytes: 1'000'000 attributed allow an equal remainder,
  // while 1'000 attributed still allow the floor of 393'216.
  if (terminal && u <= std::max(a, kTerminalFloorBytes)) return UsageOverheadKind::terminalTransport;
  // 20 events allow 409'600 bytes; 5 events would allow 102'400, so the floor of 262'144 applies
  // instead.
  if (events > 0 && u <= std::max(events * kSetupBytesPerEvent, kSetupFloorBytes)) {
    return UsageOverheadKind::connectionSetup;
  }
  // A bucket with nothing attributed falls through to untracked traffic, however small its
  // remainder.
  if (u < kOtherBelowBytes && a != 0) return UsageOverheadKind::other;
  return UsageOverheadKind::untrackedAppTraffic;
}

// Classifies each bucket on its own and merges the results into one entry per kind. Buckets
// without a remainder are not counted in bucketCount.
std::vector<UsageOverheadEstimate> estimateUsageOverhead(const std::vector<UsageMinuteBucket>& buckets) {
  std::vector<UsageOverheadEstimate> out;
  for (const auto& bucket : buckets) {
    const qint64 rx = bucket.unattributedRxBytes();
    const qint64 tx = bucket.unattributedTxBytes();
    if (rx + tx <= 0) continue;
    const UsageOverheadKind kind = _classifyUsageOverhead(bucket);
    auto it = std::find_if(out.begin(), out.end(), [kind](const UsageOverheadEstimate& e) { return e.kind == kind; });
    if (it == out.end()) it = out.insert(out.end(), UsageOverheadEstimate{kind, 0, 0, 0});
    it->rxBytes += rx;
    it->txBytes += tx;
    it->bucketCount += 1;
  }
  // Largest first. The stable sort keeps kinds with equal bytes in the order they were first met.
  std::stable_sort(out.begin(), out.end(), [](const UsageOverheadEstimate& x, const UsageOverheadEstimate& y) {
    return x.rxBytes + x.txBytes > y.rxBytes + y.txBytes;
  });
  return out;
}

UsageSummary DataUsageService::summarize(std::optional<UsageNetwork> network, UsageRange range) const {
  const UsageWindow window(range);
  // Bytes are added once, into the bucket's point; the totals are the points' sums.
  // The totals keep the order in which the whole range first met each category.
  std::vector<MutableSummary> points(window.points());
  std::array<bool, kUsageCategoryCount> seen{};
  std::vector<UsageCategory> totalOrder;
  const auto meet = [&seen, &totalOrder](UsageCategory category) {
    const auto i = static_cast<std::size_t>(category);
    if (seen[i]) return;
    seen[i] = true;
    totalOrder.push_back(category);
  };
  // Buckets come mostly in time order: the last point's span saves the division.
  qint64 spanStart = 1;
  qint64 spanEnd = 0;
  std::size_t spanIndex = 0;
  // Each bucket's categories live on the heap, wherever its load put them: asking for
  // them a few buckets ahead overlaps those misses instead of waiting on each in turn.
  constexpr std::size_t kCategoriesAhead = 8;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The bound check is needed because rows_ itself is read here; only the categories' storage is
    // merely prefetched.
    if (i + kCategoriesAhead < rows_.size()) __builtin_prefetch(rows_[i + kCategoriesAhead].categories.data());
    const UsageMinuteBucket* b = &rows_[i];
    if (!window.takes(*b, network)) continue;
    if (b->minuteStartMs < spanStart || b->minuteStartMs >= spanEnd) {
      spanIndex = std::min(window.index(*b), points.size() - 1);
      spanStart = window.start + window.step * static_cast<qint64>(spanIndex);
      // The outer spans are open-ended to agree with index(): the last point has no upper bound,
      // and the first also takes a minute that began before the window.
      spanEnd = spanIndex + 1 < points.size() ? spanStart + window.step : std::numeric_limits<qint64>::max();
      if (spanIndex == 0) spanStart = std::numeric_limits<qint64>::min();
    }
    MutableSummary& point = points[spanIndex];
    point.used = true;
    point.rx += b->osRxBytes;
    point.tx += b->osTxBytes;
    qint64 attributedRx = 0;
    qint64 attributedTx = 0;
    for (const auto& [category, bytes] : b->categories) {
      attributedRx += bytes.rxBytes;
      attributedTx += bytes.txBytes;
      meet(category);
      point.categories.add(category, bytes.rxBytes + bytes.txBytes);
    }
    // Each direction is clamped before adding. With 100 received but 120 attributed, and 50 sent
    // but 30 attributed, the result is 0 + 20 = 20; a plain sum would cancel to 0.
    const qint64 unattributed =
        std::max<qint64>(0, b->osRxBytes - attributedRx) + std::max<qint64>(0, b->osTxBytes - attributedTx);
    if (unattributed > 0) {
      meet(UsageCategory::unattributed);
      point.categories.add(UsageCategory::unattributed, unattributed);
    }
  }
  UsageSummary out;
  std::array<qint64, kUsageCategoryCount> totalBytes{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const MutableSummary& point = points[i];
    if (!point.used) continue;
    out.osRxBytes += point.rx;
    out.osTxBytes += point.tx;
    UsageCategoryTotals bytes = point.categories.totals();
    // The totals must be read before bytes is moved into the point below.
    for (const auto& [category, sum] : bytes) totalBytes[static_cast<std::size_t>(category)] += sum;
    out.points.push_back(UsageSummaryPoint{window.start + window.step * static_cast<qint64>(i), point.rx, point.tx,
                                           std::move(bytes)});
  }
  out.bytesByCategory.reserve(totalOrder.size());
  for (UsageCategory c : totalOrder) out.bytesByCategory.emplace_back(c, totalBytes[static_cast<std::size_t>(c)]);
  if (!countersAvailable_) out.note = kUsageCountersUnavailableNote;
  return out;
}

UsageCategoryDetail DataUsageService::categoryDetail(UsageCategory category, std::optional<UsageNetwork> network,
                                                     UsageRange range) const {
  const UsageWindow window(range);
  // The unattributed share is worked out per bucket from its remainder instead of being looked up
  // among the categories, and it carries no event count.
  const bool unattributed = category == UsageCategory::unattributed;
  std::vector<MutableCategoryDetail> points(window.points());
  std::vector<UsageMinuteBucket> collected;
  UsageCategoryDetail out;
  out.category = category;
  for (const UsageMinuteBucket& row : rows_) {
    const UsageMinuteBucket* b = &row;
    if (!window.takes(*b, network)) continue;
    qint64 rx = 0;
    qint64 tx = 0;
    qint64 events = 0;
    if (unattributed) {
      rx = b->unattributedRxBytes();
      tx = b->unattributedTxBytes();
    } else if (const UsageCategoryBytes* entry = b->find(category)) {
      rx = entry->rxBytes;
      tx = entry->txBytes;
      events = entry->recordCount;
    }
    // A bucket with events but no bytes is kept, so recordCount stays complete.
    if (rx + tx < 1 && events < 1) continue;
    // The whole bucket is copied, because the overhead estimate also needs its network and its
    // attributed categories.
    if (unattributed && rx + tx > 0) collected.push_back(*b);
    MutableCategoryDetail& point = points[std::min(window.index(*b), points.size() - 1)];
    point.used = true;
    point.rx += rx;
    point.tx += tx;
    point.events += events;
    out.rxBytes += rx;
    out.txBytes += tx;
    out.recordCount += events;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i].used) continue;
    out.points.push_back(UsageCategoryDetailPoint{window.start + window.step * static_cast<qint64>(i), points[i].rx,
                                                  points[i].tx, points[i].events});
  }
  if (unattributed) out.overhead = estimateUsageOverhead(collected);
  return out;
}

}  // namespace wendrake
