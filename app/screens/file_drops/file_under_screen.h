#pragma once
// "File under": files a share into a set's folder on one of the user's machines.
// The user picks a set (which brings its machine and base folder), may change both
// in the destination panel, and drops; progress shows under the button, a failure
// in the error colour, and a successful drop closes the screen with a snack bar.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/file_drop.h"
#include "app/models/shared_drop_payload.h"
#include "app/screens/settings/settings_page_kit.h"
#include "app/services/file_drops/file_drop_execution_service.h"

namespace wendrake {

inline constexpr const char* kFileUnderScreenName = "fileUnderScreen";

class FileUnderScreen : public RebuildingSettingsPage {
 public:
  explicit FileUnderScreen(SharedDropPayload payload, QWidget* parent = nullptr);
  ~FileUnderScreen() override;

  const std::optional<FileDropSet>& selectedSet() const { return set_; }
  const std::optional<QString>& selectedMachineId() const { return machineId_; }
  const QString& folderText() const { return folder_; }
  bool destinationSwitch() const { return destinationSwitch_; }
  bool panelExpanded() const;
  bool dropping() const { return dropping_; }
  const std::optional<FileDropExecutionProgress>& progress() const { return progress_; }
  const std::optional<QString>& message() const { return message_; }

  void selectSet(const FileDropSet& set);
  void setMachine(const QString& machineId);
  void setFolderText(const QString& text) { folder_ = text; }
  void setDestinationSwitch(bool on);
  void drop();

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;

 private:
  QCoro::Task<void> _drop();

  SharedDropPayload payload_;
  QString folder_;
  std::optional<QString> machineId_;
  std::optional<FileDropSet> set_;
  std::optional<FileDropExecutionProgress> progress_;
  bool destinationSwitch_ = false;
  bool dropping_ = false;
  std::optional<QString> message_;
};

}  // namespace wendrake
