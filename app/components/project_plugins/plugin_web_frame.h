#pragma once
// The one place a plugin page meets a web view. The browser engine runs the page's
// scripts inside a locked-down, off-the-record profile; where it is not built in, or
// its sandbox cannot run (as root), a script-free text view shows the page with
// inert links and says why.

#include <functional>

#include <QColor>
#include <QVariant>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace wendrake {

// What a navigation request is.
enum class PluginNavigationKind { initialLoad, link, formSubmission, scripted, other };

// Keeps a page on its own document: the first load of the document once, and
// "about:" addresses; everything else is refused.
class PluginNavigationPolicy {
 public:
  bool allow(const QUrl& url, PluginNavigationKind kind);
  bool initialLoadDone() const { return initialDone_; }

 private:
  bool initialDone_ = false;
};

inline constexpr const char* kPluginPageSandboxMessage =
    "Plugin pages need the browser sandbox, which is not available when running as root";

class PluginWebFrame : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Whether the page's scripts run in this frame.
  virtual bool runsScripts() const = 0;
  // The document the frame was given, unchanged.
  virtual const QString& document() const = 0;
  // Navigations refused so far (tests and diagnostics).
  virtual int refusedNavigations() const = 0;
  // Whether the document has finished loading.
  virtual bool loaded() const = 0;
  // Runs `script` in the page where scripts run; `done` gets its result. Elsewhere
  // nothing runs and `done` is never called.
  virtual void runScript(const QString& script, std::function<void(QVariant)> done) = 0;
};

// Whether the browser engine was built in.
bool pluginWebEngineAvailable();
// Whether this process may start it: built in, and not running as root.
bool pluginWebEngineUsable();

// The frame for a document; the engine when usable, else the text view.
PluginWebFrame* buildPluginWebFrame(const QColor& background, const QString& document, QWidget* parent = nullptr);
// The script-free frame; `notice` is shown above the page when not empty.
PluginWebFrame* buildPluginTextFrame(const QColor& background, const QString& document, const QString& notice,
                                     QWidget* parent = nullptr);
// The engine's frame, or null where it is not built in.
PluginWebFrame* buildPluginEngineFrame(const QColor& background, const QString& document, QWidget* parent = nullptr);

}  // namespace wendrake
