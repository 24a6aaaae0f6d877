/*
 * Writes the surface records as JSON, reads them back, and holds the few rules the records apply
 * to themselves. Each record written by macro has a constexpr table pairing JSON keys with
 * members, and the macro lines further down bind each table to its record. VersionedRef is written
 * by hand as one text, and the component list has its own encode and decode because it becomes an
 * object keyed by role. The enum names serve both the JSON and the messages of the surface host.
 */
#include "app/services/pane_surface/surface_contracts.h"

#include "app/services/pane_surface/surface_record_json.h"

namespace wendrake {

namespace sj = surface_json;
using sj::field;
using sj::Presence;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a role is added. The names double as the keys of the components object, so changing one changes
// the stored format.
QString surfaceName(ComponentRole value) {
  switch (value) {
    case ComponentRole::composition:
      return QStringLiteral("composition");
    case ComponentRole::navigation:
      return QStringLiteral("navigation");
    case ComponentRole::layout:
      return QStringLiteral("layout");
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the name is then a
  // null string.
  return {};
}

// The argument is ignored because the enum has a single value. A second executor kind needs a real
// choice here, or both would be written under the same name.
QString surfaceName(ExecutorKind) { return QStringLiteral("declarative-v1"); }
QString surfaceName(DescriptorOrigin) { return QStringLiteral("compiled"); }

// Whatever is not phone is written as wide, so a third form factor would take that name until it
// gets its own branch.
QString surfaceName(FormFactor value) {
  return value == FormFactor::phone ? QStringLiteral("phone") : QStringLiteral("wide");
}

QString surfaceName(ResourceTier value) {
  switch (value) {
    case ResourceTier::live:
      return QStringLiteral("live");
    case ResourceTier::warm:
      return QStringLiteral("warm");
    case ResourceTier::snapshot:
      return QStringLiteral("snapshot");
    case ResourceTier::digest:
      return QStringLiteral("digest");
  }
  return {};
}

QString surfaceName(CollectionShape value) {
  return value == CollectionShape::finite ? QStringLiteral("finite") : QStringLiteral("cursorPaged");
}

QString surfaceName(HistoryEffect) { return QStringLiteral("replace"); }
QString surfaceName(NavIntentKind) { return QStringLiteral("none"); }

// Example: "ab" followed by one emoji is four units. With limit 3 the unit before the cut is the
// emoji's high surrogate, so the cut moves back and "ab" is left; with limit 4 the text fits and
// is returned whole.
QString cutUtf16(const QString& text, int limit) {
  // QString::left returns the whole string for a negative count, so without this line a limit of
  // -1 would cut nothing instead of everything.
  if (limit < 0) limit = 0;
  if (text.size() <= limit) return text;
  qsizetype end = limit;
  // A high surrogate at the end would lose its partner: the writer would refuse it
  // or write a replacement character.
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}

// --- VersionedRef ------------------------------------------------------------

namespace {

// A decimal integer, or `fallback` when the text is not one.
int versionNumber(QStringView text, int fallback) {
  bool ok = false;
  // toInt answers 0 when it fails, which would pass for a real version number, so ok decides.
  // Empty text, trailing letters and numbers too large for an int all fail.
  const int value = text.toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace

QString VersionedRef::canonical() const {
  return id + QLatin1Char('@') + QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

VersionedRef VersionedRef::parse(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1Char('@'));
  if (at < 0) return VersionedRef{text, 1, 0};
  VersionedRef out{text.left(at), 1, 0};
  const QStringView rest = QStringView(text).mid(at + 1);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    out.major = versionNumber(rest, 1);
    return out;
  }
  out.major = versionNumber(rest.left(dot), 1);
  out.minor = versionNumber(rest.mid(dot + 1), 0);
  return out;
}

bool VersionedRef::satisfies(const VersionedRef& required) const {
  return id == required.id && major == required.major && minor >= required.minor;
}

Json VersionedRef::toJson() const {
  Json out = Json::object();
  out["ref"] = json::toStd(canonical());
  return out;
}

RecordResult<VersionedRef> VersionedRef::fromJson(const Json& value) {
  if (!value.is_object()) return fail(sj::wrongType("object"));
  const Json* ref = json::member(value, "ref");
  // An absent key and an explicit null give the same error, so neither passes as a default
  // reference.
  if (!ref || ref->is_null()) return fail(JsonRecordError::missingKey("ref"));
  VersionedRef out;
  if (auto error = sj::decode(*ref, out)) return fail(error->within("ref"));
  return out;
}

// --- the record tables -------------------------------------------------------

namespace {

// The JSON key "requires" maps to a member called requirements because requires is a keyword in
// C++20.
constexpr auto kComponentRefFields = std::make_tuple(
    field("role", &ComponentRef::role), field("ref", &ComponentRef::ref), field("executor", &ComponentRef::executor),
    field("provides", &ComponentRef::provides, Presence::whenNotEmpty),
    field("requires", &ComponentRef::requirements, Presence::whenNotEmpty),
    field("config", &ComponentRef::config, Presence::whenNotEmpty));

constexpr auto kResourceHintsFields = std::make_tuple(
    field("focused", &ResourceHints::focused), field("viewport", &ResourceHints::viewport),
    field("nearby", &ResourceHints::nearby), field("distant", &ResourceHints::distant),
    field("renderWindow", &ResourceHints::renderWindow));

using Descriptor = PaneSurfaceProfileDescriptor;
// The components member goes through the QList<ComponentRef> overloads below, so it appears as an
// object rather than an array.
constexpr auto kDescriptorFields = std::make_tuple(
    field("id", &Descriptor::id), field("version", &Descriptor::version), field("apiMin", &Descriptor::apiMin),
    field("apiMax", &Descriptor::apiMax), field("displayName", &Descriptor::displayName),
    field("origin", &Descriptor::origin), field("formFactors", &Descriptor::formFactors),
    field("components", &Descriptor::components), field("cards", &Descriptor::cards, Presence::whenNotEmpty),
    field("bindings", &Descriptor::bindings, Presence::whenNotEmpty),
    field("stateSchemaVersion", &Descriptor::stateSchemaVersion), field("resourceHints", &Descriptor::resourceHints),
    field("permissions", &Descriptor::permissions, Presence::whenNotEmpty),
    field("declaredContextFields", &Descriptor::declaredContextFields, Presence::whenNotEmpty));

constexpr auto kCandidateFields = std::make_tuple(
    field("pane", &SurfaceCandidate::pane), field("title", &SurfaceCandidate::title),
    field("status", &SurfaceCandidate::status), field("isLive", &SurfaceCandidate::isLive, Presence::whenTrue),
    field("lastActivityEpochMs", &SurfaceCandidate::lastActivityEpochMs));

constexpr auto kSnapshotFields = std::make_tuple(
    field("revision", &SurfaceSnapshot::revision), field("formFactor", &SurfaceSnapshot::formFactor),
    field("profileId", &SurfaceSnapshot::profileId), field("focusedPane", &SurfaceSnapshot::focusedPane),
    field("candidates", &SurfaceSnapshot::candidates),
    field("profileState", &SurfaceSnapshot::profileState, Presence::whenNotEmpty),
    field("nowEpochMs", &SurfaceSnapshot::nowEpochMs));

// Presence::always is spelled out only because the limit comes after it in the argument list. The
// limit affects the JSON; the record in memory keeps its full message.
constexpr auto kReasonFields = std::make_tuple(field("code", &Reason::code),
                                               field("message", &Reason::message, Presence::always,
                                                     Reason::kMessageLimit));

// A provenance with 20 reasons is written with 16, so it no longer equals the original once read
// back.
constexpr auto kProvenanceFields = std::make_tuple(
    field("profileId", &Provenance::profileId), field("role", &Provenance::role),
    field("componentRef", &Provenance::componentRef),
    field("reasons", &Provenance::reasons, Presence::always, Provenance::kReasonLimit));

constexpr auto kCollectionItemFields =
    std::make_tuple(field("pane", &CollectionItem::pane), field("order", &CollectionItem::order),
                    field("provenance", &CollectionItem::provenance));

constexpr auto kSuggestionFields =
    std::make_tuple(field("pane", &Suggestion::pane), field("provenance", &Suggestion::provenance));

constexpr auto kCollectionPlanFields = std::make_tuple(
    field("baseRevision", &CollectionPlan::baseRevision), field("shape", &CollectionPlan::shape),
    field("members", &CollectionPlan::members), field("nextCursor", &CollectionPlan::nextCursor),
    field("totalKnown", &CollectionPlan::totalKnown),
    field("suggestions", &CollectionPlan::suggestions, Presence::whenNotEmpty));

constexpr auto kLayoutItemFields = std::make_tuple(
    field("pane", &LayoutItem::pane), field("cardVariant", &LayoutItem::cardVariant), field("rect", &LayoutItem::rect),
    field("order", &LayoutItem::order), field("requestedTier", &LayoutItem::requestedTier));

constexpr auto kLayoutPlanFields = std::make_tuple(
    field("baseRevision", &LayoutPlan::baseRevision), field("items", &LayoutPlan::items),
    field("focusTarget", &LayoutPlan::focusTarget),
    field("prefetch", &LayoutPlan::prefetch, Presence::whenNotEmpty));

constexpr auto kFallbackReasonFields =
    std::make_tuple(field("code", &FallbackReason::code), field("detail", &FallbackReason::detail));

// The last argument exempts focusedPane from the rule that a wrong type fails the record: a value
// that is not an object is passed over and the rest of the location is still read.
constexpr auto kLocationFields = std::make_tuple(
    field("profileId", &SemanticLocation::profileId), field("contextId", &SemanticLocation::contextId),
    field("focusedPane", &SemanticLocation::focusedPane, Presence::always, 0, /*lenient=*/true),
    field("focusedWorkId", &SemanticLocation::focusedWorkId), field("cursor", &SemanticLocation::cursor),
    field("itemAnchor", &SemanticLocation::itemAnchor),
    field("intraCardOffset", &SemanticLocation::intraCardOffset));

constexpr auto kNavIntentFields = std::make_tuple(field("kind", &NavIntent::kind));

constexpr auto kTransitionFields = std::make_tuple(
    field("baseRevision", &NavigationTransition::baseRevision), field("from", &NavigationTransition::from),
    field("to", &NavigationTransition::to), field("historyEffect", &NavigationTransition::historyEffect),
    field("provenance", &NavigationTransition::provenance));

constexpr auto kSurfaceFields = std::make_tuple(
    field("usedFallback", &ReconciledSurface::usedFallback),
    field("collectionPlan", &ReconciledSurface::collectionPlan), field("layoutPlan", &ReconciledSurface::layoutPlan),
    field("fallbackReasons", &ReconciledSurface::fallbackReasons, Presence::whenNotEmpty));

constexpr auto kClampedFields =
    std::make_tuple(field("layoutPlan", &ClampedLayout::layoutPlan), field("liveCount", &ClampedLayout::liveCount),
                    field("warmCount", &ClampedLayout::warmCount));

}  // namespace

// A member that is missing from its table is neither written nor read, yet the defaulted
// operator== still compares it. A new member therefore needs a table entry as well as a
// declaration.
WENDRAKE_SURFACE_RECORD_JSON(ComponentRef, kComponentRefFields)
WENDRAKE_SURFACE_RECORD_JSON(ResourceHints, kResourceHintsFields)
WENDRAKE_SURFACE_RECORD_JSON(PaneSurfaceProfileDescriptor, kDescriptorFields)
WENDRAKE_SURFACE_RECORD_JSON(SurfaceCandidate, kCandidateFields)
WENDRAKE_SURFACE_RECORD_JSON(SurfaceSnapshot, kSnapshotFields)
WENDRAKE_SURFACE_RECORD_JSON(Reason, kReasonFields)
WENDRAKE_SURFACE_RECORD_JSON(Provenance, kProvenanceFields)
WENDRAKE_SURFACE_RECORD_JSON(CollectionItem, kCollectionItemFields)
WENDRAKE_SURFACE_RECORD_JSON(Suggestion, kSuggestionFields)
WENDRAKE_SURFACE_RECORD_JSON(CollectionPlan, kCollectionPlanFields)
WENDRAKE_SURFACE_RECORD_JSON(LayoutItem, kLayoutItemFields)
WENDRAKE_SURFACE_RECORD_JSON(LayoutPlan, kLayoutPlanFields)
WENDRAKE_SURFACE_RECORD_JSON(FallbackReason, kFallbackReasonFields)
WENDRAKE_SURFACE_RECORD_JSON(SemanticLocation, kLocationFields)
WENDRAKE_SURFACE_RECORD_JSON(NavIntent, kNavIntentFields)
WENDRAKE_SURFACE_RECORD_JSON(NavigationTransition, kTransitionFields)
WENDRAKE_SURFACE_RECORD_JSON(ReconciledSurface, kSurfaceFields)
WENDRAKE_SURFACE_RECORD_JSON(ClampedLayout, kClampedFields)

namespace surface_json {

// For a layout A, a composition B and a layout C the keys are "composition", "layout" and
// "layout#2". Without the count, C would overwrite A under the same key. The unnamed int is not
// used, so no limit applies to the list.
Json encode(const QList<ComponentRef>& components, int) {
  Json out = Json::object();
  // Only roles listed in kComponentRoles are written, so a new role must be added to that array or
  // its components vanish from the JSON.
  for (ComponentRole role : kComponentRoles) {
    int seen = 0;
    for (const ComponentRef& component : components) {
      if (component.role != role) continue;
      ++seen;
      const QString key = seen == 1 ? surfaceName(role) : surfaceName(role) + QLatin1Char('#') + QString::number(seen);
      out[json::toStd(key)] = component.toJson();
    }
  }
  return out;
}

// The role comes from each component's own record, not from its key.
Error decode(const Json& value, QList<ComponentRef>& out) {
  if (!value.is_object()) return wrongType("object");
  // Drops whatever the caller's list held. After an error the list keeps the components read
  // before it, so it is usable only when no error is returned.
  out.clear();
  for (const auto& [key, element] : value.items()) {
    ComponentRef component;
    if (Error error = decode(element, component)) return error->within(key);
    // The descriptor's own order does not survive a round trip, because encode groups by role:
    // layout, composition comes back as composition, layout.
    out.push_back(std::move(component));
  }
  return {};
}

}  // namespace surface_json

// --- behaviour -----------------------------------------------------------------

const ComponentRef* PaneSurfaceProfileDescriptor::component(ComponentRole role) const {
  for (const ComponentRef& c : components) {
    // The pointer leads into this descriptor's list, so it is valid only while the descriptor
    // lives and the list is unchanged.
    if (c.role == role) return &c;
  }
  return nullptr;
}

// The size test has to come first, since front() on an empty list is undefined.
bool Provenance::isManual() const { return reasons.size() == 1 && reasons.front().code == u"manual"; }

// Works on a copy and leaves the cursor, total and revision as they are. A plan of 70 members
// stays whole when finite and is cut to 64 when cursor-paged.
CollectionPlan CollectionPlan::clamped() const {
  CollectionPlan out = *this;
  const int memberLimit = shape == CollectionShape::finite ? kFiniteLimit : kPageLimit;
  // resize can also lengthen a list, so without the size test a short plan would be padded with
  // default items.
  if (out.members.size() > memberLimit) out.members.resize(memberLimit);
  if (out.suggestions.size() > kSuggestionLimit) out.suggestions.resize(kSuggestionLimit);
  return out;
}

}  // namespace wendrake
