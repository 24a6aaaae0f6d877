#pragma once
// The voice-input session, one for the application (keepAlive), its throttled view
// for drawing, and the speech lexicon.

#include <memory>
#include <optional>

#include <QString>

#include "runtime/providers/provider.h"

namespace wendrake {

class AsrNotifier;
class AsrRecognizer;
class AsrUiNotifier;
class AsrLexiconNotifier;
struct PurgeParticipant;

extern NotifierProvider<AsrNotifier> asrProvider;
// Follows asrProvider; partial transcripts at most once per 140 ms.
extern NotifierProvider<AsrUiNotifier> asrUiProvider;
// A stand-in recogniser in place of the engine; null in the program (the composer's
// tests override it).
extern Provider<std::shared_ptr<AsrRecognizer>> asrRecognizerProvider;
// A 16 kHz mono WAV file played as the microphone (`--audio-input-file=<wav>`), for
// trying dictation where there is no microphone; none: the system microphone.
extern Provider<std::optional<QString>> asrAudioInputFileProvider;
// The signed-in account's speech vocabulary; reloaded when the account changes.
extern NotifierProvider<AsrLexiconNotifier> asrLexiconProvider;
// The lexicon's cached copies ("asr_lexicon_*") go with the account.
PurgeParticipant asrLexiconPurgeParticipant();

// The value of `--audio-input-file=` among the program's arguments.
std::optional<QString> audioInputFileArgument(const QStringList& arguments);
// The built-in recognition endpoints: none in this build. Once, at start-up.
void installDefaultAsrEndpoints();

}  // namespace wendrake
