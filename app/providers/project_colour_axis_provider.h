#pragma once
// Stable colours per project name. The canvas remembers the order in which project
// names were first placed; until it provides that order the axis is empty and a
// project's hue comes from its name alone.

#include <QColor>
#include <QString>
#include <QStringList>

#include "runtime/providers/provider.h"

namespace wendrake {

struct ProjectIdentity {
  QColor accent;
  QColor tint;  // a faint background in the accent
  bool operator==(const ProjectIdentity&) const = default;
};

// The same name gives the same colours for the same axis and theme.
ProjectIdentity projectIdentity(const QStringList& axis, const QString& projectName, bool dark);

extern Provider<QStringList> projectColourAxisProvider;  // keepAlive

}  // namespace wendrake
