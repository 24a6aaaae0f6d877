#pragma once
// When the user last pressed, moved, released or cancelled a pointer in the
// application, so diagnostics can tell whether something followed a gesture.
// PointerActivityWitness feeds it from every pointer event inside one window and
// never keeps an event from the widgets it was meant for.

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "runtime/json/json.h"

namespace wendrake {

class PointerActivity {
 public:
  static PointerActivity& instance();

  // "down", "move", "up" or "cancel".
  void note(const QString& kind);
  std::optional<qint64> msSincePointer() const;
  std::optional<QString> lastKind() const { return lastKind_; }
  // {"ms_since_pointer", "last_pointer_kind"}, each only when known.
  Json stamp() const;

  // Tests only.
  void resetForTesting();

 private:
  PointerActivity() = default;
  static qint64 nowMs();

  std::optional<qint64> lastAt_;
  std::optional<QString> lastKind_;
};

class PointerActivityWitness : public QObject {
 public:
  // Watches every pointer event delivered inside `root` (itself included).
  explicit PointerActivityWitness(QWidget* root);
  ~PointerActivityWitness() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> root_;
};

}  // namespace wendrake
