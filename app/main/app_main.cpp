// App's entry: the engine calls it once, after the host has registered its plugins.
#include <QWidget>

#include "runtime/engine/app_entry.h"
#include "runtime/engine/engine.h"

extern "C" Q_DECL_EXPORT int wendrake_app_entry(wendrake::Engine* engine) {
  if (!engine || !engine->rootView()) return 1;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("mainPage"));
  engine->mount(page);
  return 0;
}
