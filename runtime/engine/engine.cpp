/*
 * Loads the App library, calls its entry and manages the one widget shown in the root view. run()
 * does this once and keeps the outcome, failure included, so a later call does not try again. A
 * failed load, a missing entry, an exception and a non-zero return all become an error text, which
 * is logged and mounted as a label.
 */
#include "runtime/engine/engine.h"

#include <exception>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLibrary>
#include <QVBoxLayout>
#include <QWidget>

#include "runtime/async/microtask.h"
#include "runtime/channels/messenger.h"
#include "runtime/channels/plugin_registry.h"
#include "runtime/core/log.h"
#include "runtime/engine/app_entry.h"
#include "runtime/ui/edge_to_edge.h"

namespace wendrake {

Engine::Engine(QWidget* rootView)
    : messenger_(std::make_unique<Messenger>()),
      registry_(std::make_unique<PluginRegistry>(*messenger_)),
      rootView_(rootView),
      appLibrary_(defaultAppLibrary()) {}

// Defined here because the unique_ptr members need the complete Messenger and PluginRegistry types
// to delete them.
Engine::~Engine() = default;

QWidget* Engine::rootView() const { return rootView_; }

QWidget* Engine::mounted() const { return mounted_; }

QString Engine::defaultAppLibrary() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/App");
}

void Engine::mount(QWidget* content) {
  if (!rootView_) {
    // mount() takes ownership of `content` in any case, so with the root view gone it has to be
    // deleted here.
    delete content;
    return;
  }
  QLayout* layout = rootView_->layout();
  if (!layout) {
    layout = edgeColumn(rootView_, 0);
  }
  // Mounting the widget that is already shown must not delete it. mounted_ is a QPointer and reads
  // null if the widget was deleted elsewhere, so it is not deleted twice. A null `content` just
  // empties the view.
  if (mounted_ && mounted_ != content) delete mounted_.data();
  mounted_ = content;
  if (content) layout->addWidget(content);
}

Result<void, QString> Engine::run() {
  if (!outcome_) {
    outcome_ = loadAndStart();
    if (!outcome_->ok()) showError(outcome_->error());
  }
  return *outcome_;
}

Result<void, QString> Engine::loadAndStart() {
  // The library stays loaded for the life of the process: App's widgets and
  // handlers live on after this call.
  QLibrary library(appLibrary_);
  // QLibrary's destructor does not unload, so the code stays in place when this local object goes.
  if (!library.load()) return fail(QStringLiteral("cannot load App: ") + library.errorString());
  auto entry = reinterpret_cast<AppEntry>(library.resolve(kAppEntrySymbol));
  if (!entry) {
    return fail(QStringLiteral("App has no entry %1: %2")
                    .arg(QString::fromLatin1(kAppEntrySymbol), library.errorString()));
  }
  int code = 0;
  // An exception from App ends here and becomes a failed outcome, so it does not pass through
  // run() to the caller.
  try {
    code = entry(this);
  } catch (...) {
    return fail(QStringLiteral("App's entry threw: ") +
                QString::fromUtf8(describeException(std::current_exception())));
  }
  if (code != 0) return fail(QStringLiteral("App's entry returned %1").arg(code));
  running_ = true;
  consoleLog(u"engine", QStringLiteral("App started from %1").arg(library.fileName()));
  return {};
}

void Engine::showError(const QString& reason) {
  consoleLog(u"engine", reason, LogLevel::error);
  auto* text = new QLabel(QStringLiteral("Wendrake could not start.\n") + reason);
  text->setObjectName(QStringLiteral("engineError"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Also deletes whatever App had mounted before its entry failed.
  mount(text);
}

}  // namespace wendrake
