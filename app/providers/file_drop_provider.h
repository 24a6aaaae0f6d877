#pragma once
// The file-drop settings holder and the client of every hub call under
// "/v1/file-drops/". Each call is one best-effort attempt of at most 8 s: a failed
// request never raises; it gives null, false, an empty history or the default
// settings, and a developer log line under "FileDropProvider". Only an answer of
// the wrong shape is an error. The bearer token goes only where it may travel (TLS,
// or a loopback hub); elsewhere nothing is sent.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/file_drop.h"
#include "app/services/file_drops/file_drop_batch_hub.h"
#include "runtime/clock/clock.h"
#include "runtime/providers/async_notifier.h"

namespace wendrake {

class ProviderContainer;

inline constexpr Millis kFileDropRequestTimeout{8000};

// Where the calls go and with which token; the default reads the hub address and the
// account session of the container.
struct FileDropHubAccess {
  std::function<QString()> hubUrl;
  // The access token after a refresh when it was due; empty without a session.
  std::function<QCoro::Task<QString>()> accessToken;

  static FileDropHubAccess of(ProviderContainer& container);
};

// A set as the editor sends it.
struct FileDropSetDraft {
  QString name;
  QString folderSlug;
  bool acceptsFiles = true;
  bool acceptsText = true;
  bool askDestinationEveryTime = false;
  std::optional<QString> defaultMachineId;
  std::optional<QString> defaultBasePath;
};

// What updateDefaults changes; unset members are not sent.
struct FileDropDefaultsUpdate {
  std::optional<bool> enabled;
  std::optional<QString> defaultMachineId;
  bool clearDefaultMachineId = false;  // sends the machine as null, over any id given
  std::optional<QString> defaultBasePath;
};

class FileDropNotifier : public AsyncNotifier<FileDropSettings>, public FileDropBatchHub {
 public:
  // `historyStale` is called after each batch or item report.
  explicit FileDropNotifier(FileDropHubAccess access, std::function<void()> historyStale = {});

  // Send, then refresh, then read the answer's "set": none when the call failed or
  // the answer holds no map; a set of the wrong shape is the error.
  QCoro::Task<RecordResult<std::optional<FileDropSet>>> createSet(FileDropSetDraft draft);
  QCoro::Task<RecordResult<std::optional<FileDropSet>>> updateSet(QString setId, FileDropSetDraft draft,
                                                                  bool clearDefaultMachineId = false);
  QCoro::Task<bool> archiveSet(QString setId);
  // True when the hub took the change.
  QCoro::Task<bool> updateDefaults(FileDropDefaultsUpdate update);
  // Empty when the call failed; a history of the wrong shape is the error.
  QCoro::Task<RecordResult<FileDropHistory>> fetchHistory();
  QCoro::Task<RecordResult<std::optional<FileDropBatch>>> acceptBatch(FileDropBatchRequest request) override;
  QCoro::Task<bool> recordItemDropped(QString batchId, QString itemId, QString remotePath, qint64 sizeBytes,
                                      QString contentHash, FileDropTransportMode mode) override;
  QCoro::Task<bool> recordItemFailed(QString batchId, QString itemId, QString error) override;
  // The hub's title trimmed; none when blank, missing or not a text.
  QCoro::Task<std::optional<QString>> suggestMarkdownTitle(QString text, std::optional<QString> subject,
                                                           std::optional<QString> sourcePackage) override;

 protected:
  QCoro::Task<FileDropSettings> build() override;

 private:
  // The JSON object the hub answered; none without an address or token, where the
  // token may not travel, on a status outside 2xx, a time-out, or an answer that is
  // not an object.
  QCoro::Task<std::optional<Json>> _requestJson(QByteArray method, QString path, std::optional<Json> body = {});
  QCoro::Task<std::optional<Json>> _reportAndMarkStale(QString path, Json body);

  FileDropHubAccess access_;
  std::function<void()> historyStale_;
};

// Created on first use, then kept for the life of the application.
extern NotifierProvider<FileDropNotifier> fileDropSettingsProvider;
// Fetched on each first watch; disposed when nothing watches it. A history of the
// wrong shape is its error.
extern NotifierProvider<AsyncNotifier<FileDropHistory>> fileDropHistoryProvider;

}  // namespace wendrake
