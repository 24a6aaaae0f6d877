#pragma once
// The file-drop records the hub exchanges under "/v1/file-drops/": routing sets
// (named target folders), the account's defaults, the settings that bundle both,
// filed batches with their items, and the history of batches. Every fromJson reads
// strictly: a member of the wrong type fails the whole record, a null counts as
// absent, the camel-case key wins over the snake-case one, integers truncate toward
// zero. A value that is not a list where a list is expected reads as empty.

#include <optional>
#include <vector>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

inline constexpr const char* kFileDropDefaultBasePath = "~/wendrake-drops";

enum class FileDropContentKind { file, text, url };
enum class FileDropTransportMode { pending, directDaemon, hubProxy };
enum class FileDropBatchStatus { ticketPending, queued, uploading, verifying, dropped, needsAttention, abandoned, accepted };
enum class FileDropItemStatus { queued, uploading, dropped, failed, abandoned, accepted };

// Wire names; reading maps every unknown text to file / pending / accepted.
QString fileDropContentKindName(FileDropContentKind kind);
FileDropContentKind fileDropContentKindFromWire(const std::optional<QString>& wire);
QString fileDropTransportModeName(FileDropTransportMode mode);
FileDropTransportMode fileDropTransportModeFromWire(const std::optional<QString>& wire);
QString fileDropBatchStatusName(FileDropBatchStatus status);
FileDropBatchStatus fileDropBatchStatusFromWire(const std::optional<QString>& wire);
QString fileDropItemStatusName(FileDropItemStatus status);
FileDropItemStatus fileDropItemStatusFromWire(const std::optional<QString>& wire);

// Base and slug joined by one "/", after dropping one trailing "/" of the base.
// Nothing else is normalised: "~" stays for the machine to expand.
QString fileDropDestinationPath(const QString& basePath, const QString& slug);

// Lower case, runs outside a-z0-9 become one "-", no "-" at either end; "file-drop"
// when nothing is left.
QString slugifyFileDropFolder(const QString& name);

struct FileDropSet {
  QString setId;
  QString name;
  QString folderSlug;
  bool acceptsFiles = true;
  bool acceptsText = true;
  std::optional<QString> defaultMachineId;
  QString defaultBasePath = QString::fromLatin1(kFileDropDefaultBasePath);
  bool askDestinationEveryTime = false;
  qint64 sortOrder = 0;
  std::optional<QString> archivedAt;
  QString createdAt;
  QString updatedAt;

  static RecordResult<FileDropSet> fromJson(const Json& map);
  // Camel-case keys in field order; the two optional ones only when set.
  Json toJson() const;
  // "Tax receipts" ("tax-receipts"), both kinds, stamped now in local time.
  static FileDropSet defaultTaxReceipts();
  QString destinationPath() const { return fileDropDestinationPath(defaultBasePath, folderSlug); }

  bool operator==(const FileDropSet&) const = default;
};

struct FileDropDefaults {
  bool enabled = true;
  std::optional<QString> defaultMachineId;
  QString defaultBasePath = QString::fromLatin1(kFileDropDefaultBasePath);

  static RecordResult<FileDropDefaults> fromJson(const Json& map);
  static FileDropDefaults defaultValue() { return {}; }
  bool operator==(const FileDropDefaults&) const = default;
};

struct FileDropSettings {
  FileDropDefaults defaults;
  std::vector<FileDropSet> sets;  // never empty: the built-in set stands in for none

  static RecordResult<FileDropSettings> fromJson(const Json& map);
  static FileDropSettings defaultValue();
  bool operator==(const FileDropSettings&) const = default;
};

struct FileDropBatchItem {
  QString itemId;
  std::optional<QString> originalDisplayName;
  std::optional<QString> generatedFilename;
  std::optional<QString> remotePath;
  FileDropItemStatus status = FileDropItemStatus::accepted;

  static RecordResult<FileDropBatchItem> fromJson(const Json& map);
  bool operator==(const FileDropBatchItem&) const = default;
};

struct FileDropBatch {
  QString batchId;
  QString setId;
  std::optional<QString> selectedMachineId;
  QString selectedBasePath = QString::fromLatin1(kFileDropDefaultBasePath);
  QString selectedFolderSlug = QStringLiteral("tax-receipts");
  FileDropBatchStatus status = FileDropBatchStatus::accepted;
  std::vector<FileDropBatchItem> items;

  static RecordResult<FileDropBatch> fromJson(const Json& map);
  QString destinationPath() const { return fileDropDestinationPath(selectedBasePath, selectedFolderSlug); }
  bool operator==(const FileDropBatch&) const = default;
};

struct FileDropHistory {
  std::vector<FileDropBatch> batches;

  static RecordResult<FileDropHistory> fromJson(const Json& map);
  static FileDropHistory empty() { return {}; }
  bool operator==(const FileDropHistory&) const = default;
};

}  // namespace wendrake
