#pragma once
// The session recorder: a local diagnostic record of one terminal session at a time,
// kept under "sessions/active/<id>/" in the application-support folder (metadata.json,
// timeline.jsonl, audio/), under a size cap of 20 MiB, mirrored with per-type
// throttling into the phone diagnostic log and, for accounts with full capture,
// uploaded to the hub. Gated by the diagnostic switch. Problems go only to the
// developer log ("Recorder"); nothing here raises to its callers except the start
// (folder or metadata not writable) and the snapshot (file system errors).
//
// One public class over private collaborators (recorder_book.h): the disk writer,
// the recordings store (cap pass, snapshot) and the uploader.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/services/recorder/recording_event.h"
#include "runtime/clock/clock.h"
#include "runtime/json/json.h"

// The recorder's operation is named emit; Qt's empty `emit` keyword would erase it.
// Code of this target signals with Q_EMIT.
#ifdef emit
#undef emit
#endif

namespace wendrake {

enum class RecorderState { idle, recording };
QString recorderStateName(RecorderState state);  // "idle", "recording"

struct RecorderBook;

class SessionRecorder {
 public:
  static constexpr qint64 kMaxBytes = 20'971'520;
  static constexpr std::size_t kBatchFlushEvents = 200;
  static constexpr std::size_t kMaxKeptEvents = 200;
  static constexpr std::size_t kWriterFlushLines = 100;
  static constexpr Millis kFlushInterval{1000};
  static constexpr int kSnapshotRecordings = 20;
  // Device-only preference; typed text is recorded only while it is true.
  static constexpr const char* kCaptureInputTextKey = "recorder_capture_input_text";

  static SessionRecorder& instance();
  ~SessionRecorder();
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Begins a recording; a running one is stopped first. Nothing while the switch is off.
  QCoro::Task<void> startRecording(QString connectionId, std::optional<QString> paneId,
                                   std::optional<QString> sessionName);
  // Ends the active recording and always leaves the recorder idle.
  QCoro::Task<void> stopRecording();
  // Records one event; ignored unless the switch is on and a recording runs. No I/O.
  void emit(std::shared_ptr<const RecordingEvent> event);
  template <class E>
    requires std::derived_from<E, RecordingEvent>
  void emit(E event) {
    emit(std::shared_ptr<const RecordingEvent>(std::make_shared<E>(std::move(event))));
  }
  // A path inside the active recording's "audio" folder, or none.
  QCoro::Task<std::optional<QString>> allocateAudioPath(QString fileName);
  // Tells the recorder an audio file is complete; never raises.
  void registerAudioFile(const QString& path, const Json& metadata = Json::object());
  // The recordings on disk for the hub's diagnostics pull.
  QCoro::Task<Json> snapshot();

  RecorderState state() const;
  std::optional<QString> activeRecordingId() const;
  // The recordings root: the application-support folder + "/sessions/active".
  static QString recordingsRoot();

  // --- wiring (recorderWiringProvider) ---
  void setUploadsEnabled(bool on);
  bool uploadsEnabled() const;
  // Unset readers count as no address and no token.
  void setHubUrlReader(std::function<QCoro::Task<std::optional<QString>>()> reader);
  void setAccessTokenReader(std::function<std::optional<QString>()> reader);
  void setCaptureInputText(bool on);

  // Tests only: waits for every running flush, write and upload to end.
  QCoro::Task<void> settleForTesting();
  // Tests only: stops without uploads, forgets every state and reader.
  void resetForTesting();

  // The collaborators share this; not for callers.
  RecorderBook& book() { return *book_; }

 private:
  SessionRecorder();
  QCoro::Task<void> _flushSafe(bool force = false);
  QCoro::Task<void> _flushOnce();
  std::optional<Json> _diagnosticContextFor(const RecordingEvent& event);
  void _handleLoggingToggle(bool enabled);
  void _setState(RecorderState state);
  QString _recordingDir() const;

  std::unique_ptr<RecorderBook> book_;
};

}  // namespace wendrake
