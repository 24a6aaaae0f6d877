#pragma once
// A plugin's small web page: the plugin's fragment wrapped in a document of our own
// (a fixed content policy, an empty page data object, the theme as style
// variables), shown in a web frame under a title bar and above the footer actions.

#include <optional>
#include <vector>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/components/project_plugins/plugin_action_invoker.h"
#include "app/services/project_plugins/plugin_action.h"

namespace wendrake {

struct ThemeData;

// The whole document for the fragment, byte for byte the same for the same theme.
QString wrapPluginWebDocument(const QString& html, const ThemeData& theme);
// "#rrggbb", alpha dropped.
QString pluginCssColor(const QColor& color);

class PluginWebPage : public QWidget {
  Q_OBJECT
 public:
  PluginWebPage(QString title, QString html, std::vector<PluginAction> footerActions, PluginFooterHandler footerHandler,
                const ThemeData& theme, QWidget* parent = nullptr);
  QWidget* frame() const { return frame_; }

 private:
  QWidget* frame_ = nullptr;
};

// A modal sheet nine tenths of the window tall that cannot be dragged closed;
// completes when it closes.
QCoro::Task<void> showPluginWebPage(QWidget* context, std::vector<PluginAction> footerActions, QString html,
                                    PluginFooterHandler footerHandler, QString title);

}  // namespace wendrake
