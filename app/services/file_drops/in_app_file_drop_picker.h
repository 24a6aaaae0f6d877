#pragma once
// Files picked inside the app for filing: the platform chooser (counted as an
// external activity while it is open), each pick copied into a fresh outbox folder
// "file-drop-outbox/<microseconds>/" under a free name, and one payload of them.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/shared_drop_payload.h"

class QWidget;

namespace wendrake {

class FilePicker;

inline constexpr const char* kInAppPickerPackage = "wendrake.in_app_picker";

class InAppFileDropPicker {
 public:
  // `outboxRoot` holds one folder per pick; the application-support folder's
  // "file-drop-outbox" when empty.
  explicit InAppFileDropPicker(std::shared_ptr<FilePicker> picker, QString outboxRoot = {});

  const QString& outboxRoot() const { return outboxRoot_; }

  // None when the user picked nothing or no copy succeeded (a file that cannot be
  // copied is skipped). The chooser's own failure or an outbox folder that cannot
  // be made is the error.
  QCoro::Task<Result<std::optional<SharedDropPayload>, QString>> pickFiles(QWidget* parent = nullptr);

 private:
  std::shared_ptr<FilePicker> picker_;
  QString outboxRoot_;
};


}  // namespace wendrake
