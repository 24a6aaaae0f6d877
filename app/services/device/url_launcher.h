#pragma once
// Opening a URL with the system: the default asks the desktop's handler; tests
// override the provider with a recording launcher. Callers decide which URLs may be
// launched at all (see launchableUrl); the launcher opens what it is given.

#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

#include "runtime/providers/provider.h"

namespace wendrake {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // False when the system could not open it.
  virtual bool launch(const QUrl& url) = 0;
};

// The URL of `text` when it parses leniently and its scheme is http, https or
// mailto; none otherwise (file:, javascript:, custom handlers are never launched
// from pane output).
std::optional<QUrl> launchableUrl(const QString& text);
// The URL of `text` parsed leniently, none when it does not parse or names no scheme.
std::optional<QUrl> parseUrlLeniently(const QString& text);

extern Provider<std::shared_ptr<UrlLauncher>> urlLauncherProvider;  // keepAlive

}  // namespace wendrake
