#include "app/components/project_plugins/plugin_web_frame.h"

// Built without the browser engine: plugin pages use the text view.
namespace wendrake {

bool pluginWebEngineAvailable() { return false; }

PluginWebFrame* buildPluginEngineFrame(const QColor&, const QString&, QWidget*) { return nullptr; }

}  // namespace wendrake
