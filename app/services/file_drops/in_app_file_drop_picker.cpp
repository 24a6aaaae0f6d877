/*
 * Runs the chooser, then copies its picks one after another into a folder made for this pick and
 * describes the copies in one payload. copyInto handles a single file and reports its length or
 * nothing, and pickFiles leaves the failed ones out. What is needed after the first wait is held
 * in the coroutine's own frame, so pickFiles reads no member once the chooser is open.
 */
#include "app/services/file_drops/in_app_file_drop_picker.h"

#include <exception>

#include <QDir>
#include <QFile>

#include "app/services/device/file_picker.h"
#include "app/services/file_drops/file_drop_names.h"
#include "app/services/files/byte_source.h"
#include "app/services/lifecycle/external_activity_guard.h"
#include "runtime/clock/clock.h"
#include "runtime/platform/app_folders.h"

namespace wendrake {
namespace {

using Picked = std::optional<std::vector<PickedFile>>;

// The copy's length, or none when any step failed; a failed copy is removed.
QCoro::Task<std::optional<qint64>> copyInto(PickedFile picked, QString path) {
  QFile out(path);
  std::shared_ptr<ByteSource> source = picked.openRead ? picked.openRead() : nullptr;
  // NewOnly refuses a path that already exists, and this exit removes nothing, so a file that was
  // there stays untouched.
  if (!source || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
    co_return std::nullopt;
  qint64 length = 0;
  bool ok = true;
  for (;;) {
    auto reading = source->next();
    DaemonResult<std::optional<QByteArray>> chunk = co_await std::move(reading);
    if (!chunk.ok()) {
      ok = false;
      break;
    }
    // A missing value marks the end of the data; an empty chunk does not, and reading goes on.
    if (!chunk.value()) break;
    if (chunk.value()->isEmpty()) continue;
    if (out.write(*chunk.value()) != chunk.value()->size()) {
      ok = false;
      break;
    }
    length += chunk.value()->size();
  }
  // Brings out write errors still hidden in the buffer, so a length is reported only for a copy
  // that was fully handed to the system.
  ok = ok && out.flush();
  out.close();
  if (!ok) {
    source->cancel();
    QFile::remove(path);
    co_return std::nullopt;
  }
  co_return length;
}

// Takes the picker by value, so the coroutine frame keeps it alive while the chooser is open.
QCoro::Task<Picked> runChooser(std::shared_ptr<FilePicker> picker, QWidget* parent) {
  auto picking = picker->pickFiles(parent);
  co_return co_await std::move(picking);
}

}  // namespace

InAppFileDropPicker::InAppFileDropPicker(std::shared_ptr<FilePicker> picker, QString outboxRoot)
    : picker_(std::move(picker)),
      outboxRoot_(outboxRoot.isEmpty() ? AppFolders::applicationSupport() + QStringLiteral("/file-drop-outbox")
                                       : std::move(outboxRoot)) {}

QCoro::Task<Result<std::optional<SharedDropPayload>, QString>> InAppFileDropPicker::pickFiles(QWidget* parent) {
  if (!picker_) co_return fail(QStringLiteral("Bad state: No file picker on this device"));
  std::shared_ptr<FilePicker> picker = picker_;
  const QString outboxRoot = outboxRoot_;
  Picked picked;
  try {
    auto guarded = ExternalActivityGuard::run<Picked>([picker, parent] { return runChooser(picker, parent); });
    picked = co_await std::move(guarded);
  } catch (const std::exception& e) {
    co_return fail(QString::fromUtf8(e.what()));
  }
  if (!picked || picked->empty()) co_return std::optional<SharedDropPayload>();
  const QString folder = outboxRoot + QLatin1Char('/') + QString::number(Clock::current().wallMicros());
  if (!AppFolders::makeOwnerOnlyFolder(folder)) co_return fail(QStringLiteral("Cannot create the outbox folder ") + folder);

  SharedDropPayload payload;
  for (PickedFile& file : *picked) {
    // Looked up after the previous copy is finished and on disk, so two picks named "a.txt" become
    // "a.txt" and "a-2.txt". Copying them in parallel would let both get the same path.
    const QString path = freeLocalFilePath(folder, fileDropSafeName(file.name, QStringLiteral("selected-file")));
    // Taken before `file` is moved into the copy. It keeps the name as picked, which may differ
    // from the one on disk.
    const QString displayName = file.name;
    auto copying = copyInto(std::move(file), path);
    const std::optional<qint64> length = co_await std::move(copying);
    if (!length) continue;
    SharedDropItem item;
    item.kind = QStringLiteral("file");
    item.localPath = path;
    item.displayName = displayName;
    // Counted from the bytes written, not taken from the chooser.
    item.sizeBytes = *length;
    payload.items.push_back(std::move(item));
  }
  if (payload.items.empty()) co_return std::optional<SharedDropPayload>();
  const qint64 nowMs = Clock::current().wallMillis();
  // One clock reading serves both the id and the time of receipt, so the two agree.
  payload.payloadId = QStringLiteral("in-app-%1").arg(nowMs);
  payload.receivedAt = QDateTime::fromMSecsSinceEpoch(nowMs);
  payload.sourcePackage = QString::fromLatin1(kInAppPickerPackage);
  co_return std::optional<SharedDropPayload>(std::move(payload));
}

}  // namespace wendrake
