/*
 * Hashes a project name to one of the hue slots and derives an accent and a background from that
 * hue. identityMemoFor keeps the results for the latest order and brightness in a single static,
 * and colonyPalette, colonyHue and projectIdentity all read through it. Calls that alternate
 * between two orders or brightnesses therefore rebuild the palette each time.
 */
#include "app/canvas/core/project_identity.h"

#include "app/canvas/core/canvas_item.h"
#include "app/theme/hsl_color.h"

namespace wendrake {
namespace {

constexpr int kIdentitySlots = 12;
constexpr double kIdentitySlotSpan = 25;
constexpr double kIdentityYellowFrom = 58;
constexpr double kIdentityYellowSkip = 38;
constexpr double kIdentityNeutralHue = 210;

QColor identityHslToColor(double hue, double saturation, double lightness) {
  return HslColor{hue, saturation, lightness, 1}.toColor();
}

struct IdentityPaletteMemo {
  QStringList order;  // held, so its data cannot be reused by another list meanwhile
  bool dark = false;
  ColonyPalette map;
  // The identities of the same names, made with the map: cards ask on every frame.
  QHash<QString, ProjectIdentity> identities;
};

QColor identityNeutralColour(bool dark) {
  return dark ? identityHslToColor(kIdentityNeutralHue, 0.06, 0.55) : identityHslToColor(kIdentityNeutralHue, 0.08, 0.42);
}

// Only the hue is taken from the accent; saturation and lightness of the background are fixed per
// brightness, so named and neutral accents share this path.
ProjectIdentity identityOfAccent(const QColor& accent, bool dark) {
  const double hue = HslColor::fromColor(accent).hue;
  return {accent, dark ? identityHslToColor(hue, 0.18, 0.18) : identityHslToColor(hue, 0.11, 0.965)};
}

IdentityPaletteMemo& identityPaletteMemo() {
  static IdentityPaletteMemo m;
  return m;
}

}  // namespace

std::uint32_t stableHash(const QString& text) {
  std::uint32_t h = 0x811C9DC5u;
  // A whole 16-bit unit is mixed in per step, not its two bytes, and the product wraps modulo
  // 2^32. An empty text returns the start value 2166136261, which gives slot 1.
  for (const QChar unit : text) {
    h ^= unit.unicode();
    h *= 16777619u;
  }
  return h;
}

// The remainder is taken while the value is still unsigned, so the slot is 0 to 11 and never
// negative.
int identitySlotOf(const QString& text) { return static_cast<int>(stableHash(text) % kIdentitySlots); }

double identityHueOfSlot(int slot) {
  // Slot 1 gives 37.5 and stays; slot 2 gives 62.5 and moves to 100.5. The last slot, 11, ends at
  // 325.5, so no hue needs wrapping at 360.
  const double hue = (slot + 0.5) * kIdentitySlotSpan;
  return hue >= kIdentityYellowFrom ? hue + kIdentityYellowSkip : hue;
}

QHash<QString, IdentityHsl> identityPalette(const QStringList& order, bool dark) {
  QHash<QString, IdentityHsl> out;
  out.reserve(order.size());
  for (const QString& name : order) {
    // The hue depends on the name alone, not on its position, so a repeated name would give the
    // same value again. Two different names can share a slot and look alike.
    if (out.contains(name)) continue;
    out.insert(name, {identityHueOfSlot(identitySlotOf(name)), dark ? 0.42 : 0.55, dark ? 0.60 : 0.34});
  }
  return out;
}

namespace {

const IdentityPaletteMemo& identityMemoFor(const QStringList& order, bool dark) {
  IdentityPaletteMemo& m = identityPaletteMemo();
  // The list object decides first: the colour order keeps its object while nothing
  // changes, so a hit costs no walk over the names.
  if (m.map && m.dark == dark && (m.order.isSharedWith(order) || m.order == order)) return m;
  // A new map is built instead of refilling the old one, because colonyPalette hands the pointer
  // out and earlier holders keep their colours.
  auto map = std::make_shared<QHash<QString, QColor>>();
  QHash<QString, ProjectIdentity> identities;
  const QHash<QString, IdentityHsl> palette = identityPalette(order, dark);
  map->reserve(palette.size());
  identities.reserve(palette.size());
  for (auto it = palette.constBegin(); it != palette.constEnd(); ++it) {
    const QColor colour = identityHslToColor(it->hue, it->saturation, it->lightness);
    map->insert(it.key(), colour);
    identities.insert(it.key(), identityOfAccent(colour, dark));
  }
  // The copy shares its data with the caller's list, which lets the next call with that list hit
  // through isSharedWith.
  m.order = order;
  m.dark = dark;
  m.map = std::move(map);
  m.identities = std::move(identities);
  return m;
}

}  // namespace

ColonyPalette colonyPalette(const QStringList& order, bool dark) { return identityMemoFor(order, dark).map; }

QColor colonyHue(const QStringList& order, bool dark, const QString& name) {
  const ColonyPalette& palette = identityMemoFor(order, dark).map;
  // The name is looked up untrimmed here, unlike in projectIdentity.
  if (auto it = palette->constFind(name); it != palette->constEnd()) return *it;
  return identityNeutralColour(dark);
}

ProjectIdentity projectIdentity(const QStringList& order, const QString& name, bool dark) {
  QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) trimmed = unsortedProject();
  const IdentityPaletteMemo& m = identityMemoFor(order, dark);
  if (auto it = m.identities.constFind(trimmed); it != m.identities.constEnd()) return *it;
  static const ProjectIdentity neutralDark = identityOfAccent(identityNeutralColour(true), true);
  static const ProjectIdentity neutralLight = identityOfAccent(identityNeutralColour(false), false);
  return dark ? neutralDark : neutralLight;
}

}  // namespace wendrake
