// Saving a capture's audio as a WAV file at its save path.
#include "asr_client/src/asr_engine.h"

namespace wendrake::asr {

void AsrEngine::saveAudio() {
  if (!savePath || savePath->isEmpty() || !spool || spool->spooledBytes() == 0 || spool->disposed()) return;
  try {
    if (writeSpoolWav(*spool, *savePath, false)) {
      console(QStringLiteral("Saved audio: %1 (%2 bytes)").arg(*savePath).arg(spool->spooledBytes() + kWavHeaderBytes));
    }
  } catch (const std::exception& e) {
    console(QStringLiteral("Failed to save audio: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace wendrake::asr
