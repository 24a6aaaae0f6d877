#pragma once
// The upload sheet's view: the folder browser ("Upload to"), the wait for the file
// picker and the uploading view of a batch, drawn from an `UploadRun`'s state. It
// holds the run weakly; the application's upload owner keeps it, so closing the
// sheet never ends a batch (a running one detaches). Taps go to the run.

#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class QLineEdit;

namespace wendrake {

class ProviderContainer;
class UploadRun;

class UploadSheet : public QWidget {
 public:
  // `container` looks up the visible texts; may be null (English).
  UploadSheet(std::shared_ptr<UploadRun> run, ProviderContainer* container, QWidget* parent = nullptr);
  ~UploadSheet() override;

  // Rebuilds the view from the run's state now (also on every change the run reports).
  void render();
  std::shared_ptr<UploadRun> run() const { return run_.lock(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString text(const char* key, const char* fallback) const;
  void renderBrowse(UploadRun& run);
  void renderPicking();
  void renderUploading(UploadRun& run);
  QWidget* header(int glyph, const QString& title, QWidget* action);
  void leave();

  std::weak_ptr<UploadRun> run_;
  ProviderContainer* container_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPointer<QWidget> body_;
  QPointer<QLineEdit> folderField_;
  bool creatingFolder_ = false;
  QString folderDraft_;
  bool dark_ = true;
  bool left_ = false;
  bool renderQueued_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
