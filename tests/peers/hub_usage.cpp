/*
 * Answers usage requests with one JSON line per minute bucket and records what each request asked
 * for. A request takes the oldest scripted response if one waits; otherwise the client's own
 * buckets, or the fallback's, are sorted, filtered and cut to the limit. The same file makes
 * several days of repeatable demo traffic to feed it.
 */
#include "tests/peers/hub_usage.h"

#include <algorithm>

namespace wendrake::peers {
namespace {

// A missing, empty or non-numeric item gives nullopt, so the caller can tell "not asked" from 0.
std::optional<qint64> integerItem(const HubRequest& request, const QString& key) {
  bool ok = false;
  const qint64 value = request.queryItem(key).toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

HubUsage::HubUsage(TestHub& hub) {
  // The handler holds `this`, so the object must stay alive and in place while the hub can still
  // take requests.
  hub.route("GET", QStringLiteral("/usage/recent"), [this](const HubRequest& request) { return answer(request); });
}

Json HubUsage::bucketLine(const QString& clientId, const UsageBucketSpec& spec) {
  Json categories = Json::object();
  for (const UsageBucketSpec::Category& c : spec.categories) {
    // Categories are keyed by name, so a name listed twice keeps only its last entry.
    categories[c.name.toStdString()] = Json{{"rx_bytes", c.rxBytes}, {"tx_bytes", c.txBytes}, {"event_count", c.events}};
  }
  return Json{{"client_id", clientId.toStdString()},
              {"bucket_start_ms", spec.minuteStartMs},
              {"network_type", spec.network.toStdString()},
              {"os_rx_bytes", spec.osRxBytes},
              {"os_tx_bytes", spec.osTxBytes},
              {"categories", std::move(categories)},
              {"revision", 1},
              {"sample_seq_start", 0},
              {"sample_seq_end", 0},
              {"uploaded_revision", 1},
              {"source", "hub"}};
}

HubResponse HubUsage::answer(const HubRequest& request) {
  Seen seen{request.queryItem(QStringLiteral("client_id")), integerItem(request, QStringLiteral("since")),
            integerItem(request, QStringLiteral("limit")), request.header("Authorization"), 0};
  // A scripted response is used up whatever the query says, and the request is still recorded,
  // with 0 lines.
  if (!scripted_.empty()) {
    HubResponse response = std::move(scripted_.front());
    scripted_.pop_front();
    seen_.push_back(std::move(seen));
    return response;
  }
  std::vector<UsageBucketSpec> buckets;
  // A client whose buckets were set to an empty list counts as found and gets no lines, not the
  // fallback's.
  if (auto it = buckets_.find(seen.clientId); it != buckets_.end()) {
    buckets = it->second;
  } else if (fallback_ && !seen.clientId.isEmpty()) {
    buckets = fallback_(seen.clientId);
  }
  // Sorts the copy, so the stored order stays as set; buckets of the same minute keep their
  // relative order.
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const UsageBucketSpec& a, const UsageBucketSpec& b) { return a.minuteStartMs < b.minuteStartMs; });
  // No limit or 9000 both give 5000; 0 or a negative limit gives no lines.
  const qint64 limit = std::min<qint64>(seen.limit.value_or(kMaxLines), kMaxLines);
  QByteArray body;
  for (const UsageBucketSpec& b : buckets) {
    if (seen.lines >= limit) break;
    // Buckets before "since" are skipped without counting towards the limit; one starting exactly
    // at it is sent.
    if (seen.since && b.minuteStartMs < *seen.since) continue;
    body += json::dumpBytes(bucketLine(seen.clientId, b));
    body += '\n';
    ++seen.lines;
  }
  seen_.push_back(std::move(seen));
  return HubResponse::raw(std::move(body), "application/x-ndjson");
}

std::vector<UsageBucketSpec> demoUsageBuckets(qint64 nowMs, int days) {
  std::vector<UsageBucketSpec> out;
  constexpr qint64 kMinute = 60'000;
  constexpr qint64 kHour = 60 * kMinute;
  // Rounds down to a whole minute, then steps back ten: 1'234'567 becomes 1'200'000, then 600'000.
  const qint64 end = nowMs / kMinute * kMinute - 10 * kMinute;  // the client's own recent minutes stay its own
  const qint64 start = end - days * 24 * kHour;
  int n = 0;
  for (qint64 hour = start; hour < end; hour += kHour, ++n) {
    // Quiet nights, busier working hours; a few minutes of each hour carry traffic.
    const int load = 1 + (n * 7) % 5;
    for (int m = 0; m < 3; ++m) {
      UsageBucketSpec b;
      // The largest offset is 2 * 17 + 10 = 44 minutes, so a bucket stays within its hour and
      // before `end`, and the three of one hour never share a minute.
      b.minuteStartMs = hour + (m * 17 + n % 11) * kMinute;
      b.network = (n % 9 == 0) ? QStringLiteral("vpn") : QStringLiteral("wifi");
      b.categories = {{QStringLiteral("terminal_stream"), 42'000 * load, 1'800 * load, 12},
                      {QStringLiteral("terminal_delta"), 18'000 * load, 0, 30},
                      {QStringLiteral("hub_messages"), 6'500, 2'100, 8},
                      {QStringLiteral("hub_keepalive"), 900, 900, 12}};
      if (n % 4 == 0) b.categories.push_back({QStringLiteral("file_read"), 240'000, 1'200, 3});
      if (n % 6 == 0) b.categories.push_back({QStringLiteral("auth"), 3'200, 1'100, 1});
      qint64 rx = 0;
      qint64 tx = 0;
      for (const auto& c : b.categories) {
        rx += c.rxBytes;
        tx += c.txBytes;
      }
      // What the device's counters saw beyond the categories: the overhead estimate's share.
      b.osRxBytes = rx + 9'000 + (n % 3) * 40'000;
      b.osTxBytes = tx + 2'500;
      out.push_back(std::move(b));
    }
  }
  return out;
}

}  // namespace wendrake::peers
