#pragma once
// The project names in the order they were first seen. It only grows, so a project
// keeps its place after it vanished and came back.

#include <QSet>
#include <QStringList>

namespace wendrake {

class ColonyAxis {
 public:
  // Appends the names not remembered yet, in their order; returns the remembered
  // names that occur among `names`, in remembered order.
  QStringList reconcile(const QStringList& names);
  // "Unsorted" moves to (or joins at) the end.
  void pin();
  const QStringList& remembered() const { return names_; }

 private:
  QStringList names_;
  QSet<QString> known_;
};

}  // namespace wendrake
