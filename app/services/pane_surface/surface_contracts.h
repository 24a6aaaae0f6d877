#pragma once
// The records that pass between the surface host and the pane-surface components,
// and the three component interfaces. A profile names a composition (which panes,
// in which order), a navigation (where the focus is) and a layout (where each card
// goes); the host runs them over a snapshot of the wall's active workspace.
//
// Every record is a value with toJson/fromJson in camel case: optional members are
// left out rather than written as null, sets are written sorted, enums by name.
// fromJson never throws: a member of the wrong type fails the whole record.

#include <array>
#include <map>
#include <optional>
#include <set>

#include <QList>
#include <QString>

#include "app/models/workspace_pane_key.h"
#include "runtime/json/json.h"
#include "runtime/json/record_reader.h"

namespace wendrake {

struct NavigationHistory;

enum class ComponentRole { composition, navigation, layout };
enum class ExecutorKind { declarative };  // "declarative-v1"
enum class DescriptorOrigin { compiled };
enum class FormFactor { phone, wide };
// From the most to the least costly; the resource clamp demotes live to warm and
// warm to snapshot.
enum class ResourceTier { live, warm, snapshot, digest };
enum class CollectionShape { finite, cursorPaged };
enum class HistoryEffect { replace };
enum class NavIntentKind { none };

// The roles every profile fills, in the order they are checked and listed.
inline constexpr std::array<ComponentRole, 3> kComponentRoles = {ComponentRole::composition, ComponentRole::navigation,
                                                                 ComponentRole::layout};

// The JSON names of the enums.
QString surfaceName(ComponentRole value);
QString surfaceName(ExecutorKind value);
QString surfaceName(DescriptorOrigin value);
QString surfaceName(FormFactor value);
QString surfaceName(ResourceTier value);
QString surfaceName(CollectionShape value);
QString surfaceName(HistoryEffect value);
QString surfaceName(NavIntentKind value);

// Capability texts of the built-in components.
namespace capability {
inline constexpr char kCollectionFinite[] = "collection.finite";
inline constexpr char kCollectionCursorPaged[] = "collection.cursor-paged";
inline constexpr char kNavSceneHistory[] = "nav.scene-history";
inline constexpr char kNavSemanticHistory[] = "nav.semantic-history";
inline constexpr char kLayoutStableGrid[] = "layout.stable-grid";
inline constexpr char kLayoutMasonry[] = "layout.masonry";
inline constexpr char kAdapterMaterializeWindow[] = "adapter.materialize-window";
}  // namespace capability

// A component or card reference, "masonry@1.0".
struct VersionedRef {
  QString id;
  int major = 1;
  int minor = 0;

  QString canonical() const;
  // Split at the first "@", then at the first "."; a number that does not parse
  // reads as major 1, minor 0. Never fails.
  static VersionedRef parse(const QString& text);
  // Same id, same major, a minor at least the required one.
  bool satisfies(const VersionedRef& required) const;

  Json toJson() const;  // {"ref": canonical}
  static RecordResult<VersionedRef> fromJson(const Json& value);
  bool operator==(const VersionedRef&) const = default;
};

inline size_t qHash(const VersionedRef& ref, size_t seed = 0) noexcept {
  return qHashMulti(seed, ref.id, ref.major, ref.minor);
}

// One component slot of a descriptor.
struct ComponentRef {
  ComponentRole role = ComponentRole::composition;
  VersionedRef ref;
  ExecutorKind executor = ExecutorKind::declarative;
  std::set<QString> provides;
  std::set<QString> requirements;  // "requires"
  Json config = Json::object();    // component options; read by the built-in layouts

  Json toJson() const;
  static RecordResult<ComponentRef> fromJson(const Json& value);
  bool operator==(const ComponentRef&) const = default;
};

// The tier the descriptor asks for by distance from the focus. Declared and
// written; the budgets enforced are the resource clamp's.
struct ResourceHints {
  ResourceTier focused = ResourceTier::live;
  ResourceTier viewport = ResourceTier::warm;
  ResourceTier nearby = ResourceTier::snapshot;
  ResourceTier distant = ResourceTier::digest;
  int renderWindow = 12;

  Json toJson() const;
  static RecordResult<ResourceHints> fromJson(const Json& value);
  bool operator==(const ResourceHints&) const = default;
};

struct PaneSurfaceProfileDescriptor {
  QString id;
  int version = 1;
  int apiMin = 1;
  int apiMax = 1;
  QString displayName;
  DescriptorOrigin origin = DescriptorOrigin::compiled;
  std::set<FormFactor> formFactors;
  // In the descriptor's order; a well-formed profile has one per role. Written as a
  // map from role name to the component, in role order; a second component of a
  // role that already has one is written under the role name, "#" and its count.
  QList<ComponentRef> components;
  std::map<QString, VersionedRef> cards;   // card slot -> variant
  std::map<QString, QString> bindings;     // gesture -> action
  int stateSchemaVersion = 1;
  ResourceHints resourceHints;
  std::set<QString> permissions;
  std::set<QString> declaredContextFields;

  // The first component of that role, or null.
  const ComponentRef* component(ComponentRole role) const;

  Json toJson() const;
  static RecordResult<PaneSurfaceProfileDescriptor> fromJson(const Json& value);
  bool operator==(const PaneSurfaceProfileDescriptor&) const = default;
};

// A pane a composition may choose.
struct SurfaceCandidate {
  WorkspacePaneKey pane;
  QString title;
  QString status;  // "live", "idle" or "ended"
  bool isLive = false;
  qint64 lastActivityEpochMs = 0;

  Json toJson() const;
  static RecordResult<SurfaceCandidate> fromJson(const Json& value);
  bool operator==(const SurfaceCandidate&) const = default;
};

// The input of one reconcile.
struct SurfaceSnapshot {
  qint64 revision = 0;  // every plan and transition echoes it
  FormFactor formFactor = FormFactor::wide;
  QString profileId;
  std::optional<WorkspacePaneKey> focusedPane;
  QList<SurfaceCandidate> candidates;
  // Profile-specific state, an object: "scenes" for the sticky profile, "cursor" for
  // the masonry feed.
  Json profileState = Json::object();
  qint64 nowEpochMs = 0;

  Json toJson() const;
  static RecordResult<SurfaceSnapshot> fromJson(const Json& value);
  bool operator==(const SurfaceSnapshot&) const = default;
};

// What the caller offers the layout: how many cells it may fill and the surface's
// width over its height.
struct Viewport {
  int capacity = 1;
  double aspectRatio = 1.6;
  bool operator==(const Viewport&) const = default;
};

// Why a component did something. The message is written cut to 512 UTF-16 units.
struct Reason {
  static constexpr int kMessageLimit = 512;
  QString code;
  QString message;

  Json toJson() const;
  static RecordResult<Reason> fromJson(const Json& value);
  bool operator==(const Reason&) const = default;
};

// Where a member or transition came from. At most 16 reasons are written.
struct Provenance {
  static constexpr int kReasonLimit = 16;
  QString profileId;
  ComponentRole role = ComponentRole::composition;
  VersionedRef componentRef;
  QList<Reason> reasons;

  // Exactly one reason, coded "manual".
  bool isManual() const;

  Json toJson() const;
  static RecordResult<Provenance> fromJson(const Json& value);
  bool operator==(const Provenance&) const = default;
};

struct CollectionItem {
  WorkspacePaneKey pane;
  int order = 0;  // position in the whole collection
  Provenance provenance;

  Json toJson() const;
  static RecordResult<CollectionItem> fromJson(const Json& value);
  bool operator==(const CollectionItem&) const = default;
};

// A proposed addition beside the members; no built-in composition makes one.
struct Suggestion {
  WorkspacePaneKey pane;
  Provenance provenance;

  Json toJson() const;
  static RecordResult<Suggestion> fromJson(const Json& value);
  bool operator==(const Suggestion&) const = default;
};

// The output of a composition.
struct CollectionPlan {
  static constexpr int kFiniteLimit = 256;
  static constexpr int kPageLimit = 64;
  static constexpr int kSuggestionLimit = 24;

  qint64 baseRevision = 0;
  CollectionShape shape = CollectionShape::finite;
  QList<CollectionItem> members;
  std::optional<QString> nextCursor;
  int totalKnown = -1;  // -1: unknown
  QList<Suggestion> suggestions;

  // Members cut to 256 (finite) or 64 (cursor-paged), suggestions to 24.
  CollectionPlan clamped() const;

  Json toJson() const;
  static RecordResult<CollectionPlan> fromJson(const Json& value);
  bool operator==(const CollectionPlan&) const = default;
};

// x and width are fractions of the surface width; y and height are in the
// layout's own vertical unit.
struct CardRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CardRect&) const = default;
};

// One placed card.
struct LayoutItem {
  WorkspacePaneKey pane;
  VersionedRef cardVariant;
  CardRect rect;  // written as [x, y, width, height]
  int order = 0;  // reading order on the surface
  ResourceTier requestedTier = ResourceTier::snapshot;

  Json toJson() const;
  static RecordResult<LayoutItem> fromJson(const Json& value);
  bool operator==(const LayoutItem&) const = default;
};

// The output of a layout.
struct LayoutPlan {
  static constexpr int kRenderWindow = 96;

  qint64 baseRevision = 0;
  QList<LayoutItem> items;
  std::optional<WorkspacePaneKey> focusTarget;
  QList<WorkspacePaneKey> prefetch;  // next in line, not placed

  bool withinRenderWindow() const { return items.size() <= kRenderWindow; }

  Json toJson() const;
  static RecordResult<LayoutPlan> fromJson(const Json& value);
  bool operator==(const LayoutPlan&) const = default;
};

// Why the host did not use a profile.
struct FallbackReason {
  QString code;
  QString detail;

  QString text() const { return code + QStringLiteral(": ") + detail; }

  Json toJson() const;
  static RecordResult<FallbackReason> fromJson(const Json& value);
  bool operator==(const FallbackReason&) const = default;
};

// Where a surface is focused, whatever the geometry.
struct SemanticLocation {
  QString profileId;
  std::optional<QString> contextId;
  std::optional<WorkspacePaneKey> focusedPane;  // read only when it is an object
  std::optional<QString> focusedWorkId;
  std::optional<QString> cursor;      // the collection cursor of the page shown
  std::optional<QString> itemAnchor;  // canonical key of the anchoring pane
  double intraCardOffset = 0;

  Json toJson() const;
  static RecordResult<SemanticLocation> fromJson(const Json& value);
  bool operator==(const SemanticLocation&) const = default;
};

struct NavIntent {
  NavIntentKind kind = NavIntentKind::none;

  Json toJson() const;
  static RecordResult<NavIntent> fromJson(const Json& value);
  bool operator==(const NavIntent&) const = default;
};

// The output of a navigation.
struct NavigationTransition {
  qint64 baseRevision = 0;
  SemanticLocation from;
  SemanticLocation to;
  HistoryEffect historyEffect = HistoryEffect::replace;
  Provenance provenance;

  Json toJson() const;
  static RecordResult<NavigationTransition> fromJson(const Json& value);
  bool operator==(const NavigationTransition&) const = default;
};

// What a reconcile answers; always renderable.
struct ReconciledSurface {
  bool usedFallback = false;  // the fallback profile or the empty surface was used
  CollectionPlan collectionPlan;
  LayoutPlan layoutPlan;  // resource-clamped
  QList<FallbackReason> fallbackReasons;

  Json toJson() const;
  static RecordResult<ReconciledSurface> fromJson(const Json& value);
  bool operator==(const ReconciledSurface&) const = default;
};

// The result of the resource clamp.
struct ClampedLayout {
  LayoutPlan layoutPlan;
  int liveCount = 0;  // live tiers granted
  int warmCount = 0;  // warm tiers granted

  Json toJson() const;
  static RecordResult<ClampedLayout> fromJson(const Json& value);
  bool operator==(const ClampedLayout&) const = default;
};

// The component interfaces. Components are stateless; each may throw, and the host
// turns a throw into a fallback reason.
class CompositionComponent {
 public:
  virtual ~CompositionComponent() = default;
  virtual VersionedRef ref() const = 0;
  // A plan whose base revision is the snapshot's.
  virtual CollectionPlan compose(const SurfaceSnapshot& snapshot) const = 0;
};

class NavigationComponent {
 public:
  virtual ~NavigationComponent() = default;
  virtual VersionedRef ref() const = 0;
  virtual NavigationTransition navigate(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                                        const NavigationHistory& history, const NavIntent& intent) const = 0;
};

class LayoutComponent {
 public:
  virtual ~LayoutComponent() = default;
  virtual VersionedRef ref() const = 0;
  virtual bool accepts(CollectionShape shape) const = 0;
  // `location` is the transition's target; `componentRef` the descriptor's layout
  // slot, whose config may choose the card variants.
  virtual LayoutPlan layout(const SurfaceSnapshot& snapshot, const CollectionPlan& collection,
                            const SemanticLocation& location, const Viewport& viewport,
                            const ComponentRef& componentRef) const = 0;
};

// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a
// surrogate pair, so that the result never ends in a lone high surrogate.
QString cutUtf16(const QString& text, int limit);

}  // namespace wendrake
