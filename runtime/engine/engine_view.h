#pragma once
// The view that hosts App: it owns the engine, and is the engine's root view.
// App's UI goes before the engine when the view is destroyed, so App's widgets
// never outlive the messenger they talk to.

#include <memory>

#include <QWidget>

namespace wendrake {

class Engine;

class EngineView : public QWidget {
 public:
  explicit EngineView(QWidget* parent = nullptr);
  ~EngineView() override;

  Engine& engine() { return *engine_; }

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace wendrake
