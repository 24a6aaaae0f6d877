#include "app/providers/project_colour_axis_provider.h"

namespace wendrake {
namespace {

constexpr double kGoldenAngle = 137.508;

// FNV-1a over the UTF-16 units.
quint32 nameHash(const QString& text) {
  quint32 h = 2166136261u;
  for (const QChar unit : text) {
    h ^= unit.unicode();
    h *= 16777619u;
  }
  return h;
}

}  // namespace

ProjectIdentity projectIdentity(const QStringList& axis, const QString& projectName, bool dark) {
  // A remembered position spreads neighbours around the wheel; an unknown name
  // hashes to a hue of its own.
  const qsizetype position = axis.indexOf(projectName);
  const double hue = position >= 0 ? std::fmod(position * kGoldenAngle + 190.0, 360.0)
                                   : static_cast<double>(nameHash(projectName) % 360u);
  ProjectIdentity out;
  out.accent = QColor::fromHslF(hue / 360.0, dark ? 0.62 : 0.58, dark ? 0.62 : 0.40);
  out.tint = out.accent;
  out.tint.setAlphaF(dark ? 0.10 : 0.07);
  return out;
}

Provider<QStringList> projectColourAxisProvider("projectColourAxis", [](Ref&) { return QStringList{}; },
                                                Lifetime::keepAlive);

}  // namespace wendrake
