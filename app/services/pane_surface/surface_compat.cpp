/*
 * Checks a profile descriptor against fixed limits and lists of known texts, and reports what does
 * not fit as issues. The checks run from sizes through roles and capabilities to cards, bindings
 * and permissions, and none stops the later ones, so one result can carry several issues for the
 * same cause. The descriptor is only read, and no component is created or called. The result is ok
 * exactly when the list of issues is empty.
 */
#include "app/services/pane_surface/surface_compat.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/services/pane_surface/surface_record_json.h"

namespace wendrake {

namespace {

// Each text has to match in full and in case. The card ids that the built-in profiles use are
// among these.
constexpr std::array<std::u16string_view, 4> kKnownCardVariants = {u"terminal.digest", u"terminal.snapshot",
                                                                   u"terminal.live", u"terminal.rich"};

// The array size has to follow the list: too small does not compile, and too large leaves empty
// entries at the end that would let an empty action text pass.
constexpr std::array<std::u16string_view, 14> kKnownActions = {
    u"focus", u"open",    u"add-here", u"preview",           u"pin",                u"park",    u"next",
    u"previous", u"explain", u"suggestion.accept", u"suggestion.dismiss", u"restore", u"undo", u"reset"};

constexpr std::array<std::u16string_view, 3> kSensitivePermissions = {u"context.raw-terminal", u"context.raw-file",
                                                                      u"context.raw-conversation"};

template <size_t N>
bool among(const std::array<std::u16string_view, N>& list, const QString& text) {
  // Views the QString's own UTF-16 units without a copy, so the view may not outlive the text. The
  // length is passed along, so the comparison does not end at a null character.
  const std::u16string_view view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
  return std::find(list.begin(), list.end(), view) != list.end();
}

bool hasCapability(const std::set<QString>& set, const char* capability) {
  return set.count(QString::fromLatin1(capability)) > 0;
}

constexpr auto kCompatIssueFields = std::make_tuple(surface_json::field("code", &CompatIssue::code),
                                                    surface_json::field("message", &CompatIssue::message));
constexpr auto kCompatResultFields = std::make_tuple(surface_json::field("ok", &CompatResult::ok),
                                                     surface_json::field("issues", &CompatResult::issues));

}  // namespace

WENDRAKE_SURFACE_RECORD_JSON(CompatIssue, kCompatIssueFields)
WENDRAKE_SURFACE_RECORD_JSON(CompatResult, kCompatResultFields)

bool SurfaceCompat::isKnownCardVariant(const QString& id) { return among(kKnownCardVariants, id); }

CompatResult SurfaceCompat::validate(const PaneSurfaceProfileDescriptor& descriptor) {
  CompatResult out;
  // Only collects; ok is worked out once at the end.
  const auto issue = [&out](const char* code, QString message) {
    out.issues.push_back(CompatIssue{QString::fromLatin1(code), std::move(message)});
  };

  // The limits are inclusive: exactly kMaxComponents components raise no issue. The sizes are cast
  // because the limits are signed.
  const auto components = static_cast<int>(descriptor.components.size());
  if (components > kMaxComponents)
    issue("bounds.components", QString::number(components) + QStringLiteral(" > ") + QString::number(kMaxComponents));
  if (static_cast<int>(descriptor.cards.size()) > kMaxCards) issue("bounds.cards", QStringLiteral("too many card mappings"));
  if (static_cast<int>(descriptor.bindings.size()) > kMaxBindings)
    issue("bounds.bindings", QStringLiteral("too many bindings"));
  if (static_cast<int>(descriptor.declaredContextFields.size()) > kMaxContextFields)
    issue("bounds.context-fields", QStringLiteral("too many declared context fields"));

  // One issue for each missing role, so an empty component list reports all of them.
  for (ComponentRole role : kComponentRoles) {
    if (!descriptor.component(role))
      issue("graph.missing-role", QStringLiteral("missing ") + surfaceName(role) + QStringLiteral(" component"));
  }

  // The union is complete before the first requirement is looked up, so the order of the
  // components does not matter and a component may meet its own requirement.
  std::set<QString> provided;
  for (const ComponentRef& c : descriptor.components) provided.insert(c.provides.begin(), c.provides.end());
  for (const ComponentRef& c : descriptor.components) {
    for (const QString& needed : c.requirements) {
      if (provided.count(needed) == 0)
        issue("graph.unsatisfied-capability", c.ref.canonical() + QStringLiteral(" requires \"") + needed +
                                                  QStringLiteral("\" but no component provides it"));
    }
  }

  const ComponentRef* composition = descriptor.component(ComponentRole::composition);
  const ComponentRef* layout = descriptor.component(ComponentRole::layout);
  // Either pointer may be null here, since a missing role is reported but does not end the checks.
  if (composition && layout) {
    // What the composition provides is its own set, not the union.
    const bool finite = hasCapability(composition->provides, capability::kCollectionFinite);
    const bool paged = hasCapability(composition->provides, capability::kCollectionCursorPaged);
    // A layout counts as a grid by what it provides or by what it requires, so one that only
    // requires the finite collection is held to the same rule. Masonry is recognised in the same
    // way.
    const bool grid = hasCapability(layout->provides, capability::kLayoutStableGrid) ||
                      hasCapability(layout->requirements, capability::kCollectionFinite);
    const bool masonry = hasCapability(layout->provides, capability::kLayoutMasonry) ||
                         hasCapability(layout->requirements, capability::kCollectionCursorPaged);
    // A composition with neither shape gets this issue and, with a masonry layout, the masonry one
    // below as well.
    if (!finite && !paged)
      issue("composer.no-shape", QStringLiteral("composition declares neither finite nor cursor-paged collection"));
    // The adapter may come from any component, hence the union here. A composition that is only
    // cursor-paged under a grid fails without it; the sticky profile passes because its
    // composition is finite.
    if (grid && !finite && !hasCapability(provided, capability::kAdapterMaterializeWindow))
      issue("shape.grid-needs-finite",
            QStringLiteral("stable-grid layout requires a finite collection or a materialize-window adapter"));
    if (masonry && !paged && !finite)
      issue("shape.masonry-needs-collection",
            QStringLiteral("masonry layout requires a cursor-paged (or finite) collection"));
  }

  // One issue per slot, so an unknown id used in two slots is reported twice. Slot names are not
  // checked.
  for (const auto& [slot, ref] : descriptor.cards) {
    if (!isKnownCardVariant(ref.id))
      issue("card.unknown-variant", QStringLiteral("unknown card variant \"") + ref.id + QStringLiteral("\" for slot \"") +
                                        slot + QLatin1Char('"'));
  }
  // Only the action is checked; the gesture appears just in the message.
  for (const auto& [gesture, action] : descriptor.bindings) {
    if (!among(kKnownActions, action))
      issue("binding.unknown-action", QStringLiteral("unknown action \"") + action + QStringLiteral("\" bound to \"") +
                                          gesture + QLatin1Char('"'));
  }
  // A permission outside the sensitive list passes unchecked. "context.raw-file" needs a declared
  // context field with exactly that text.
  for (const QString& permission : descriptor.permissions) {
    if (among(kSensitivePermissions, permission) && descriptor.declaredContextFields.count(permission) == 0)
      issue("permission.undeclared-field", QStringLiteral("sensitive permission \"") + permission +
                                               QStringLiteral("\" not backed by a declared context field"));
  }

  out.ok = out.issues.isEmpty();
  return out;
}

}  // namespace wendrake
