#pragma once
// The Files tab: "Drop file" picks local files and files them through the file-under
// screen; below, the batches filed so far, each opening its folder on the machine
// it landed on in the file browser. The title bar's settings action opens the
// file-drop settings page.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/file_drop.h"
#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

inline constexpr const char* kFileDropHomeScreenName = "fileDropHomeScreen";
inline constexpr const char* kFileDropHistoryScreenName = "fileDropHistoryScreen";

// The history list alone; the home shows it under its button.
class FileDropHistoryScreen : public ScopedView<> {
 public:
  explicit FileDropHistoryScreen(QWidget* parent = nullptr);
  ~FileDropHistoryScreen() override;

  // Opens the batch's folder: the session goes to its machine first.
  void openDropFolder(const FileDropBatch& batch);

 protected:
  void render(Consumer& c) override;

 private:
  QCoro::Task<void> _openDropFolder(FileDropBatch batch);
  QWidget* body_ = nullptr;
};

class FileDropHomeScreen : public RebuildingSettingsPage {
 public:
  explicit FileDropHomeScreen(QWidget* parent = nullptr);
  ~FileDropHomeScreen() override;

  void pickFileDrop();
  FileDropHistoryScreen* history() const;

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
  QWidget* titleAction(Consumer& c) override;
  bool showsBack() const override { return false; }

 private:
  QCoro::Task<void> _pickFileDrop();
};

}  // namespace wendrake
