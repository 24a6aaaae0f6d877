/*
 * Converts per-minute traffic counters between memory and one-line JSON, and maps their categories
 * and networks to wire names. A bucket belongs to one client, minute and network, and holds the
 * totals from the OS beside the bytes credited to categories; the difference is the unattributed
 * share. Writing goes from toLine through toJson, reading from tryFromLine through fromJson, so
 * both sides must agree on keys and names. Reading is lenient: a bad field becomes zero, empty or
 * a fallback value, and does not reject the line.
 */
#include "app/services/usage/data_usage_models.h"

#include <array>
#include <cmath>
#include <limits>

namespace wendrake {
namespace {

// Indexed by the numeric value of UsageCategory, so the order must follow the enum. The names are
// also keys in written lines: after a rename, older lines read back as "other".
constexpr std::array<const char*, kUsageCategoryCount> kCategoryNames = {
    "terminal_stream",      "terminal_snapshot",    "terminal_delta",     "terminal_metadata",
    "terminal_input",       "terminal_preload",     "terminal_history",   "terminal_vt_bytes",
    "session_tree",         "session_tree_hub_push", "session_tree_http_fetch", "session_tree_daemon",
    "hub_state_http_fetch", "hub_messages",         "hub_control",        "connection_lifecycle",
    "hub_keepalive",        "hub_subscription",     "hub_attention",      "hub_commands",
    "hub_jog",              "daemon_control",       "daemon_attach",      "daemon_resize",
    "daemon_lease",         "daemon_keepalive",     "daemon_command",     "attach_recovery",
    "files",                "file_metadata",        "file_read",          "file_write",
    "briefing",             "updates",              "update_checks",      "update_probe",
    "activity_logs",        "usage_sync",           "usage_upload",       "usage_refresh",
    "audio",                "recordings",           "recording_events",   "recording_audio",
    "auth",                 "provisioning",         "other",              "unattributed",
};

constexpr std::array<const char*, 5> kNetworkNames = {"mobile", "wifi", "ethernet", "vpn", "unknown"};

// Drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12. NaN and infinities give 0.
qint64 truncatedCount(double value) {
  if (!std::isfinite(value)) return 0;
  // The largest qint64 rounds up to 2^63 as a double, so the test needs >=; casting 2^63 itself
  // would be undefined.
  if (value >= double(std::numeric_limits<qint64>::max())) return std::numeric_limits<qint64>::max();
  if (value <= double(std::numeric_limits<qint64>::min())) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

// The text form of a value as the lines' readers see it: a string as itself, none as empty.
QString usageText(const Json* value) {
  if (!value || value->is_null()) return {};
  if (value->is_string()) return json::asQString(*value).value_or(QString());
  return QString::fromStdString(json::dump(*value));
}

}  // namespace

QString usageCategoryWireName(UsageCategory category) {
  const auto index = static_cast<std::size_t>(category);
  return index < kCategoryNames.size() ? QString::fromLatin1(kCategoryNames[index]) : QStringLiteral("other");
}

UsageCategory usageCategoryFromName(const QString& name) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    if (name == QLatin1String(kCategoryNames[i])) return static_cast<UsageCategory>(i);
  }
  return UsageCategory::other;
}

QString usageNetworkWireName(UsageNetwork network) {
  return QString::fromLatin1(kNetworkNames[static_cast<std::size_t>(network)]);
}

UsageNetwork usageNetworkFromName(const QString& name) {
  // Tests the four real networks only; "unknown" and unrecognised text both end at the fallback.
  for (std::size_t i = 0; i < 4; ++i) {
    if (name == QLatin1String(kNetworkNames[i])) return static_cast<UsageNetwork>(i);
  }
  return UsageNetwork::unknown;
}

Millis usageRangeWindow(UsageRange range) {
  switch (range) {
    case UsageRange::oneMinute:
      return Millis(60'000);
    case UsageRange::tenMinutes:
      return Millis(600'000);
    case UsageRange::hour:
      return Millis(3'600'000);
    case UsageRange::day:
      return Millis(86'400'000);
    case UsageRange::week:
      return Millis(604'800'000);
    case UsageRange::month:
      // A month is a fixed 30 days, 30 × 86,400,000 ms, whatever the calendar says.
      return Millis(2'592'000'000);
  }
  return Millis(60'000);
}

// Accepts a count as an integer, a fraction or text: 1500, 1500.7 and " 1500 " all give 1500.
// Null, missing and non-numeric values give 0.
qint64 readUsageInt(const Json* value) {
  if (value && value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      // Clamps first, since an unsigned value above the qint64 maximum would turn negative in the
      // conversion.
      return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    return value->get<std::int64_t>();
  }
  if (value && value->is_number()) return truncatedCount(value->get<double>());
  const QString text = usageText(value).trimmed();
  bool ok = false;
  const qint64 parsed = text.toLongLong(&ok, 10);
  if (ok) return parsed;
  // Catches text that is no whole qint64, such as "12.7", which gives 12, or digits beyond the
  // range, which end up clamped.
  const double real = text.toDouble(&ok);
  return ok ? truncatedCount(real) : 0;
}

Json UsageCategoryBytes::toJson() const {
  return Json{{"rx_bytes", rxBytes}, {"tx_bytes", txBytes}, {"event_count", recordCount}};
}

// Joins the three parts that identify a bucket, for example "c1|60000|wifi"; the minute is its
// start in milliseconds.
QString usageBucketKey(const QString& clientId, qint64 minuteStartMs, UsageNetwork network) {
  return clientId + u'|' + QString::number(minuteStartMs) + u'|' + usageNetworkWireName(network);
}

UsageMinuteBucket UsageMinuteBucket::empty(const QString& clientId, qint64 minuteStartMs, UsageNetwork network) {
  UsageMinuteBucket bucket;
  bucket.ownerClientId = clientId;
  bucket.minuteStartMs = minuteStartMs;
  bucket.network = network;
  return bucket;
}

// The result points into this bucket's categories, so it holds only until that list changes or the
// bucket goes away. Null means nothing was recorded for the category.
const UsageCategoryBytes* UsageMinuteBucket::find(UsageCategory category) const {
  for (const auto& [c, bytes] : categories) {
    if (c == category) return &bytes;
  }
  return nullptr;
}

qint64 UsageMinuteBucket::attributedRxBytes() const {
  qint64 sum = 0;
  for (const auto& entry : categories) sum += entry.second.rxBytes;
  return sum;
}

qint64 UsageMinuteBucket::attributedTxBytes() const {
  qint64 sum = 0;
  for (const auto& entry : categories) sum += entry.second.txBytes;
  return sum;
}

// With 1000 bytes from the OS and 700 attributed, 300 remain. Categories can add up to more than
// the OS total, and the result then stays at 0.
qint64 UsageMinuteBucket::unattributedRxBytes() const { return std::max<qint64>(0, osRxBytes - attributedRxBytes()); }

qint64 UsageMinuteBucket::unattributedTxBytes() const { return std::max<qint64>(0, osTxBytes - attributedTxBytes()); }

// Leaves this bucket untouched and returns a changed copy, which the caller must keep. Each call
// raises the revision by one, even for zero bytes, while lastUploadedRevision stays as it was.
UsageMinuteBucket UsageMinuteBucket::addCategory(UsageCategory category, qint64 rx, qint64 tx) const {
  UsageMinuteBucket next = *this;
  bool found = false;
  for (auto& [c, bytes] : next.categories) {
    if (c == category) {
      bytes = bytes.add(rx, tx);
      found = true;
      break;
    }
  }
  if (!found) next.categories.emplace_back(category, UsageCategoryBytes{}.add(rx, tx));
  next.revision += 1;
  next.source = kUsageSourceLocal;
  return next;
}

Json UsageMinuteBucket::toJson() const {
  Json cats = Json::object();
  for (const auto& [category, bytes] : categories) cats[usageCategoryWireName(category).toStdString()] = bytes.toJson();
  return Json{{"client_id", ownerClientId.toStdString()},
              {"bucket_start_ms", minuteStartMs},
              {"network_type", usageNetworkWireName(network).toStdString()},
              {"os_rx_bytes", osRxBytes},
              {"os_tx_bytes", osTxBytes},
              {"categories", std::move(cats)},
              {"revision", revision},
              {"sample_seq_start", sampleSeqStart},
              {"sample_seq_end", sampleSeqEnd},
              {"uploaded_revision", lastUploadedRevision},
              {"source", source.toStdString()}};
}

QByteArray UsageMinuteBucket::toLine() const { return json::dumpBytes(toJson()); }

UsageMinuteBucket UsageMinuteBucket::fromJson(const Json& json) {
  UsageMinuteBucket b;
  b.ownerClientId = usageText(json::member(json, "client_id"));
  b.minuteStartMs = readUsageInt(json::member(json, "bucket_start_ms"));
  b.network = usageNetworkFromName(usageText(json::member(json, "network_type")));
  b.osRxBytes = readUsageInt(json::member(json, "os_rx_bytes"));
  b.osTxBytes = readUsageInt(json::member(json, "os_tx_bytes"));
  if (const Json* cats = json::readObject(json, "categories")) {
    for (auto it = cats->begin(); it != cats->end(); ++it) {
      // Skips a malformed category entry and keeps the rest of the bucket.
      if (!it.value().is_object()) continue;
      const UsageCategory category = usageCategoryFromName(QString::fromStdString(it.key()));
      const UsageCategoryBytes bytes{readUsageInt(json::member(it.value(), "rx_bytes")),
                                     readUsageInt(json::member(it.value(), "tx_bytes")),
                                     readUsageInt(json::member(it.value(), "event_count"))};
      // Unknown names all map to "other", so two keys can meet in one category. Replacing keeps a
      // single entry for each, which matters because find stops at the first match while the
      // attributed sums run over the whole list.
      bool replaced = false;
      for (auto& entry : b.categories) {
        if (entry.first == category) {
          entry.second = bytes;
          replaced = true;
        }
      }
      if (!replaced) b.categories.emplace_back(category, bytes);
    }
  }
  b.revision = readUsageInt(json::member(json, "revision"));
  b.sampleSeqStart = readUsageInt(json::member(json, "sample_seq_start"));
  b.sampleSeqEnd = readUsageInt(json::member(json, "sample_seq_end"));
  b.lastUploadedRevision = readUsageInt(json::member(json, "uploaded_revision"));
  const Json* source = json::member(json, "source");
  // A missing or null source counts as local; other values are kept as text.
  b.source = source && !source->is_null() ? usageText(source) : kUsageSourceLocal;
  return b;
}

// Gives none only when the line does not parse or is not an object. "{}" still yields a bucket,
// with an empty client id, minute 0 and the unknown network, so callers that need those fields
// must check them.
std::optional<UsageMinuteBucket> UsageMinuteBucket::tryFromLine(const QByteArray& line) {
  const std::optional<Json> parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return fromJson(*parsed);
}

}  // namespace wendrake
