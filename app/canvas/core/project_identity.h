#pragma once
// One stable colour per project: a 32-bit FNV-1a hash of the name's UTF-16 units
// picks one of 12 hues (the yellow band 58..96 degrees is skipped), the same on
// every device and run. Only names in the project colour order get a hue; any other
// name gets a neutral grey-blue.

#include <cstdint>
#include <memory>

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

namespace wendrake {

struct IdentityHsl {
  double hue = 0;  // degrees
  double saturation = 0;
  double lightness = 0;
  bool operator==(const IdentityHsl&) const = default;
};

struct ProjectIdentity {
  QColor accent;      // opaque
  QColor background;  // opaque, strongly tinted with the accent's hue
  bool operator==(const ProjectIdentity&) const = default;
};

std::uint32_t stableHash(const QString& text);
int identitySlotOf(const QString& text);
// (slot + 0.5) x 25, plus 38 from 58 on.
double identityHueOfSlot(int slot);
QHash<QString, IdentityHsl> identityPalette(const QStringList& order, bool dark);

using ColonyPalette = std::shared_ptr<const QHash<QString, QColor>>;
// Remembered for one (order, brightness) at a time: the same list object, or an
// equal list, with the same brightness returns the same map object.
ColonyPalette colonyPalette(const QStringList& order, bool dark);
// The name's palette colour, else the neutral HSL(210, 0.06, 0.55) / (210, 0.08, 0.42).
QColor colonyHue(const QStringList& order, bool dark, const QString& name);
// The trimmed name ("Unsorted" when blank) in the order's colours.
ProjectIdentity projectIdentity(const QStringList& order, const QString& name, bool dark);

}  // namespace wendrake
