/*
 * Sorts the registrations a screen hands in once, then answers queries from that list. resolve()
 * filters by placement and asks the conditions; visibleIds() and build() both go through it, so
 * ids and widgets follow the same order and the same rule. Nothing is cached: the conditions are
 * asked anew on every call, so two calls can give different answers. The fixed manifest stands
 * apart, as the registry never reads it, and resolveExtensionRow() is a pure function from one
 * row's settings to its state and outcome.
 */
#include "app/services/extensions/rail_registry.h"

#include <algorithm>

#include <QStringList>


namespace wendrake {

PlatformReach::PlatformReach(std::initializer_list<RailPlatform> platforms) {
  // One bit per platform, so duplicates change nothing and an empty list contains no platform.
  // android (bit 0) with web (bit 5) gives 1 + 32 = 33.
  for (RailPlatform p : platforms) bits_ |= bit(p);
}

PlatformReach PlatformReach::all() {
  // Written out by hand, not derived from the enum: a new platform must be added here too, or
  // all() and allBut() leave it out.
  return {RailPlatform::android, RailPlatform::ios,     RailPlatform::macos,
          RailPlatform::linux,   RailPlatform::windows, RailPlatform::web};
}

PlatformReach PlatformReach::allBut(RailPlatform excluded) {
  PlatformReach r = all();
  // Clears a single bit: all six are 63, and without web (32) 31 remain.
  r.bits_ &= ~bit(excluded);
  return r;
}

const std::vector<TerminalRailEntry>& terminalRailManifest() {
  using P = RailProviderKind;
  using A = RailAuthority;
  using L = RailPlacement;
  using K = RailActivationKind;
  using S = RailSubjectKind;
  const PlatformReach all = PlatformReach::all();
  // Built on the first call and kept until the program ends, so the pointers terminalRailEntry()
  // gives out stay valid. Order numbers are unique within a placement but repeat across the two,
  // such as 20 for the ledger and for the files button.
  static const std::vector<TerminalRailEntry> manifest{
      {{"wendrake.assets", "ledger"}, P::native, A::ordinary, L::scrolling, K::popup, all, 20, S::userFacing},
      {{"wendrake.plugins", "terminal_chips"}, P::declarative, A::ordinary, L::scrolling, K::none, all, 30,
       S::hostMount},
      {{"wendrake.plugins", "terminal_actions"}, P::declarative, A::ordinary, L::scrolling, K::hostAction, all, 40,
       S::hostMount},
      {{"wendrake.terminal", "connectivity"}, P::native, A::ordinary, L::scrolling, K::surfaceLink, all, 50,
       S::userFacing},
      {{"wendrake.terminal", "zoom"}, P::native, A::ordinary, L::scrolling, K::none, all, 60, S::userFacing},
      {{"wendrake.terminal", "recent_prompts"}, P::native, A::ordinary, L::scrolling, K::popup, all, 70,
       S::userFacing},
      {{"wendrake.files", "transfers"}, P::native, A::ordinary, L::scrolling, K::surfaceLink, all, 80, S::userFacing},
      {{"wendrake.terminal", "work_item_lock"}, P::native, A::protectedEntry, L::pinned, K::surfaceLink, all, 10,
       S::userFacing},
      {{"wendrake.files", "button"}, P::native, A::ordinary, L::pinned, K::surfaceLink, all, 20, S::userFacing},
      {{"wendrake.narration", "speak_pane"}, P::native, A::ordinary, L::pinned, K::hostAction,
       PlatformReach::allBut(RailPlatform::web), 30, S::userFacing},
      {{"wendrake.terminal", "text_selection"}, P::native, A::ordinary, L::pinned, K::hostAction, all, 40,
       S::userFacing},
  };
  return manifest;
}

const TerminalRailEntry* terminalRailEntry(const QString& qualifiedId) {
  // The whole id must match, case included: "wendrake.terminal/zoom" is found, "zoom" alone is
  // not.
  for (const TerminalRailEntry& e : terminalRailManifest())
    if (e.id.qualified() == qualifiedId) return &e;
  return nullptr;
}

RailRegistry::RailRegistry(std::vector<RailRegistration> registrations)
    : registrations_(_sorted(std::move(registrations))) {}

std::vector<RailRegistration> RailRegistry::_sorted(std::vector<RailRegistration> registrations) {
  // Stable, so registrations with equal order and equal id keep the sequence in which they were
  // passed in.
  std::stable_sort(registrations.begin(), registrations.end(),
                   [](const RailRegistration& a, const RailRegistration& b) {
                     if (a.order != b.order) return a.order < b.order;
                     // With order 20 on both, "wendrake.assets/ledger" comes before
                     // "wendrake.files/button".
                     return a.id.qualified() < b.id.qualified();
                   });
  return registrations;
}

RailVisibility RailRegistry::_visibility(const RailRegistration& r, RailPlatform platform) {
  RailVisibility v;
  v.supported = r.platforms.supportsOn(platform);
  if (!v.supported) return v;
  // An unset condition counts as true. The test has to come first, because calling an empty
  // std::function throws.
  v.available = !r.isAvailable || r.isAvailable();
  v.enabled = !r.isEnabled || r.isEnabled();
  return v;
}

std::vector<ResolvedRailEntry> RailRegistry::resolve(RailPlacement placement, RailPlatform platform) const {
  std::vector<ResolvedRailEntry> out;
  for (const RailRegistration& r : registrations_) {
    if (r.placement != placement) continue;
    const RailVisibility v = _visibility(r, platform);
    // Hidden entries are included as well, so callers must filter with shows(). Each result holds
    // its own copy of the registration and does not depend on the registry's lifetime.
    out.push_back({r, v, v.supported ? RailVisibilityProbe::supportedProbe() : RailVisibilityProbe::unsupported()});
  }
  return out;
}

QStringList RailRegistry::visibleIds(RailPlacement placement, RailPlatform platform) const {
  QStringList out;
  for (const ResolvedRailEntry& e : resolve(placement, platform))
    if (e.shows()) out << e.registration.id.qualified();
  return out;
}

std::vector<QWidget*> RailRegistry::build(RailPlacement placement) const {
  std::vector<QWidget*> out;
  for (const ResolvedRailEntry& e : resolve(placement)) {
    if (!e.shows() || !e.registration.build) continue;
    if (QWidget* w = e.registration.build()) out.push_back(w);
  }
  return out;
}

QString extensionPreferenceStateName(ExtensionPreferenceState state) {
  switch (state) {
    case ExtensionPreferenceState::on: return QStringLiteral("on");
    case ExtensionPreferenceState::offByUser: return QStringLiteral("offByUser");
    case ExtensionPreferenceState::offByDefault: return QStringLiteral("offByDefault");
    case ExtensionPreferenceState::protectedEntry: return QStringLiteral("protected");
  }
  // Reached only by a value outside the enum. With no default label, compilers can warn when a new
  // state has no case.
  return {};
}

QString extensionOutcomeName(ExtensionOutcome outcome) {
  // Indexed by the enum's position, so names and values must keep the same order and count;
  // capacity is value 8 and picks the ninth name.
  static const char* const kNames[] = {"showing",      "noContext",      "notUsedHere",       "unavailable",
                                       "unsupportedPlatform", "clientTooOld", "missingRuntime", "permissionBlocked",
                                       "capacity",     "equivalentShown", "suppressed"};
  return QString::fromLatin1(kNames[static_cast<int>(outcome)]);
}

bool ExtensionRowState::isWarning() const {
  // A row the user switched off does not warn, whatever its outcome. One that is off by default
  // still warns when its permissions are missing.
  if (state == ExtensionPreferenceState::offByUser) return false;
  return outcome == ExtensionOutcome::unsupportedPlatform || outcome == ExtensionOutcome::clientTooOld ||
         outcome == ExtensionOutcome::missingRuntime || outcome == ExtensionOutcome::permissionBlocked;
}

QString ExtensionRowState::toString() const {
  return QStringLiteral("ExtensionRowState(") + extensionPreferenceStateName(state) + QStringLiteral(", ") +
         extensionOutcomeName(outcome) + QLatin1Char(')');
}

ExtensionRowState resolveExtensionRow(const ExtensionRowInputs& in) {
  // Protection is decided first, so a stored choice, the platform and the permissions have no
  // effect on such a row.
  if (in.isProtected) return {ExtensionPreferenceState::protectedEntry, ExtensionOutcome::showing};
  const bool effective = in.choice.value_or(in.defaultEnabled);
  if (effective) {
    // The platform is tested before the permissions: a row that fails both reads
    // unsupportedPlatform.
    if (!in.platformSupported) return {ExtensionPreferenceState::on, ExtensionOutcome::unsupportedPlatform};
    return {ExtensionPreferenceState::on,
            in.permissionsGranted ? ExtensionOutcome::noContext : ExtensionOutcome::permissionBlocked};
  }
  // An empty optional does not equal false, so only an explicit "off" counts as offByUser. No
  // choice with a default of false gives offByDefault.
  const ExtensionPreferenceState state =
      in.choice == false ? ExtensionPreferenceState::offByUser : ExtensionPreferenceState::offByDefault;
  return {state, in.permissionsGranted ? ExtensionOutcome::suppressed : ExtensionOutcome::permissionBlocked};
}

}  // namespace wendrake
