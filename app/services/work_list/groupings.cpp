/*
 * Reads groupings from stored JSON and weaves them into a list of work rows. decodeGroupings
 * builds each entry through fromJson and its result can go to applyGroupings, which maps child ids
 * to groupings, walks the rows once and calls containerRowFor at a grouping's first member. That
 * container sums up its members, with rollupAttention choosing its attention. No state is kept
 * between calls.
 */
#include "app/services/work_list/groupings.h"

#include <QHash>
#include <QSet>

namespace wendrake {

RecordResult<Grouping> Grouping::fromJson(const Json& json) {
  RecordReader r(json);
  Grouping out;
  out.id = r.text("id");
  out.title = r.text("title");
  // The set answers the duplicate test while the list keeps the order, so ["a", "b", "a"] is read
  // as a, b.
  QSet<QString> seen;
  for (const QString& child : json::textItems(r.list("childIds"))) {
    if (!seen.contains(child)) {
      seen.insert(child);
      out.childIds.push_back(child);
    }
  }
  return r.finish(std::move(out));
}

Json Grouping::toJson() const {
  Json children = Json::array();
  for (const QString& child : childIds) children.push_back(json::toStd(child));
  return Json{{"id", json::toStd(id)}, {"title", json::toStd(title)}, {"childIds", std::move(children)}};
}

Result<std::vector<Grouping>, QString> decodeGroupings(const QString& stored) {
  std::string error;
  const std::optional<Json> parsed = json::parse(stored.toUtf8(), &error);
  if (!parsed) return fail(QString::fromStdString(error));
  if (!parsed->is_array()) return fail(QStringLiteral("expected a list"));
  std::vector<Grouping> out;
  for (const Json& entry : *parsed) {
    if (!entry.is_object()) continue;
    RecordResult<Grouping> grouping = Grouping::fromJson(entry);
    // One failing object discards the groupings read before it, so the caller gets a complete list
    // or an error.
    if (!grouping) return fail(grouping.error().describe());
    out.push_back(std::move(grouping).value());
  }
  return out;
}

WorkAttention rollupAttention(const std::vector<WorkListItem>& rows) {
  bool running = false;
  for (const WorkListItem& r : rows) {
    if (r.attention == WorkAttention::needsYou) return WorkAttention::needsYou;
    // A running row does not end the loop, because a later row may still need you. With no rows
    // the result is idle.
    running = running || r.attention == WorkAttention::running;
  }
  return running ? WorkAttention::running : WorkAttention::idle;
}

WorkListItem containerRowFor(const Grouping& grouping, const std::vector<WorkListItem>& rows) {
  const QSet<QString> children(grouping.childIds.begin(), grouping.childIds.end());
  std::vector<WorkListItem> members;
  for (const WorkListItem& r : rows) {
    if (children.contains(r.id)) members.push_back(r);
  }
  // Child ids without a row add nothing: children a, b, c with rows a (activity 10) and c (30)
  // give a latest of 30 and a count of 2.
  qint64 latest = 0;
  for (const WorkListItem& m : members) latest = std::max(latest, m.lastActivity);
  return WorkListItem::make({.id = grouping.id,
                             .title = grouping.title,
                             .kind = WorkRowKind::pane,
                             .presence = WorkPresence::offScreen,
                             .attention = rollupAttention(members),
                             .lifecycle = WorkLifecycle::live,
                             .lastActivity = latest,
                             .container = true,
                             .memberCount = static_cast<int>(members.size())});
}

// Members stay where they are instead of being gathered under the container: rows x, a, y, b with
// a grouping G of a and b become x, G, a, y, b.
std::vector<WorkListItem> applyGroupings(std::vector<WorkListItem> rows, const std::vector<Grouping>& groupings) {
  if (groupings.empty()) return rows;
  QHash<QString, int> groupingOf;
  for (int g = 0; g < static_cast<int>(groupings.size()); ++g) {
    for (const QString& child : groupings[g].childIds) groupingOf.insert(child, g);
  }
  std::vector<WorkListItem> out;
  out.reserve(rows.size() + groupings.size());
  QSet<int> placed;
  for (const WorkListItem& r : rows) {
    const auto it = groupingOf.constFind(r.id);
    if (it == groupingOf.constEnd()) {
      out.push_back(r);
      continue;
    }
    const Grouping& grouping = groupings[*it];
    if (!placed.contains(*it)) {
      placed.insert(*it);
      out.push_back(containerRowFor(grouping, rows));
    }
    out.push_back(r._copy({.parentId = grouping.id, .parentLabel = grouping.title}));
  }
  return out;
}

}  // namespace wendrake
