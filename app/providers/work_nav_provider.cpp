/*
 * Holds the work navigation state and mirrors it as JSON under one preference key. A microtask
 * after construction loads the stored text, unless select or closeDetail has changed the state
 * first; each of those two publishes the new state and then queues a write of it.
 * fromRestorationJson and toRestorationJson are a pair, so a key added to one needs the other.
 * With no preference store, the state lives in memory only.
 */
#include "app/providers/work_nav_provider.h"

#include "app/providers/preferences_provider.h"
#include "runtime/async/microtask.h"
#include "runtime/async/write_chain.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

struct NavRestoreTypeError {};

std::optional<QString> navText(const Json& object, std::string_view key) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw NavRestoreTypeError{};
  return QString::fromStdString(value->get<std::string>());
}

}  // namespace

WorkNavState WorkNavState::copyWith(WorkLayoutMode nextLayout, bool keepSelection,
                                    std::optional<QString> nextSelected) const {
  WorkNavState next = *this;
  next.layout = nextLayout;
  if (!keepSelection) next.selectedItemId = std::move(nextSelected);
  return next;
}

// All or nothing for the known keys: a wrong type for one rejects the whole object, and _load then
// leaves the current state alone. Missing or null keys fall back to defaults.
std::optional<WorkNavState> WorkNavState::fromRestorationJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  try {
    WorkNavState out;
    if (const Json* list = json::member(object, "refinements"); list && !list->is_null()) {
      if (!list->is_array()) return std::nullopt;
      for (const Json& element : *list) {
        // The list is lenient by contrast: elements that are not strings and unknown names are
        // skipped, so running, 3 and x restore just running.
        if (!element.is_string()) continue;
        const std::string name = element.get<std::string>();
        if (name == "needsYou") out.refinements.insert(WorkRefinement::needsYou);
        if (name == "running") out.refinements.insert(WorkRefinement::running);
      }
    }
    const std::optional<QString> layout = navText(object, "layout");
    // Both detail and wall open as detail, and any other or missing text as list;
    // toRestorationJson writes only list or detail.
    out.layout = layout == u"detail" || layout == u"wall" ? WorkLayoutMode::detail : WorkLayoutMode::list;
    out.query = navText(object, "query").value_or(QString());
    out.projectGroup = navText(object, "projectGroup");
    out.selectedItemId = navText(object, "selectedItemId");
    out.listRestorationKey = navText(object, "listRestorationKey").value_or(QStringLiteral("work-list"));
    return out;
  } catch (const NavRestoreTypeError&) {
    return std::nullopt;
  }
}

Json WorkNavState::toRestorationJson() const {
  Json out = Json::object();
  out["query"] = json::toStd(query);
  Json names = Json::array();
  // Added in a fixed order, so equal states give equal arrays however their sets were built.
  if (refinements.contains(WorkRefinement::needsYou)) names.push_back("needsYou");
  if (refinements.contains(WorkRefinement::running)) names.push_back("running");
  out["refinements"] = std::move(names);
  if (projectGroup) out["projectGroup"] = json::toStd(*projectGroup);
  if (selectedItemId) out["selectedItemId"] = json::toStd(*selectedItemId);
  out["layout"] = layout == WorkLayoutMode::list ? "list" : "detail";
  out["listRestorationKey"] = json::toStd(listRestorationKey);
  return out;
}

WorkNavNotifier::WorkNavNotifier(PreferenceStore* prefs) : prefs_(prefs), writes_(std::make_unique<WriteChain>()) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) _load();
  });
}

WorkNavNotifier::~WorkNavNotifier() = default;

void WorkNavNotifier::select(const QString& id) {
  changed_ = true;
  setState(state().copyWith(WorkLayoutMode::detail, false, id));
  _save();
}

void WorkNavNotifier::closeDetail() {
  // Returning before changed_ is set means a close while already in the list does not block a
  // pending restore.
  if (state().layout == WorkLayoutMode::list) return;
  changed_ = true;
  setState(state().copyWith(WorkLayoutMode::list));
  _save();
}

void WorkNavNotifier::_load() {
  // A choice the user made meanwhile is newer than anything stored.
  if (!prefs_ || changed_) return;
  const std::optional<QString> stored = prefs_->getString(QString::fromLatin1(kWorkNavStateKey));
  if (!stored) return;
  const std::optional<Json> parsed = json::parse(stored->toUtf8());
  if (!parsed || !parsed->is_object()) return;
  if (std::optional<WorkNavState> restored = WorkNavState::fromRestorationJson(*parsed)) setState(std::move(*restored));
}

void WorkNavNotifier::_save() {
  if (!prefs_) return;
  // Serialized now rather than when the write runs, so a queued write holds the state of its own
  // call and does not need this notifier.
  const QString text = QString::fromStdString(json::dump(state().toRestorationJson()));
  writes_->enqueue([prefs = prefs_, text] { (void)prefs->setString(QString::fromLatin1(kWorkNavStateKey), text); });
}

NotifierProvider<WorkNavNotifier> workNavProvider(
    "workNav", [](Ref& ref) { return std::make_unique<WorkNavNotifier>(ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake
