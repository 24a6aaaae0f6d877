/*
 * Reads attention items from JSON, derives their display texts and freshness, and defines their
 * equality and hash. Ages are worked out against the wall clock at the moment of the call, so the
 * same item can give different answers later without being changed. Equality and hash treat the
 * free-form meta object alike, ignoring entry order and the difference between integer and
 * floating numbers. The two must be changed together, or equal items would land in different hash
 * buckets.
 */
#include "app/models/attention_item.h"

#include <cmath>

#include "app/utils/relative_age.h"
#include "runtime/clock/clock.h"

namespace wendrake {
namespace {

// Converts milliseconds to fractional seconds, 1500 to 1.5, the unit in which timestamp and
// agentStateAt are compared with it.
double nowSeconds() { return double(Clock::current().wallMillis()) / 1000.0; }

// "2" and 2 both give 2; 2.5, "x" and everything else give 0.
qint64 readWindowIndex(const Json* value) {
  if (!value || value->is_null()) return 0;
  bool ok = false;
  const qint64 parsed = json::textForm(*value).toLongLong(&ok, 10);
  return ok ? parsed : 0;
}

// Objects compare as maps at every depth; numbers by value (1 equals 1.0).
bool sameJson(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each key of a in b is enough: b has no room for an extra key, so
    // no second pass from b to a is needed.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !sameJson(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  // Both sides are compared as double, so integers beyond 2^53 that round to the same double count
  // as equal. hashJson() makes the same conversion and stays in step.
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return a == b;
}

// The result depends on the order of the calls, which suits array elements and the fixed field
// order in hashValue(), but not object entries.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::size_t hashJson(const Json& value) {
  if (value.is_object()) {
    // A sum, so that the order of the entries does not count.
    std::size_t sum = 0x51ed27;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Key and value are mixed into one number before it is added. Summing them separately would
      // give {"a":1,"b":2} and {"a":2,"b":1} the same hash.
      std::size_t entry = std::hash<std::string>{}(it.key());
      combine(entry, hashJson(it.value()));
      sum += entry;
    }
    return sum;
  }
  if (value.is_array()) {
    std::size_t seed = 0xa11a7;
    for (const Json& element : value) combine(seed, hashJson(element));
    return seed;
  }
  if (value.is_number()) return std::hash<double>{}(value.get<double>());
  return std::hash<std::string>{}(json::dump(value));
}

// A missing value has a fixed hash, so two items that both lack it still hash alike.
std::size_t hashOptional(const std::optional<double>& value) {
  return value ? std::hash<double>{}(*value) : 0x0ddba11;
}

}  // namespace

RecordResult<AttentionItem> AttentionItem::fromJson(const Json& json) {
  RecordReader r(json);
  AttentionItem item;
  item.id = r.text("id");
  item.node = r.text("node");
  item.nodeIp = r.text("node_ip");
  item.paneId = r.text("pane_id");
  item.sessionName = r.text("session_name");
  // Read leniently, unlike its neighbours: a value that is not a whole number becomes 0 here
  // instead of going through one of the reader's typed calls.
  item.windowIndex = readWindowIndex(r.present("window_index"));
  item.source = r.text("source");
  item.event = r.text("event");
  item.timestamp = r.number("timestamp");
  item.meta = r.object("meta");
  item.seenAt = r.optionalNumber("seen_at");
  item.agentState = r.optionalText("agent_state");
  item.agentStateAt = r.optionalNumber("agent_state_at");
  return r.finish(std::move(item));
}

// The label depends on event alone, whatever source says. An event without a label of its own is
// shown by its raw name.
QString AttentionItem::eventLabel() const {
  if (event == u"stop") return QStringLiteral("Claude stopped");
  if (event == u"permission_request") return QStringLiteral("Permission needed");
  if (event == u"notify") return QStringLiteral("Codex finished");
  if (event == u"command_finished") return QStringLiteral("Command finished");
  if (event == u"discovered") return QStringLiteral("Unhandled");
  return event;
}

std::optional<QString> AttentionItem::lastMessage() const { return json::readQString(meta, "last_assistant_message"); }

std::optional<QString> AttentionItem::paneTitle() const { return json::readQString(meta, "pane_title"); }

bool AttentionItem::isAgentBusy() const { return isAgentBusy(nowSeconds()); }

// Takes the time as an argument so that several items can be judged at the same instant. The limit
// is exclusive: a busy state exactly kAgentBusyFreshSeconds old no longer counts. A state stamped
// later than now gives a negative age and does count.
bool AttentionItem::isAgentBusy(double now) const {
  return agentState == QStringLiteral("busy") && agentStateAt && now - *agentStateAt < kAgentBusyFreshSeconds;
}

QString AttentionItem::timeAgo() const {
  const double age = std::round(nowSeconds() - timestamp);
  // Must come before the cast, because converting NaN or infinity to an integer is undefined.
  // Finite ages are already rounded, so 59.6 seconds is passed on as 60.
  if (!std::isfinite(age)) return QStringLiteral("now");
  return formatRelativeAge(static_cast<qint64>(age), kRelativeAgeDays);
}

// The deep comparison of meta stands last, so it runs only when the cheaper fields agree. seenAt
// and the agent state count too: marking an item as seen makes it unequal to its earlier copy.
bool AttentionItem::operator==(const AttentionItem& o) const {
  return id == o.id && node == o.node && nodeIp == o.nodeIp && paneId == o.paneId && sessionName == o.sessionName &&
         windowIndex == o.windowIndex && source == o.source && event == o.event && timestamp == o.timestamp &&
         seenAt == o.seenAt && agentState == o.agentState && agentStateAt == o.agentStateAt && sameJson(meta, o.meta);
}

// Must use nothing that operator== ignores. A field added here has to be added there as well,
// while leaving one out here would only cause more collisions.
std::size_t AttentionItem::hashValue() const {
  std::size_t seed = 0;
  for (const QString* text : {&id, &node, &nodeIp, &paneId, &sessionName, &source, &event}) combine(seed, qHash(*text));
  combine(seed, std::hash<qint64>{}(windowIndex));
  combine(seed, std::hash<double>{}(timestamp));
  combine(seed, hashOptional(seenAt));
  combine(seed, agentState ? qHash(*agentState) : 0x5eed);
  combine(seed, hashOptional(agentStateAt));
  combine(seed, hashJson(meta));
  return seed;
}

}  // namespace wendrake
