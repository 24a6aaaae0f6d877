#include "app/services/diagnostics/pointer_activity.h"

#include <QApplication>
#include <QMouseEvent>

#include "runtime/clock/clock.h"

namespace wendrake {

PointerActivity& PointerActivity::instance() {
  static PointerActivity* activity = new PointerActivity;  // lives for the process
  return *activity;
}

qint64 PointerActivity::nowMs() { return Clock::current().wallMicros() / 1000; }

void PointerActivity::note(const QString& kind) {
  lastAt_ = nowMs();
  lastKind_ = kind;
}

std::optional<qint64> PointerActivity::msSincePointer() const {
  if (!lastAt_) return std::nullopt;
  return nowMs() - *lastAt_;
}

Json PointerActivity::stamp() const {
  Json out = Json::object();
  if (const auto since = msSincePointer()) out["ms_since_pointer"] = *since;
  if (lastKind_) out["last_pointer_kind"] = lastKind_->toStdString();
  return out;
}

void PointerActivity::resetForTesting() {
  lastAt_.reset();
  lastKind_.reset();
}

PointerActivityWitness::PointerActivityWitness(QWidget* root) : QObject(root), root_(root) {
  // On the application, so events reach it before any widget inside can accept them.
  qApp->installEventFilter(this);
}

PointerActivityWitness::~PointerActivityWitness() {
  if (qApp) qApp->removeEventFilter(this);
}

bool PointerActivityWitness::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const char* kind = nullptr;
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
      kind = "down";
      break;
    case QEvent::MouseMove:
      if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) kind = "move";
      break;
    case QEvent::TouchUpdate:
      kind = "move";
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
      kind = "up";
      break;
    case QEvent::TouchCancel:
      kind = "cancel";
      break;
    default:
      break;
  }
  if (!kind || !root_ || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // An event that a child ignores travels on to its parents and is noted again,
  // which changes nothing: the kind and the time stay the same.
  if (widget != root_ && !root_->isAncestorOf(widget)) return false;
  PointerActivity::instance().note(QString::fromLatin1(kind));
  return false;
}

}  // namespace wendrake
