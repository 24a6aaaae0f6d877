#pragma once
// What a drop tells the hub: the batch it opens, each item's outcome, and the title
// the hub suggests for a text filed as a note.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/file_drop.h"
#include "runtime/json/json.h"

namespace wendrake {

struct FileDropBatchRequest {
  QString setId;
  QString selectedMachineId;
  QString selectedBasePath;
  QString selectedFolderSlug;
  Json items = Json::array();  // the prepared items' batch maps, in order
  std::optional<QString> sourcePackage;
};

class FileDropBatchHub {
 public:
  virtual ~FileDropBatchHub() = default;

  virtual QCoro::Task<RecordResult<std::optional<FileDropBatch>>> acceptBatch(FileDropBatchRequest request) = 0;
  virtual QCoro::Task<bool> recordItemDropped(QString batchId, QString itemId, QString remotePath, qint64 sizeBytes,
                                              QString contentHash, FileDropTransportMode mode) = 0;
  virtual QCoro::Task<bool> recordItemFailed(QString batchId, QString itemId, QString error) = 0;
  virtual QCoro::Task<std::optional<QString>> suggestMarkdownTitle(QString text, std::optional<QString> subject,
                                                                   std::optional<QString> sourcePackage) = 0;
};

}  // namespace wendrake
