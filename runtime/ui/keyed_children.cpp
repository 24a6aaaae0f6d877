/*
 * Brings a set of widgets in line with a key list: drops repeated keys, retires vanished widgets,
 * then walks the keys to create, place and update. Either layout_ or parent_ is set, which decides
 * whether order means layout position or stacking.
 */
#include "runtime/ui/keyed_children.h"

#include <QBoxLayout>
#include <QSet>
#include <QWidget>

namespace wendrake {

KeyedChildren::KeyedChildren(QBoxLayout* layout) : layout_(layout) {}

KeyedChildren::KeyedChildren(QWidget* parent) : parent_(parent) {}

KeyedChildren::~KeyedChildren() = default;

void KeyedChildren::rebuild(const QStringList& keys, const Create& create, const Update& update) {
  QStringList next;
  QSet<QString> seen;
  for (const QString& key : keys) {
    if (seen.contains(key)) continue;
    seen.insert(key);
    next.push_back(key);
  }
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    // A null pointer means the widget was destroyed elsewhere; dropping its entry lets create run
    // again for that key.
    if (!seen.contains(it.key()) || it.value().isNull()) {
      if (QWidget* w = it.value().data()) {
        if (layout_) layout_->removeWidget(w);
        w->hide();
        // Deletion waits for the event loop, so a rebuild started from this widget's own handler
        // does not destroy it mid-call.
        w->deleteLater();
      }
      it = widgets_.erase(it);
    } else {
      ++it;
    }
  }
  int index = 0;
  // Hand-placed children are restacked only when the order changed.
  const bool restack = parent_ && next != order_;
  for (const QString& key : next) {
    QWidget* w = widgets_.value(key).data();
    if (!w) {
      w = create(key);
      // The index does not advance, so later widgets close the gap, and the key stays out of
      // order_.
      if (!w) continue;
      widgets_.insert(key, w);
      if (parent_ && w->parentWidget() != parent_) w->setParent(parent_);
    }
    // Re-inserting at the right index moves a kept widget without recreating it.
    if (layout_ && layout_->indexOf(w) != index) {
      // Going from a, b, c to c, a, b moves only c; a and b then already sit at 1 and 2.
      layout_->removeWidget(w);
      layout_->insertWidget(index, w);
    }
    if (restack) w->raise();
    if (!w->parentWidget() || !w->isVisibleTo(w->parentWidget())) w->show();
    if (update) update(w, key);
    ++index;
  }
  order_.clear();
  for (const QString& key : next) {
    if (widgets_.contains(key)) order_.push_back(key);
  }
}

QWidget* KeyedChildren::widgetFor(const QString& key) const { return widgets_.value(key).data(); }

}  // namespace wendrake
