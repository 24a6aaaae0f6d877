#pragma once
// The rail of small controls beside a terminal: a fixed manifest of entries, the
// registrations a screen makes for them, and the registry that decides, per
// placement, which entries show and in which order. The registry holds no state of
// its own: a screen builds a fresh one for every build of its rows.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace wendrake {

enum class RailProviderKind { native, declarative };
enum class RailAuthority { ordinary, protectedEntry };
enum class RailPlacement { scrolling, pinned };
enum class RailActivationKind { none, popup, hostAction, surfaceLink };
enum class RailPlatform { android, ios, macos, linux, windows, web };
enum class RailSubjectKind { userFacing, hostMount };
enum class CompatibilityReason { unsupportedPlatform };
// The settings pages pick their texts by the position of these values: keep the order.
enum class ExtensionPreferenceState { on, offByUser, offByDefault, protectedEntry };
enum class ExtensionOutcome {
  showing,
  noContext,
  notUsedHere,
  unavailable,
  unsupportedPlatform,
  clientTooOld,
  missingRuntime,
  permissionBlocked,
  capacity,
  equivalentShown,
  suppressed,
};

// The platform this build runs on.
inline constexpr RailPlatform kCurrentRailPlatform = RailPlatform::linux;

class PlatformReach {
 public:
  PlatformReach() = default;
  PlatformReach(std::initializer_list<RailPlatform> platforms);
  static PlatformReach all();
  static PlatformReach allBut(RailPlatform excluded);
  bool contains(RailPlatform platform) const { return (bits_ & bit(platform)) != 0; }
  // Whether the platform this build runs on is in the set.
  bool supports() const { return contains(kCurrentRailPlatform); }
  bool supportsOn(RailPlatform platform) const { return contains(platform); }
  bool operator==(const PlatformReach&) const = default;

 private:
  static unsigned bit(RailPlatform p) { return 1u << static_cast<unsigned>(p); }
  unsigned bits_ = 0;
};

// One of the client's built-in extensions, such as "wendrake.terminal".
struct ExtensionId {
  ExtensionId() = default;
  ExtensionId(const char* id) : text(QString::fromUtf8(id)) {}  // NOLINT: ids are written as texts
  ExtensionId(QString id) : text(std::move(id)) {}               // NOLINT
  QString text;
  bool operator==(const ExtensionId&) const = default;
};

struct ContributionId {
  ExtensionId extensionId;
  QString name;
  // extension id, "/", name.
  QString qualified() const { return extensionId.text + QLatin1Char('/') + name; }
  bool operator==(const ContributionId&) const = default;
};

struct TerminalRailEntry {
  ContributionId id;
  RailProviderKind provider = RailProviderKind::native;
  RailAuthority authority = RailAuthority::ordinary;
  RailPlacement placement = RailPlacement::scrolling;
  RailActivationKind activation = RailActivationKind::none;
  PlatformReach platforms;
  std::int64_t order = 0;
  RailSubjectKind subject = RailSubjectKind::userFacing;
};

// The eleven entries of the terminal rail, in manifest order.
const std::vector<TerminalRailEntry>& terminalRailManifest();
// The manifest entry of a qualified id, or null.
const TerminalRailEntry* terminalRailEntry(const QString& qualifiedId);

// What a screen contributes for one entry. `build` may give nothing (null); the two
// conditions are asked only for an entry this platform supports.
struct RailContribution {
  std::function<QWidget*()> build;
  std::function<bool()> isAvailable;
  std::function<bool()> isEnabled;
};

struct RailVisibility {
  bool enabled = false;
  bool available = false;
  bool supported = false;
  bool operator==(const RailVisibility&) const = default;
};

struct RailVisibilityProbe {
  bool supported = true;
  std::optional<CompatibilityReason> reason;
  static RailVisibilityProbe supportedProbe() { return {true, std::nullopt}; }
  static RailVisibilityProbe unsupported() { return {false, CompatibilityReason::unsupportedPlatform}; }
  bool operator==(const RailVisibilityProbe&) const = default;
};

struct RailRegistration {
  ContributionId id;
  RailPlacement placement = RailPlacement::scrolling;
  PlatformReach platforms;
  std::int64_t order = 0;
  std::function<QWidget*()> build;
  std::function<bool()> isAvailable;
  std::function<bool()> isEnabled;
};

struct ResolvedRailEntry;

class RailRegistry {
 public:
  // Sorted at once: order number ascending, then qualified id ascending.
  explicit RailRegistry(std::vector<RailRegistration> registrations);
  static std::vector<RailRegistration> _sorted(std::vector<RailRegistration> registrations);

  const std::vector<RailRegistration>& registrations() const { return registrations_; }
  // The qualified ids of `placement` that would build now, in order (no builder runs).
  QStringList visibleIds(RailPlacement placement, RailPlatform platform = kCurrentRailPlatform) const;
  // Every registration of `placement` with its visibility; the conditions are asked
  // only for an entry the platform supports (unsupported: both false).
  std::vector<ResolvedRailEntry> resolve(RailPlacement placement, RailPlatform platform = kCurrentRailPlatform) const;
  // The elements of `placement`'s supported, available and enabled registrations, in
  // order; a builder that gives nothing adds nothing. The caller owns the widgets.
  std::vector<QWidget*> build(RailPlacement placement) const;

 private:
  static RailVisibility _visibility(const RailRegistration& r, RailPlatform platform);
  std::vector<RailRegistration> registrations_;
};

struct ResolvedRailEntry {
  RailRegistration registration;
  RailVisibility visibility;
  RailVisibilityProbe probe;
  bool shows() const { return visibility.enabled && visibility.available && visibility.supported; }
};

// The inputs of one line of the extensions page.
struct ExtensionRowInputs {
  std::optional<bool> choice;  // the user's own, or none
  bool defaultEnabled = true;
  bool isProtected = false;
  bool platformSupported = true;
  bool permissionsGranted = true;
};

struct ExtensionRowState {
  ExtensionPreferenceState state = ExtensionPreferenceState::on;
  ExtensionOutcome outcome = ExtensionOutcome::showing;

  bool isWarning() const;
  // "ExtensionRowState(<state>, <outcome>)".
  QString toString() const;
  bool operator==(const ExtensionRowState&) const = default;
};

// "on", "offByUser", "offByDefault", "protected".
QString extensionPreferenceStateName(ExtensionPreferenceState state);
QString extensionOutcomeName(ExtensionOutcome outcome);

ExtensionRowState resolveExtensionRow(const ExtensionRowInputs& inputs);

}  // namespace wendrake
