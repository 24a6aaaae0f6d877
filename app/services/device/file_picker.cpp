#include "app/services/device/file_picker.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "app/services/files/byte_source.h"
#include "runtime/async/completer.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {

PickedFile pickedLocalFile(const QString& path) {
  const QFileInfo info(path);
  PickedFile f;
  f.name = info.fileName();
  f.size = info.size();
  f.path = info.absoluteFilePath();
  const QString at = f.path;
  f.openRead = [at]() -> std::shared_ptr<ByteSource> {
    if (!QFileInfo(at).isReadable()) return nullptr;
    return ByteSource::fromLocalFile(at, 0);
  };
  return f;
}

namespace {

class DesktopFilePicker final : public FilePicker {
 public:
  QCoro::Task<std::optional<std::vector<PickedFile>>> pickFiles(QWidget* parent) override {
    auto done = std::make_shared<Completer<QStringList>>();
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                                   QStringLiteral("Choose files to upload"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setDirectory(AppFolders::documents());
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
      if (!done->isCompleted()) done->complete(files);
    });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [done](int) {
      if (!done->isCompleted()) done->complete(QStringList());
    });
    QObject::connect(dialog, &QObject::destroyed, [done] {
      if (!done->isCompleted()) done->complete(QStringList());
    });
    dialog->open();
    const QStringList chosen = co_await done->future();
    if (chosen.isEmpty()) co_return std::nullopt;
    std::vector<PickedFile> out;
    for (const QString& path : chosen) out.push_back(pickedLocalFile(path));
    co_return out;
  }
};

}  // namespace

std::shared_ptr<FilePicker> makeDesktopFilePicker() { return std::make_shared<DesktopFilePicker>(); }

Provider<std::shared_ptr<FilePicker>> filePickerProvider("filePicker", [](Ref&) { return makeDesktopFilePicker(); },
                                                         Lifetime::keepAlive);

}  // namespace wendrake
