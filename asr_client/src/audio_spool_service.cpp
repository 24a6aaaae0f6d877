// The engine's one spool: opening (with the once-per-service orphan sweep), the
// ceiling stop, and export as WAV.
#include "asr_client/src/asr_engine.h"
#include "runtime/async/microtask.h"

namespace wendrake::asr {

void AsrEngine::openSpool(const QString& id) {
  disposeSpool();
  ceilingReported = false;
  const SpoolFolder folder = AudioSpool::resolveFolder(spoolParent);
  if (!folder.fallbackReason.isEmpty() && !folder.path.isEmpty()) {
    log("warn", "asr.capture", "spool_folder_private", {{"reason", folder.fallbackReason.toStdString()}});
    console(QStringLiteral("spool folder replaced by a private one: ") + folder.fallbackReason);
  }
  if (!orphansSwept) {
    orphansSwept = true;
    // Off the chunk path: the sweep lists the folder and reads each file's status.
    const AliveToken token = alive.token();
    const QString parent = spoolParent;
    scheduleMicrotask([this, token, parent] {
      const int files = AudioSpool::sweepOrphans(parent);
      if (token && files > 0) log("info", "asr.capture", "spool_orphans_swept", {{"files", files}});
    });
  }
  try {
    spool = AudioSpool::open(id, spoolParent);
  } catch (const std::exception& e) {
    spool.reset();
    log("error", "asr.capture", "spool_open_failed", {{"error", std::string(e.what())}});
  }
}

void AsrEngine::disposeSpool() {
  if (std::unique_ptr<AudioSpool> s = std::move(spool)) s->dispose();
}

std::optional<std::uint64_t> AsrEngine::appendLocalAudioChunk(const QByteArray& chunk) {
  if (!spool) return std::nullopt;
  try {
    return spool->append(chunk);
  } catch (const std::exception& e) {
    // A full disk refuses the chunk like a ceiling would not: capture goes on.
    log("warn", "asr.capture", "spool_write_failed", {{"error", std::string(e.what())}});
    return std::nullopt;
  }
}

void AsrEngine::finalizeAtCeiling(const std::function<void()>& stop) {
  if (ceilingReported) return;
  ceilingReported = true;
  const qint64 bytes = bufferedBytes();
  log("warn", "asr.capture", "spool_ceiling_reached",
      {{"bytes", bytes},
       {"audio_ms", audioMillis(bytes)},
       {"ceiling_bytes", AudioSpool::kMaxSpoolBytes},
       {"ep", ep()}});
  stop();
}

bool AsrEngine::writeSpoolWav(AudioSpool& s, const QString& target, bool exclusive) {
  return s.writeWav(target, AsrWireProtocol::wavHeader(std::uint64_t(s.spooledBytes())), exclusive);
}

}  // namespace wendrake::asr
