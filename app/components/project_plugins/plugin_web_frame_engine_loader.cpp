// The browser engine's frame comes from a library of its own, loaded the first time a
// plugin page is shown; a build without the engine has no such library and shows the
// text view.
#include "app/components/project_plugins/plugin_web_frame.h"

#include "runtime/platform/lazy_library.h"

namespace wendrake {
namespace {

LazyLibrary& engineLibrary() {
  static LazyLibrary library(QStringLiteral("wendrake_web_engine"));
  return library;
}

}  // namespace

bool pluginWebEngineAvailable() { return engineLibrary().present(); }

PluginWebFrame* buildPluginEngineFrame(const QColor& background, const QString& document, QWidget* parent) {
  using Build = PluginWebFrame* (*)(const QColor&, const QString&, QWidget*);
  const auto build = reinterpret_cast<Build>(engineLibrary().resolve("wendrake_build_plugin_engine_frame"));
  return build ? build(background, document, parent) : nullptr;
}

}  // namespace wendrake
