#include "app/services/uploads/upload_sheet.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "runtime/ui/overlay_host.h"

namespace wendrake {

Json UploadSheetSeedFile::toJson() const {
  return Json{{"name", name.toStdString()}, {"size", size}, {"path", path.toStdString()}};
}

Json UploadSheetCompletedFile::toJson() const {
  return Json{{"name", name.toStdString()},
              {"size", size},
              {"localPath", localPath.toStdString()},
              {"remotePath", remotePath.toStdString()}};
}

namespace {

// Reports that it gave up when it goes, however it is closed.
class UnavailableUploadSheet final : public QWidget {
 public:
  explicit UnavailableUploadSheet(UploadSheetArgs args) : args_(std::move(args)) {
    setObjectName(QStringLiteral("upload-sheet"));
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Uploading files is not available on this system yet."), this);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("upload-sheet-close"));
    column->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, this, [this] { OverlayHost::close(this); });
  }
  ~UnavailableUploadSheet() override {
    if (args_.restoreDraft) args_.restoreDraft(QStringLiteral("No files selected"));
    if (args_.settled) args_.settled();
  }

 private:
  UploadSheetArgs args_;
};

}  // namespace

QWidget* makeUnavailableUploadSheet(UploadSheetArgs args) { return new UnavailableUploadSheet(std::move(args)); }

}  // namespace wendrake
