#include "app/models/file_drop.h"

#include <array>
#include <utility>

#include <QRegularExpression>

#include "app/models/iso_date_time.h"
#include "app/utils/wire_names.h"

namespace wendrake {
namespace {

// The camel-case key when it is given (present and not null), else the snake-case one.
std::string_view keyOf(const RecordReader& r, std::string_view camel, std::string_view snake) {
  return r.present(camel) ? camel : snake;
}

QString textOf(RecordReader& r, std::string_view camel, std::string_view snake, const QString& fallback = {}) {
  return r.text(keyOf(r, camel, snake), fallback);
}

std::optional<QString> optionalTextOf(RecordReader& r, std::string_view camel, std::string_view snake) {
  return r.optionalText(keyOf(r, camel, snake));
}

bool flagOf(RecordReader& r, std::string_view camel, std::string_view snake, bool fallback) {
  return r.boolean(keyOf(r, camel, snake), fallback);
}

// Elements that are maps, each read by `read`; anything but a list reads as empty.
template <class Read>
auto mapsIn(RecordReader& r, std::string_view key, Read&& read) {
  const Json* value = r.present(key);
  using List = decltype(r.records(key, read));
  if (!value || !value->is_array()) return List{};
  return r.records(key, std::forward<Read>(read));
}

constexpr std::array<std::pair<FileDropContentKind, const char*>, 3> kKindNames{{
    {FileDropContentKind::file, "file"}, {FileDropContentKind::text, "text"}, {FileDropContentKind::url, "url"}}};
constexpr std::array<std::pair<FileDropTransportMode, const char*>, 3> kModeNames{{
    {FileDropTransportMode::pending, "pending"},
    {FileDropTransportMode::directDaemon, "direct_daemon"},
    {FileDropTransportMode::hubProxy, "hub_proxy"}}};
constexpr std::array<std::pair<FileDropBatchStatus, const char*>, 8> kBatchStatusNames{{
    {FileDropBatchStatus::ticketPending, "ticket_pending"},
    {FileDropBatchStatus::queued, "queued"},
    {FileDropBatchStatus::uploading, "uploading"},
    {FileDropBatchStatus::verifying, "verifying"},
    {FileDropBatchStatus::dropped, "dropped"},
    {FileDropBatchStatus::needsAttention, "needs_attention"},
    {FileDropBatchStatus::abandoned, "abandoned"},
    {FileDropBatchStatus::accepted, "accepted"}}};
constexpr std::array<std::pair<FileDropItemStatus, const char*>, 6> kItemStatusNames{{
    {FileDropItemStatus::queued, "queued"},
    {FileDropItemStatus::uploading, "uploading"},
    {FileDropItemStatus::dropped, "dropped"},
    {FileDropItemStatus::failed, "failed"},
    {FileDropItemStatus::abandoned, "abandoned"},
    {FileDropItemStatus::accepted, "accepted"}}};

}  // namespace

QString fileDropContentKindName(FileDropContentKind kind) { return wireNameOf(kind, kKindNames, "file"); }
FileDropContentKind fileDropContentKindFromWire(const std::optional<QString>& wire) {
  return fromWireName(wire, kKindNames, FileDropContentKind::file);
}
QString fileDropTransportModeName(FileDropTransportMode mode) { return wireNameOf(mode, kModeNames, "pending"); }
FileDropTransportMode fileDropTransportModeFromWire(const std::optional<QString>& wire) {
  return fromWireName(wire, kModeNames, FileDropTransportMode::pending);
}
QString fileDropBatchStatusName(FileDropBatchStatus status) { return wireNameOf(status, kBatchStatusNames, "accepted"); }
FileDropBatchStatus fileDropBatchStatusFromWire(const std::optional<QString>& wire) {
  return fromWireName(wire, kBatchStatusNames, FileDropBatchStatus::accepted);
}
QString fileDropItemStatusName(FileDropItemStatus status) { return wireNameOf(status, kItemStatusNames, "accepted"); }
FileDropItemStatus fileDropItemStatusFromWire(const std::optional<QString>& wire) {
  return fromWireName(wire, kItemStatusNames, FileDropItemStatus::accepted);
}

QString fileDropDestinationPath(const QString& basePath, const QString& slug) {
  QString base = basePath;
  if (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QLatin1Char('/') + slug;
}

QString slugifyFileDropFolder(const QString& name) {
  static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
  static const QRegularExpression ends(QStringLiteral("^-+|-+$"));
  static const QRegularExpression repeated(QStringLiteral("-{2,}"));
  QString slug = name.trimmed().toLower();
  slug.replace(outside, QStringLiteral("-"));
  slug.replace(ends, QString());
  slug.replace(repeated, QStringLiteral("-"));
  return slug.isEmpty() ? QStringLiteral("file-drop") : slug;
}

RecordResult<FileDropSet> FileDropSet::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropSet set;
  set.setId = textOf(r, "setId", "set_id");
  set.name = r.text("name");
  set.folderSlug = textOf(r, "folderSlug", "folder_slug");
  set.acceptsFiles = flagOf(r, "acceptsFiles", "accepts_files", true);
  set.acceptsText = flagOf(r, "acceptsText", "accepts_text", true);
  set.defaultMachineId = optionalTextOf(r, "defaultMachineId", "default_machine_id");
  set.defaultBasePath = textOf(r, "defaultBasePath", "default_base_path", QString::fromLatin1(kFileDropDefaultBasePath));
  set.askDestinationEveryTime = flagOf(r, "askDestinationEveryTime", "ask_destination_every_time", false);
  set.sortOrder = r.optionalWholeNumber(keyOf(r, "sortOrder", "sort_order")).value_or(0);
  set.archivedAt = optionalTextOf(r, "archivedAt", "archived_at");
  set.createdAt = textOf(r, "createdAt", "created_at");
  set.updatedAt = textOf(r, "updatedAt", "updated_at");
  return r.finish(std::move(set));
}

Json FileDropSet::toJson() const {
  Json out = Json::object();
  out["setId"] = json::toStd(setId);
  out["name"] = json::toStd(name);
  out["folderSlug"] = json::toStd(folderSlug);
  out["acceptsFiles"] = acceptsFiles;
  out["acceptsText"] = acceptsText;
  if (defaultMachineId) out["defaultMachineId"] = json::toStd(*defaultMachineId);
  out["defaultBasePath"] = json::toStd(defaultBasePath);
  out["askDestinationEveryTime"] = askDestinationEveryTime;
  out["sortOrder"] = sortOrder;
  if (archivedAt) out["archivedAt"] = json::toStd(*archivedAt);
  out["createdAt"] = json::toStd(createdAt);
  out["updatedAt"] = json::toStd(updatedAt);
  return out;
}

FileDropSet FileDropSet::defaultTaxReceipts() {
  FileDropSet set;
  set.setId = QStringLiteral("tax-receipts");
  set.name = QStringLiteral("Tax receipts");
  set.folderSlug = QStringLiteral("tax-receipts");
  set.createdAt = toIso8601(localNow());
  set.updatedAt = set.createdAt;
  return set;
}

RecordResult<FileDropDefaults> FileDropDefaults::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropDefaults defaults;
  defaults.enabled = r.boolean("enabled", true);
  defaults.defaultMachineId = optionalTextOf(r, "defaultMachineId", "default_machine_id");
  defaults.defaultBasePath =
      textOf(r, "defaultBasePath", "default_base_path", QString::fromLatin1(kFileDropDefaultBasePath));
  r.expectText(keyOf(r, "updatedAt", "updated_at"));
  return r.finish(std::move(defaults));
}

RecordResult<FileDropSettings> FileDropSettings::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropSettings settings;
  settings.defaults = r.nestedRecord("defaults", &FileDropDefaults::fromJson).value_or(FileDropDefaults::defaultValue());
  settings.sets = mapsIn(r, "sets", &FileDropSet::fromJson);
  if (settings.sets.empty()) settings.sets.push_back(FileDropSet::defaultTaxReceipts());
  r.expectText(keyOf(r, "generatedAt", "generated_at"));
  return r.finish(std::move(settings));
}

FileDropSettings FileDropSettings::defaultValue() {
  FileDropSettings settings;
  settings.sets.push_back(FileDropSet::defaultTaxReceipts());
  return settings;
}

RecordResult<FileDropBatchItem> FileDropBatchItem::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropBatchItem item;
  item.itemId = r.text("itemId");
  item.originalDisplayName = r.optionalText("originalDisplayName");
  item.generatedFilename = r.optionalText("generatedFilename");
  item.remotePath = r.optionalText("remotePath");
  item.status = fileDropItemStatusFromWire(r.optionalText("status"));
  for (const char* key : {"batchId", "contentType", "contentHash", "error", "kind"}) r.expectText(key);
  r.expectNumber("sizeBytes");
  return r.finish(std::move(item));
}

RecordResult<FileDropBatch> FileDropBatch::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropBatch batch;
  batch.batchId = r.text("batchId");
  batch.setId = r.text("setId");
  batch.selectedMachineId = r.optionalText("selectedMachineId");
  batch.selectedBasePath = r.text("selectedBasePath", QString::fromLatin1(kFileDropDefaultBasePath));
  batch.selectedFolderSlug = r.text("selectedFolderSlug", QStringLiteral("tax-receipts"));
  batch.status = fileDropBatchStatusFromWire(r.optionalText("status"));
  batch.items = mapsIn(r, "items", &FileDropBatchItem::fromJson);
  for (const char* key : {"sourceDeviceId", "sourceAndroidPackage", "createdAt", "updatedAt", "transportMode"}) {
    r.expectText(key);
  }
  return r.finish(std::move(batch));
}

RecordResult<FileDropHistory> FileDropHistory::fromJson(const Json& map) {
  RecordReader r(map);
  FileDropHistory history;
  history.batches = mapsIn(r, "batches", &FileDropBatch::fromJson);
  r.expectText(keyOf(r, "generatedAt", "generated_at"));
  return r.finish(std::move(history));
}

}  // namespace wendrake
