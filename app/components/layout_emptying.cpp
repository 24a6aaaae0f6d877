/*
 * Loops on takeAt(0) until it returns null, disposing of each widget as asked and recursing into
 * nested layouts before they are freed.
 */
#include "app/components/layout_emptying.h"

#include <QLayout>
#include <QWidget>

namespace wendrake {

void emptyLayout(QLayout* layout, LeavingWidgets how) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      switch (how) {
        case LeavingWidgets::deletedNow:
          delete w;
          break;
        case LeavingWidgets::detachedThenDeleted:
          w->hide();
          w->setParent(nullptr);
          w->deleteLater();
          break;
        case LeavingWidgets::hiddenThenDeleted:
          w->hide();
          w->deleteLater();
          break;
        case LeavingWidgets::deletedLater:
          w->deleteLater();
          break;
      }
    }
    // Deleting a nested layout would leave its widgets on the parent, unmanaged.
    if (QLayout* nested = item->layout()) emptyLayout(nested, how);
    // takeAt hands over ownership, so the item is freed here; for a nested layout the item is the
    // layout itself.
    delete item;
  }
}

}  // namespace wendrake
