#pragma once
// The engine that runs App: it owns the messenger of the method channels and
// the plugin registry, and knows the root view in which App shows its UI. run()
// loads the App library from the program's folder and calls its entry; a
// failure shows a plain error text in the root view and is logged, never fatal.

#include <memory>
#include <optional>

#include <QPointer>
#include <QString>

#include "runtime/core/result.h"

class QWidget;

namespace wendrake {

class Messenger;
class PluginRegistry;

class Engine {
 public:
  // `rootView` must outlive the engine.
  explicit Engine(QWidget* rootView);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Messenger& messenger() { return *messenger_; }
  PluginRegistry& registry() { return *registry_; }
  QWidget* rootView() const;

  // Puts `content` into the root view, filling it, in place of what was there
  // (which is deleted). The root view takes ownership.
  void mount(QWidget* content);
  QWidget* mounted() const;

  // "App" beside the program unless set; the platform's library prefix and
  // suffix are added as needed.
  static QString defaultAppLibrary();
  void setAppLibrary(QString path) { appLibrary_ = std::move(path); }
  const QString& appLibrary() const { return appLibrary_; }

  // Loads App and runs its entry once; later calls return the first outcome.
  Result<void, QString> run();
  bool isRunning() const { return running_; }

 private:
  Result<void, QString> loadAndStart();
  void showError(const QString& reason);

  // The messenger comes first: the registry's registrars point at it.
  std::unique_ptr<Messenger> messenger_;
  std::unique_ptr<PluginRegistry> registry_;
  QPointer<QWidget> rootView_;
  QPointer<QWidget> mounted_;
  QString appLibrary_;
  std::optional<Result<void, QString>> outcome_;
  bool running_ = false;
};

}  // namespace wendrake
