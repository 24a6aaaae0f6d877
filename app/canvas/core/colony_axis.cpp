/*
 * Remembers names in a list for their order and in a set for quick lookup; both change together,
 * so a name enters the list once.
 */
#include "app/canvas/core/colony_axis.h"

#include "app/canvas/core/canvas_item.h"

namespace wendrake {

QStringList ColonyAxis::reconcile(const QStringList& names) {
  QSet<QString> given;
  given.reserve(names.size());
  for (const QString& name : names) {
    given.insert(name);
    if (!known_.contains(name)) {
      known_.insert(name);
      names_.append(name);
    }
  }
  // Walking the remembered list, not the argument, sets the order; the set drops duplicates.
  QStringList out;
  out.reserve(given.size());
  for (const QString& name : names_) {
    if (given.contains(name)) out.append(name);
  }
  return out;
}

void ColonyAxis::pin() {
  const QString unsorted = unsortedProject();
  if (!names_.isEmpty() && names_.back() == unsorted) return;
  // Removes nothing when the name is absent, so moving and joining share these steps.
  names_.removeOne(unsorted);
  names_.append(unsorted);
  known_.insert(unsorted);
}

}  // namespace wendrake
