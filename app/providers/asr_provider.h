#pragma once
// The voice-input session, one for the application (keepAlive), its throttled view
// for drawing, the recogniser it dictates with and the speech lexicon.

#include <memory>

#include "runtime/providers/provider.h"

namespace wendrake {

class AsrNotifier;
class AsrRecognizer;
class AsrUiNotifier;
struct AsrLexicon;

extern NotifierProvider<AsrNotifier> asrProvider;
// Follows asrProvider; partial transcripts at most once per 140 ms.
extern NotifierProvider<AsrUiNotifier> asrUiProvider;
// None in the program (dictation unavailable) unless WENDRAKE_SCRIPTED_ASR is "1",
// which installs the scripted session; tests override it.
extern Provider<std::shared_ptr<AsrRecognizer>> asrRecognizerProvider;
// Empty until the voice settings fill it.
extern Provider<AsrLexicon> asrLexiconProvider;

}  // namespace wendrake
