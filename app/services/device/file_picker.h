#pragma once
// The platform's file chooser: several local files of any type, each with its name,
// size, path and a stream of its bytes opened on demand, so nothing is loaded into
// memory. None when the user closed the chooser without choosing. On the desktop it
// is Qt's own file dialog; tests put a scripted picker in its place.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/providers/provider.h"

class QWidget;

namespace wendrake {

class ByteSource;

struct PickedFile {
  QString name;
  qint64 size = 0;
  QString path;  // may be empty when the platform gives only a stream
  // Opens the file's bytes from the start; null when it cannot be read.
  std::function<std::shared_ptr<ByteSource>()> openRead;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // `parent` places the chooser over the window asking; it may be null.
  virtual QCoro::Task<std::optional<std::vector<PickedFile>>> pickFiles(QWidget* parent) = 0;
};

// A picked local file read from its path.
PickedFile pickedLocalFile(const QString& path);

// The desktop chooser (a non-native QFileDialog, so it behaves the same on every
// desktop and under a virtual display).
std::shared_ptr<FilePicker> makeDesktopFilePicker();

extern Provider<std::shared_ptr<FilePicker>> filePickerProvider;  // keepAlive

}  // namespace wendrake
