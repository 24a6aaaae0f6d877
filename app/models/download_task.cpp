#include "app/models/download_task.h"

#include "runtime/json/json.h"

namespace wendrake {

QString downloadTaskStateName(DownloadTaskState state) {
  switch (state) {
    case DownloadTaskState::queued: return QStringLiteral("queued");
    case DownloadTaskState::downloading: return QStringLiteral("downloading");
    case DownloadTaskState::completed: return QStringLiteral("completed");
    case DownloadTaskState::failed: return QStringLiteral("failed");
  }
  return QStringLiteral("queued");
}

std::optional<DownloadTaskState> downloadTaskStateFromName(const QString& name) {
  for (DownloadTaskState s : {DownloadTaskState::queued, DownloadTaskState::downloading, DownloadTaskState::completed,
                              DownloadTaskState::failed}) {
    if (downloadTaskStateName(s) == name) return s;
  }
  return std::nullopt;
}

DownloadTask DownloadTask::copyWith(const DownloadTaskUpdate& u) const {
  DownloadTask next = *this;
  if (u.state) next.state = *u.state;
  if (u.progress) next.progress = *u.progress;
  if (u.localPath) next.localPath = u.localPath;
  if (u.clearLocalPath) next.localPath.reset();
  if (u.partialPath) next.partialPath = u.partialPath;
  if (u.receivedBytes) next.receivedBytes = *u.receivedBytes;
  if (u.error) next.error = u.error;
  if (u.clearError) next.error.reset();
  return next;
}

const DownloadTask* DownloadTaskMap::find(const QString& id) const {
  if (!index_) return nullptr;
  const auto it = index_->constFind(id);
  if (it == index_->constEnd()) return nullptr;
  return blocks_[*it / kBlock]->tasks[*it % kBlock].get();
}

void DownloadTaskMap::insert(DownloadTask task) {
  auto record = std::make_shared<const DownloadTask>(std::move(task));
  if (index_) {
    const auto it = index_->constFind(record->id);
    if (it != index_->constEnd()) {
      // Only the block that holds the task is copied.
      const qsizetype at = *it;
      auto block = std::make_shared<Block>(*blocks_[at / kBlock]);
      block->tasks[at % kBlock] = std::move(record);
      blocks_[at / kBlock] = std::move(block);
      return;
    }
  }
  if (blocks_.isEmpty() || blocks_.last()->size == kBlock) {
    blocks_.push_back(std::make_shared<const Block>());
  }
  auto block = std::make_shared<Block>(*blocks_.last());
  const QString id = record->id;
  block->tasks[block->size++] = std::move(record);
  blocks_.last() = std::move(block);
  auto index = index_ ? std::make_shared<QHash<QString, qsizetype>>(*index_) : std::make_shared<QHash<QString, qsizetype>>();
  index->insert(id, count_);
  index_ = std::move(index);
  ++count_;
}

bool DownloadTaskMap::remove(const QString& id) {
  if (!contains(id)) return false;
  QList<DownloadTask> kept;
  kept.reserve(count_ - 1);
  forEach([&](const DownloadTask& t) {
    if (t.id != id) kept.push_back(t);
  });
  *this = DownloadTaskMap();
  for (DownloadTask& t : kept) insert(std::move(t));
  return true;
}

QList<DownloadTask> DownloadTaskMap::values() const {
  QList<DownloadTask> out;
  out.reserve(count_);
  forEach([&](const DownloadTask& t) { out.push_back(t); });
  return out;
}

bool DownloadTaskMap::operator==(const DownloadTaskMap& other) const {
  if (count_ != other.count_) return false;
  for (qsizetype b = 0; b < blocks_.size(); ++b) {
    const Block& mine = *blocks_[b];
    const Block& theirs = *other.blocks_[b];
    if (&mine == &theirs) continue;
    if (mine.size != theirs.size) return false;
    for (int i = 0; i < mine.size; ++i) {
      if (mine.tasks[i] != theirs.tasks[i] && !(*mine.tasks[i] == *theirs.tasks[i])) return false;
    }
  }
  return true;
}

int DownloadManagerState::activeCount() const {
  int n = 0;
  tasks.forEach([&](const DownloadTask& t) {
    if (t.state == DownloadTaskState::downloading) ++n;
  });
  return n;
}

namespace {

Json downloadOptionalText(const std::optional<QString>& v) { return v ? Json(json::toStd(*v)) : Json(nullptr); }

Json downloadTaskToJson(const DownloadTask& t) {
  Json o = Json::object();
  o["id"] = json::toStd(t.id);
  o["filename"] = json::toStd(t.filename);
  o["totalBytes"] = t.totalBytes;
  o["state"] = json::toStd(downloadTaskStateName(t.state));
  o["progress"] = t.progress;
  o["localPath"] = downloadOptionalText(t.localPath);
  o["partialPath"] = downloadOptionalText(t.partialPath);
  o["receivedBytes"] = t.receivedBytes;
  o["error"] = downloadOptionalText(t.error);
  o["enqueuedAt"] = json::toStd(t.enqueuedAt.toIso());
  o["kind"] = "userFile";
  o["fileSource"] = Json{{"connectionId", json::toStd(t.fileSource.connectionId)},
                         {"remotePath", json::toStd(t.fileSource.remotePath)}};
  return o;
}

struct DownloadBadEntry {};

// Text or null; another type gives up the whole restore.
std::optional<QString> downloadTextOrNull(const Json& o, const char* key) {
  const Json* v = json::member(o, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw DownloadBadEntry{};
  return QString::fromStdString(v->get<std::string>());
}

qint64 downloadWholeNumber(const Json& o, const char* key) {
  const Json* v = json::member(o, key);
  if (!v) return 0;
  if (!v->is_number()) throw DownloadBadEntry{};
  return v->is_number_float() ? static_cast<qint64>(v->get<double>()) : v->get<qint64>();
}

std::optional<DownloadTask> downloadTaskFromJson(const Json& o, LocalMicros now) {
  const Json* source = json::member(o, "fileSource");
  const std::optional<QString> connectionId = source ? json::readQString(*source, "connectionId") : std::nullopt;
  const std::optional<QString> remotePath = source ? json::readQString(*source, "remotePath") : std::nullopt;
  const std::optional<QString> id = json::readQString(o, "id");
  const std::optional<QString> filename = json::readQString(o, "filename");
  if (!source || !source->is_object() || !connectionId || !remotePath || !id || !filename) return std::nullopt;
  DownloadTask t;
  t.id = *id;
  t.filename = *filename;
  t.fileSource = DaemonFileSource{*connectionId, *remotePath};
  const Json* at = json::member(o, "enqueuedAt");
  if (at && !at->is_null() && !at->is_string()) throw DownloadBadEntry{};
  const std::optional<LocalMicros> parsed =
      at && at->is_string() ? LocalMicros::parse(QString::fromStdString(at->get<std::string>())) : std::nullopt;
  t.enqueuedAt = parsed.value_or(now);
  t.state = downloadTaskStateFromName(json::readQString(o, "state").value_or(QString())).value_or(DownloadTaskState::queued);
  t.totalBytes = downloadWholeNumber(o, "totalBytes");
  t.receivedBytes = downloadWholeNumber(o, "receivedBytes");
  if (const Json* p = json::member(o, "progress")) {
    if (!p->is_number()) throw DownloadBadEntry{};
    t.progress = p->get<double>();
  }
  t.localPath = downloadTextOrNull(o, "localPath");
  t.error = downloadTextOrNull(o, "error");
  t.partialPath = downloadTextOrNull(o, "partialPath");
  return t;
}

}  // namespace

QByteArray downloadTasksToJsonText(const QList<DownloadTask>& tasks) {
  Json array = Json::array();
  for (const DownloadTask& t : tasks) array.push_back(downloadTaskToJson(t));
  return json::dumpBytes(array);
}

std::optional<QList<DownloadTask>> downloadTasksFromJsonText(const QByteArray& text, LocalMicros now) {
  const std::optional<Json> parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  QList<DownloadTask> out;
  try {
    for (const Json& element : *parsed) {
      if (!element.is_object()) continue;
      if (std::optional<DownloadTask> t = downloadTaskFromJson(element, now)) out.push_back(std::move(*t));
    }
  } catch (const DownloadBadEntry&) {
    return std::nullopt;
  }
  return out;
}

QString downloadDisplayName(const QString& filename) {
  const QString last = filename.mid(filename.lastIndexOf(u'/') + 1);
  return last.isEmpty() ? filename : last;
}

}  // namespace wendrake
