#include "app/services/tessarch/tessarch_models.h"

#include <algorithm>
#include <stdexcept>

namespace wendrake {

TessarchConversationMessage TessarchConversationMessage::user(const QString& text, Json context) {
  TessarchConversationMessage m;
  m.fromUser = true;
  m.text = text;
  m.status = QStringLiteral("sent");
  m.context = std::make_shared<const Json>(std::move(context));
  return m;
}

TessarchConversationMessage TessarchConversationMessage::agent(const QString& text, bool ok, const QString& status,
                                                               std::optional<QString> id) {
  TessarchConversationMessage m;
  m.id = std::move(id);
  m.text = text;
  m.ok = ok;
  m.status = status;
  return m;
}

TessarchConversationMessage TessarchConversationMessage::timeline(const QString& rootGroup) {
  TessarchConversationMessage m;
  m.status = QStringLiteral("complete");
  m.timelineRootGroup = rootGroup;
  return m;
}

TessarchConversationMessage TessarchConversationMessage::activity(const QString& text, const QString& activityType) {
  TessarchConversationMessage m;
  m.text = text;
  m.status = QStringLiteral("complete");
  m.activityType = activityType;
  return m;
}

TessarchConversationMessage TessarchConversationMessage::copyWith(const QString& status, const QString& text) const {
  TessarchConversationMessage m = *this;
  m.status = status;
  m.text = text;
  m.ok = true;
  return m;
}

bool TessarchConversationMessage::operator==(const TessarchConversationMessage& o) const {
  const bool sameContext = context == o.context || (context && o.context && *context == *o.context);
  return sameContext && id == o.id && fromUser == o.fromUser && text == o.text && status == o.status && ok == o.ok &&
         activityType == o.activityType && timelineRootGroup == o.timelineRootGroup;
}

const TessarchActivity* TessarchActivityMap::find(const QString& id) const {
  const auto it = index_.constFind(id);
  return it == index_.cend() ? nullptr : &entries_[*it];
}

void TessarchActivityMap::insert(TessarchActivity activity) {
  const auto it = index_.constFind(activity.activityId);
  if (it != index_.cend()) {
    entries_[*it] = std::move(activity);
    return;
  }
  index_.insert(activity.activityId, entries_.size());
  entries_.push_back(std::move(activity));
}

void TessarchActivityMap::removeIds(const QSet<QString>& ids) {
  if (ids.isEmpty()) return;
  entries_.removeIf([&](const TessarchActivity& a) { return ids.contains(a.activityId); });
  index_.clear();
  for (qsizetype i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].activityId, i);
}

void boundTessarchActivities(TessarchActivityMap& map, int cap) {
  const qsizetype excess = map.size() - cap;
  if (excess <= 0) return;
  std::vector<const TessarchActivity*> order;
  order.reserve(std::size_t(map.size()));
  for (const auto& a : map) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(),
                   [](const TessarchActivity* a, const TessarchActivity* b) { return a->sequence < b->sequence; });
  QSet<QString> drop;
  for (qsizetype i = 0; i < excess; ++i) drop.insert(order[std::size_t(i)]->activityId);
  map.removeIds(drop);
}

QSet<QString> tessarchReachableGroups(const TessarchActivityMap& map, const QString& root) {
  QSet<QString> groups{root};
  bool added = true;
  while (added) {
    added = false;
    for (const auto& a : map) {
      if (a.childGroupId && groups.contains(a.groupId) && !groups.contains(*a.childGroupId)) {
        groups.insert(*a.childGroupId);
        added = true;
      }
    }
  }
  return groups;
}

TessarchActivityMap tessarchSealActiveUnder(const TessarchActivityMap& map, const QString& root, const QString& status,
                                            bool* changed) {
  const QSet<QString> reachable = tessarchReachableGroups(map, root);
  std::optional<TessarchActivityMap> copy;
  for (qsizetype i = 0; i < map.size(); ++i) {
    const TessarchActivity& a = map.entries()[i];
    if (a.status != QLatin1String("active") || !reachable.contains(a.groupId)) continue;
    if (!copy) copy = map;
    copy->at(i).status = status;
  }
  if (changed) *changed = copy.has_value();
  return copy ? *copy : map;
}

std::optional<QString> tessarchDeepestActiveActivityId(const TessarchActivityMap& map, const QString& root) {
  QHash<QString, int> depth{{root, 0}};
  QStringList stack{root};
  while (!stack.isEmpty()) {
    const QString g = stack.takeLast();
    for (const auto& a : map) {
      if (a.groupId != g || !a.childGroupId || depth.contains(*a.childGroupId)) continue;
      depth.insert(*a.childGroupId, depth.value(g) + 1);
      stack.push_back(*a.childGroupId);
    }
  }
  const TessarchActivity* best = nullptr;
  int bestDepth = -1;
  for (const auto& a : map) {
    if (a.status != QLatin1String("active")) continue;
    const auto d = depth.constFind(a.groupId);
    if (d == depth.cend()) continue;
    if (*d > bestDepth || (*d == bestDepth && a.sequence > best->sequence)) {
      best = &a;
      bestDepth = *d;
    }
  }
  return best ? std::optional<QString>(best->activityId) : std::nullopt;
}

std::vector<TessarchActivity> tessarchSortedGroup(const TessarchActivityMap& map, const QString& group) {
  std::vector<TessarchActivity> out;
  for (const auto& a : map) {
    if (a.groupId == group) out.push_back(a);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TessarchActivity& a, const TessarchActivity& b) { return a.sequence < b.sequence; });
  return out;
}

std::optional<QString> tessarchTextForm(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  return json::textForm(*value);
}

namespace {

std::optional<QString> questionTextAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  return it == object.end() ? std::nullopt : tessarchTextForm(&*it);
}

const Json& questionObjectOrEmpty(const Json& result, const char* key) {
  static const Json empty = Json::object();
  const auto it = result.find(key);
  if (it == result.end() || it->is_null()) return empty;
  if (!it->is_object()) throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
  return *it;
}

}  // namespace

TessarchQuestionChoice TessarchQuestionChoice::fromJson(const Json& object) {
  return TessarchQuestionChoice{
      .id = questionTextAt(object, "id").value_or(QString()),
      .label = questionTextAt(object, "label").value_or(QString()),
      .description = questionTextAt(object, "description"),
      .style = questionTextAt(object, "style"),
  };
}

TessarchPendingQuestion TessarchPendingQuestion::fromToolResult(const Json& result) {
  if (!result.is_object()) throw std::invalid_argument("the tool result is not an object");
  const Json& interaction = questionObjectOrEmpty(result, "interaction");
  const Json& question = questionObjectOrEmpty(result, "question");
  const Json& source = interaction.empty() ? question : interaction;

  const Json* rawChoices = nullptr;
  if (auto it = source.find("actions"); it != source.end() && !it->is_null()) {
    rawChoices = &*it;
  } else if (auto c = source.find("choices"); c != source.end()) {
    rawChoices = &*c;
  }

  TessarchPendingQuestion q;
  q.kind = questionTextAt(source, "kind").value_or(questionTextAt(source, "inputMode").value_or(QStringLiteral("free_text")));
  q.title = questionTextAt(source, "title");
  q.question = questionTextAt(source, "question").value_or(q.title.value_or(questionTextAt(source, "body").value_or(QString())));
  q.id = questionTextAt(result, "questionId").value_or(questionTextAt(result, "interactionId").value_or(QString()));
  q.inputMode = questionTextAt(source, "inputMode").value_or(q.kind);
  if (rawChoices && rawChoices->is_array()) {
    for (const Json& element : *rawChoices) {
      if (!element.is_object()) continue;
      TessarchQuestionChoice choice = TessarchQuestionChoice::fromJson(element);
      if (!choice.id.isEmpty() && !choice.label.isEmpty()) q.choices.push_back(std::move(choice));
    }
  }
  q.body = questionTextAt(source, "body");
  q.copyText = questionTextAt(source, "copyText");
  q.codeBlock = questionTextAt(source, "codeBlock");
  q.placeholder = questionTextAt(source, "placeholder");
  if (auto it = source.find("required"); it != source.end() && it->is_boolean()) q.required = it->get<bool>();
  q.contextKey = questionTextAt(source, "contextKey");
  return q;
}

}  // namespace wendrake
