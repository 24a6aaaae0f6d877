#pragma once
// The desktop side of the narration audio channel: a PCM player over QAudioSink.
// "start" {"sampleRate"} opens the default output for s16le mono, "feed" {"pcm"}
// appends, "end" plays out and then calls "onComplete" back, "stop" drops. With no
// output device "start" fails with "No audio output device". With an output file
// (`--audio-output-file=<wav>`) nothing is played: each utterance is written there
// as a WAV instead, and completes after its playing time.

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

namespace wendrake {

class Messenger;

class NarrationAudioPlayerHost {
 public:
  NarrationAudioPlayerHost(Messenger& messenger, std::optional<QString> outputFile);
  ~NarrationAudioPlayerHost();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The value of `--audio-output-file=` among the program's arguments.
std::optional<QString> audioOutputFileArgument(const QStringList& arguments);

}  // namespace wendrake
