/*
 * Turns a profile descriptor and a snapshot into a surface by running the profile's composition,
 * navigation and layout in that order, checking each result before the next step uses it. The
 * registry supplies the components by id and compatible version. When the chosen profile fails at
 * any step, the fallback descriptor gets one attempt on a narrowed snapshot, and when that fails
 * too an empty surface is returned. A layout that passes its checks goes through the resource
 * clamp, which limits the costly tiers.
 */
#include "app/services/pane_surface/surface_host.h"

#include <algorithm>
#include <exception>

#include <QSet>

#include "app/services/pane_surface/navigation_history.h"
#include "app/services/pane_surface/surface_compat.h"
#include "runtime/core/log.h"

namespace wendrake {

// --- registry ------------------------------------------------------------------

namespace {

template <class C>
const C* lookUp(const std::map<QString, std::shared_ptr<const C>>& map, const VersionedRef& ref) {
  const auto it = map.find(ref.id);
  if (it == map.end() || !it->second || !it->second->ref().satisfies(ref)) return nullptr;
  return it->second.get();
}

template <class C>
std::shared_ptr<const C> store(std::map<QString, std::shared_ptr<const C>>& map, std::shared_ptr<const C> component) {
  if (component) map[component->ref().id] = component;
  return component;
}

}  // namespace

std::shared_ptr<const CompositionComponent> ComponentRegistry::registerComposition(
    std::shared_ptr<const CompositionComponent> c) {
  return store(compositions_, std::move(c));
}
std::shared_ptr<const NavigationComponent> ComponentRegistry::registerNavigation(
    std::shared_ptr<const NavigationComponent> c) {
  return store(navigations_, std::move(c));
}
std::shared_ptr<const LayoutComponent> ComponentRegistry::registerLayout(std::shared_ptr<const LayoutComponent> c) {
  return store(layouts_, std::move(c));
}

const CompositionComponent* ComponentRegistry::composition(const VersionedRef& ref) const {
  return lookUp(compositions_, ref);
}
const NavigationComponent* ComponentRegistry::navigation(const VersionedRef& ref) const {
  return lookUp(navigations_, ref);
}
const LayoutComponent* ComponentRegistry::layout(const VersionedRef& ref) const { return lookUp(layouts_, ref); }

// --- resource clamp ------------------------------------------------------------

ClampedLayout ResourceManager::clamp(const LayoutPlan& plan) {
  QList<LayoutItem> items = plan.items;
  const auto focused = [&plan](const LayoutItem& item) { return plan.focusTarget && item.pane == *plan.focusTarget; };
  // Budgets are handed out in this order, so the focused card has first claim on a live slot and
  // is the last to be cut. Stable sorting keeps the plan's sequence for equal order values. The
  // items are returned in this order too, with their order fields unchanged.
  std::stable_sort(items.begin(), items.end(), [&](const LayoutItem& a, const LayoutItem& b) {
    const bool fa = focused(a);
    const bool fb = focused(b);
    if (fa != fb) return fa;
    return a.order < b.order;
  });
  // Cutting only after the sort drops the cards with the lowest priority, not those that happened
  // to come last in the plan.
  if (items.size() > kMaxItems) items.resize(kMaxItems);

  ClampedLayout out;
  for (LayoutItem& item : items) {
    ResourceTier tier = item.requestedTier;
    if (tier == ResourceTier::live) {
      if (out.liveCount < kMaxLive) {
        ++out.liveCount;
      } else {
        tier = ResourceTier::warm;
      }
    }
    // This is a second if, not an else, so that a live card refused above competes for a warm slot
    // here. With the warm slots also gone it ends as snapshot. Cards asking for snapshot or digest
    // pass both tests untouched.
    if (tier == ResourceTier::warm) {
      if (out.warmCount < kMaxWarm) {
        ++out.warmCount;
      } else {
        tier = ResourceTier::snapshot;
      }
    }
    item.requestedTier = tier;
  }
  out.layoutPlan.baseRevision = plan.baseRevision;
  out.layoutPlan.focusTarget = plan.focusTarget;
  out.layoutPlan.items = std::move(items);
  out.layoutPlan.prefetch = plan.prefetch.mid(0, kMaxPrefetch);
  return out;
}

// --- reconcile -----------------------------------------------------------------

namespace {

constexpr auto kHostTag = u"PaneSurface";

using Attempt = Result<ReconciledSurface, FallbackReason>;

FallbackReason reason(const char* code, QString detail) { return FallbackReason{QString::fromLatin1(code), std::move(detail)}; }

// Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be null,
// which holds for callers that pass current_exception() from inside a catch block.
QString thrownText(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString staleDetail(qint64 base, qint64 revision) {
  return QStringLiteral("base ") + QString::number(base) + QStringLiteral(" != ") + QString::number(revision);
}

// One attempt; stops at the first failure with exactly one reason.
Attempt attempt(const PaneSurfaceProfileDescriptor& descriptor, const ComponentRegistry& registry,
                const SurfaceSnapshot& snapshot, const Viewport& viewport, bool isFallback) {
  // Must run before the component lookups, which dereference the descriptor's slots without a null
  // test.
  const CompatResult compat = SurfaceCompat::validate(descriptor);
  if (!compat.ok) {
    QStringList codes;
    // All issue codes are joined into one detail, so several issues still make a single reason.
    for (const CompatIssue& issue : compat.issues) codes << issue.code;
    return fail(reason("descriptor.invalid", codes.join(QLatin1Char(','))));
  }
  // Tests for wide itself and not for snapshot.formFactor, so a phone-only profile is refused
  // whatever the snapshot says.
  if (descriptor.formFactors.count(FormFactor::wide) == 0)
    return fail(reason("form-factor.unsupported", descriptor.id + QStringLiteral(" does not support wide")));

  // The check above guarantees one component per role.
  const ComponentRef& compositionRef = *descriptor.component(ComponentRole::composition);
  const ComponentRef& navigationRef = *descriptor.component(ComponentRole::navigation);
  const ComponentRef& layoutRef = *descriptor.component(ComponentRole::layout);
  const CompositionComponent* composition = registry.composition(compositionRef.ref);
  const NavigationComponent* navigation = registry.navigation(navigationRef.ref);
  const LayoutComponent* layout = registry.layout(layoutRef.ref);
  // The three lookups are done before any is tested, so the detail names every missing component
  // at once.
  if (!composition || !navigation || !layout) {
    QStringList missing;
    if (!composition) missing << compositionRef.ref.canonical();
    if (!navigation) missing << navigationRef.ref.canonical();
    if (!layout) missing << layoutRef.ref.canonical();
    return fail(reason("component.missing", missing.join(QLatin1Char(','))));
  }

  CollectionPlan collection;
  try {
    // Clamping comes before the member checks, so they cover only what is kept: item 300 of a
    // finite plan is cut at 256 and never examined.
    collection = composition->compose(snapshot).clamped();
  } catch (...) {
    return fail(reason("composition.threw", thrownText(std::current_exception())));
  }
  // A plan that echoes another revision was not made for this snapshot, so comparing its members
  // with these candidates would mean nothing.
  if (collection.baseRevision != snapshot.revision)
    return fail(reason("composition.stale", staleDetail(collection.baseRevision, snapshot.revision)));
  QSet<QString> candidates;
  candidates.reserve(snapshot.candidates.size());
  for (const SurfaceCandidate& c : snapshot.candidates) candidates.insert(c.pane.canonical());
  // Filled while the members are checked and used again below to confirm that each card laid out
  // belongs to the collection.
  QSet<QString> members;
  members.reserve(collection.members.size());
  for (const CollectionItem& member : collection.members) {
    QString key = member.pane.canonical();
    if (!candidates.contains(key))
      return fail(reason("composition.invented", QStringLiteral("member ") + key + QStringLiteral(" not a candidate")));
    members.insert(std::move(key));
  }

  // Asked with the shape the plan really has; the descriptor check could compare only what the
  // components declare.
  if (!layout->accepts(collection.shape))
    return fail(reason("shape.rejected",
                       layoutRef.ref.canonical() + QStringLiteral(" cannot consume ") + surfaceName(collection.shape)));

  NavigationTransition transition;
  try {
    // History and intent are passed empty, so the target comes from the snapshot and the
    // collection. Only transition.to is used further; the transition is not part of the result.
    transition = navigation->navigate(snapshot, collection, NavigationHistory{}, NavIntent{});
  } catch (...) {
    return fail(reason("navigation.threw", thrownText(std::current_exception())));
  }
  if (transition.baseRevision != snapshot.revision)
    return fail(reason("navigation.stale", staleDetail(transition.baseRevision, snapshot.revision)));

  LayoutPlan plan;
  try {
    plan = layout->layout(snapshot, collection, transition.to, viewport, layoutRef);
  } catch (...) {
    return fail(reason("layout.threw", thrownText(std::current_exception())));
  }
  if (plan.baseRevision != snapshot.revision)
    return fail(reason("layout.stale", staleDetail(plan.baseRevision, snapshot.revision)));
  // Tested on the plan as delivered, ahead of the clamp, so an oversized layout fails instead of
  // being shortened: 96 items pass, 97 do not.
  if (!plan.withinRenderWindow())
    return fail(reason("layout.overflow",
                       QString::number(plan.items.size()) + QStringLiteral(" > ") + QString::number(LayoutPlan::kRenderWindow)));
  for (const LayoutItem& item : plan.items) {
    if (!SurfaceCompat::isKnownCardVariant(item.cardVariant.id))
      return fail(reason("layout.unknown-card", item.cardVariant.canonical()));
    const QString key = item.pane.canonical();
    if (!members.contains(key))
      return fail(reason("layout.non-member", QStringLiteral("laid out ") + key + QStringLiteral(" not in collection")));
  }

  ReconciledSurface out;
  out.usedFallback = isFallback;
  out.collectionPlan = std::move(collection);
  // Only the clamped plan is kept; the live and warm counts are dropped here.
  out.layoutPlan = ResourceManager::clamp(plan).layoutPlan;
  return out;
}

// The code and the profile only: a thrown text or a detail may carry what a
// component read from a pane.
void logFailure(const QString& profileId, const FallbackReason& failure) {
  consoleLog(kHostTag, QStringLiteral("profile ") + profileId + QStringLiteral(" not used: ") + failure.code,
             LogLevel::warn);
}

}  // namespace

ReconciledSurface SurfaceHost::reconcile(const PaneSurfaceProfileDescriptor& descriptor,
                                         const PaneSurfaceProfileDescriptor& fallbackDescriptor,
                                         const ComponentRegistry& registry, const SurfaceSnapshot& snapshot,
                                         const Viewport& viewport) {
  Attempt first = attempt(descriptor, registry, snapshot, viewport, false);
  if (first) return std::move(first).value();
  const FallbackReason firstReason = first.error();
  logFailure(descriptor.id, firstReason);

  // The fallback sees none of the chosen profile's own state.
  SurfaceSnapshot rescoped;
  // The revision must be carried over, since the stale checks compare every plan with it.
  // profileState is left at its default empty object, so a cursor or scenes of the chosen profile
  // do not reach the fallback.
  rescoped.revision = snapshot.revision;
  rescoped.formFactor = FormFactor::wide;
  rescoped.profileId = fallbackDescriptor.id;
  rescoped.focusedPane = snapshot.focusedPane;
  rescoped.candidates = snapshot.candidates;
  rescoped.nowEpochMs = snapshot.nowEpochMs;
  Attempt second = attempt(fallbackDescriptor, registry, rescoped, viewport, true);
  if (second) {
    ReconciledSurface out = std::move(second).value();
    out.usedFallback = true;
    out.fallbackReasons = {firstReason};
    return out;
  }
  // The second failure's own code goes to the log only; the caller receives the first reason and
  // fallback.unavailable.
  logFailure(fallbackDescriptor.id, second.error());

  // No members, no cards and no focus target, but both plans carry the snapshot's revision, as
  // those of a successful attempt do.
  ReconciledSurface empty;
  empty.usedFallback = true;
  empty.collectionPlan.baseRevision = snapshot.revision;
  empty.collectionPlan.shape = CollectionShape::finite;
  empty.collectionPlan.totalKnown = -1;
  empty.layoutPlan.baseRevision = snapshot.revision;
  const FallbackReason unavailable = reason("fallback.unavailable", QStringLiteral("built-in components not registered"));
  logFailure(fallbackDescriptor.id, unavailable);
  empty.fallbackReasons = {firstReason, unavailable};
  return empty;
}

}  // namespace wendrake
