#pragma once
// The file-drop settings held by the hub: whether drops are on, the default
// machine, the default base folder and the sets. Every change goes through the
// file-drop notifier, which sends it and reloads; the page shows what it holds.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/connection.h"
#include "app/models/file_drop.h"
#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

class ProviderContainer;
struct FileDropDefaultsUpdate;

inline constexpr const char* kFileDropSettingsScreenName = "fileDropSettingsScreen";

// What the set dialog answers on Save.
struct FileDropSetEditResult {
  QString name;
  QString folderSlug;
  bool acceptsFiles = true;
  bool acceptsText = true;
  std::optional<QString> defaultMachineId;  // none: inherit the default
  bool clearDefaultMachineId = false;       // exactly when no machine is chosen
  std::optional<QString> basePathOverride;  // none when blank
  bool askDestinationEveryTime = false;
};

class FileDropSettingsScreen : public RebuildingSettingsPage {
 public:
  explicit FileDropSettingsScreen(QWidget* parent = nullptr);
  ~FileDropSettingsScreen() override;

  // The routines behind the rows, for the page's own buttons and for tests.
  QCoro::Task<void> pickMachine();
  // Sends a change of the defaults; says so on the page when the hub refuses it.
  QCoro::Task<void> saveDefaults(FileDropDefaultsUpdate update);
  QCoro::Task<void> editBaseFolder();
  QCoro::Task<void> editSet(std::optional<FileDropSet> existing);
  QCoro::Task<void> removeSet(FileDropSet set);

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;
};

// The set dialog's content; Save with a blank name does nothing.
class FileDropSetEditDialog;
// Opens the set dialog over `anchor`, its texts from `container`'s lookup; none when
// closed without Save.
QCoro::Task<std::optional<FileDropSetEditResult>> showFileDropSetDialog(QWidget* anchor, ProviderContainer& container,
                                                                         QList<Connection> machines,
                                                                         std::optional<FileDropSet> existing);

}  // namespace wendrake
