#pragma once
// A recogniser that plays a script instead of hearing a microphone: on start it
// reports streaming, then each step (partial, final, mode or transport change) at
// its time on the runtime clock; stop reports the final (the scripted one, else the
// last partial). The composer's tests drive dictation with it on the fake clock; the
// program dictates with the engine.

#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/services/voice/asr_notifier.h"
#include "runtime/clock/clock.h"

namespace wendrake {

class Timer;

struct ScriptedAsrStep {
  enum class Kind { partial, final, mode, transport };
  Millis at{0};  // after the start
  Kind kind = Kind::partial;
  QString text;
  AsrCaptureMode mode = AsrCaptureMode::streaming;
  bool connected = true;

  static ScriptedAsrStep partialAt(int ms, QString text) { return {Millis(ms), Kind::partial, std::move(text)}; }
  static ScriptedAsrStep finalAt(int ms, QString text) { return {Millis(ms), Kind::final, std::move(text)}; }
  static ScriptedAsrStep modeAt(int ms, AsrCaptureMode mode) { return {Millis(ms), Kind::mode, {}, mode}; }
  static ScriptedAsrStep transportAt(int ms, bool connected) {
    return {Millis(ms), Kind::transport, {}, AsrCaptureMode::streaming, connected};
  }
};

class ScriptedAsrSession final : public AsrRecognizer {
 public:
  explicit ScriptedAsrSession(std::vector<ScriptedAsrStep> script = {});
  ~ScriptedAsrSession() override;

  QCoro::Task<bool> start(AsrNotifier& notifier, std::optional<QString> context) override;
  void stop(AsrNotifier& notifier) override;
  QCoro::Task<std::optional<QString>> transcribe(QString audioPath, std::optional<QString> context) override;

  // ---- what a test sets or reads ----
  bool startSucceeds = true;
  bool startThrows = false;
  Millis startDelay{0};  // time spent in "starting"
  Millis stopDelay{0};   // from stop to the final
  std::optional<QString> finalOnStop;
  std::optional<QString> savedTranscript;  // what transcribe() recognises
  int starts = 0;
  int stops = 0;
  std::optional<QString> lastContext;

 private:
  void play(AsrNotifier& notifier, const ScriptedAsrStep& step);
  void cancelSteps();

  std::vector<ScriptedAsrStep> script_;
  std::vector<std::unique_ptr<Timer>> timers_;
  QString lastPartial_;
};

}  // namespace wendrake
