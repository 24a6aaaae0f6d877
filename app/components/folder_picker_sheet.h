#pragma once
// A bottom sheet in which the user walks the folders of one machine and picks one:
// a ".." row to the parent, the subfolders (never files) sorted by lower-cased
// name, a home button, and "Use this folder" for the absolute folder shown.

#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/services/daemon/daemon_records.h"
#include "runtime/async/alive.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace wendrake {

class DaemonFileService;
class ProviderContainer;

inline constexpr double kFolderPickerMaxHeight = 0.7;

// "/..." or "\..." or a drive ("C:..."); "~" and relative names are not.
bool folderPickerIsAbsolute(const QString& path);
// The folder one level up; none for "", "/" and drive roots (C:, C:\).
std::optional<QString> folderPickerParent(const QString& path);

class FolderPickerSheet : public QWidget {
  Q_OBJECT
 public:
  FolderPickerSheet(ProviderContainer& container, std::shared_ptr<DaemonFileService> files, QString startFolder,
                    QWidget* parent = nullptr);

  const QString& currentPath() const { return _currentPath; }
  const QString& home() const { return _home; }
  const std::vector<DaemonFileEntry>& entries() const { return _entries; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  bool canUse() const { return folderPickerIsAbsolute(_currentPath); }
  // Closes the sheet with the folder (the "Use this folder" action).
  void useThisFolder();

  QCoro::Task<void> _load(QString path);

 private:
  void render();

  ProviderContainer& container_;
  std::shared_ptr<DaemonFileService> files_;
  QString _currentPath;
  QString _home;
  std::vector<DaemonFileEntry> _entries;
  bool _loading = true;
  std::optional<QString> _error;
  QLabel* header_;
  QToolButton* homeButton_;
  QWidget* body_ = nullptr;
  QVBoxLayout* bodyHolder_;
  QPushButton* use_;
  AliveFlag alive_;
};

// Opens the sheet over the window of `context`; the chosen folder, or none when the
// user cancels or dismisses it.
QCoro::Task<std::optional<QString>> showFolderPickerSheet(QWidget* context, ProviderContainer& container,
                                                          std::shared_ptr<DaemonFileService> files, QString startFolder);

}  // namespace wendrake
