/*
 * Assembles voice input from the container: the recognition session, a throttled view that follows
 * it, and a lexicon that follows the account. The session is given functions that look up the
 * token, hub address and preferences when called, so it needs no rebuilding when these change.
 * Overriding the recogniser provider bypasses the engine altogether, while an audio file argument
 * only replaces the recorder.
 */
#include "app/providers/asr_provider.h"

#include <QCoreApplication>
#include <QStringList>

#include "app/providers/auth_provider.h"
#include "app/providers/hub_provider.h"
#include "app/providers/operation_journal_provider.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/auth/auth_notifier.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/updater/app_updater.h"
#include "app/services/voice/asr_lexicon.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_outcome_reporter.h"
#include "app/services/voice/asr_ui_state.h"
#include "asr_client/asr_client.h"
#include "asr_client/src/ports/connectivity_port.h"
#include "asr_client/src/ports/file_audio_recorder.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace asr_provider_detail {

// Holds the throttled view together with its subscription to the full state.
class ListeningAsrUiNotifier final : public AsrUiNotifier {
 public:
  // Starts from the session's present state and then subscribes, so the view has something to draw
  // before the first change arrives.
  explicit ListeningAsrUiNotifier(ProviderContainer& c) : AsrUiNotifier(c.state(asrProvider)) {
    sub_ = c.listen(asrProvider, [this](const AsrState& s) { onAsrState(s); });
  }

 private:
  // As a member of the derived class it is destroyed before the AsrUiNotifier base, so the
  // callback cannot run on a half-destroyed view.
  ProviderSubscription sub_;
};

// Without a file the recorder option stays unset and the service uses the system microphone. A
// null connectivity is allowed and is what the local recording service gets.
std::unique_ptr<asr::AsrService> makeService(const std::optional<QString>& audioFile,
                                             std::shared_ptr<asr::ConnectivityPort> connectivity) {
  asr::AsrServiceOptions options;
  if (audioFile) options.recorder = std::make_unique<asr::FileAudioRecorder>(*audioFile);
  options.connectivity = std::move(connectivity);
  return std::make_unique<asr::AsrService>(std::move(options));
}

}  // namespace asr_provider_detail

// Starts at 1 to pass over the program name. `--audio-input-file=a.wav` yields "a.wav"; the flag
// with nothing after it is ignored, and the first argument with a value wins.
std::optional<QString> audioInputFileArgument(const QStringList& arguments) {
  static const QString kFlag = QStringLiteral("--audio-input-file=");
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i].startsWith(kFlag) && arguments[i].size() > kFlag.size()) return arguments[i].mid(kFlag.size());
  }
  return std::nullopt;
}

Provider<std::shared_ptr<AsrRecognizer>> asrRecognizerProvider(
    "asrRecognizerProvider", [](Ref&) -> std::shared_ptr<AsrRecognizer> { return nullptr; }, Lifetime::keepAlive);

Provider<std::optional<QString>> asrAudioInputFileProvider(
    "asrAudioInputFileProvider",
    [](Ref&) -> std::optional<QString> {
      // Qt has no argument list to offer until an application object exists.
      if (!QCoreApplication::instance()) return std::nullopt;
      return audioInputFileArgument(QCoreApplication::arguments());
    },
    Lifetime::keepAlive);

namespace asr_provider_detail {

// Reloads the lexicon of whichever account is signed in.
class ListeningAsrLexiconNotifier final : public AsrLexiconNotifier {
 public:
  // The account is noted before subscribing, so a notification that only renews the token does not
  // reload the lexicon. The final load fetches the words for the account present at creation.
  explicit ListeningAsrLexiconNotifier(ProviderContainer& c) : AsrLexiconNotifier(depsFor(c)) {
    account_ = c.state(authProvider).accountId;
    sub_ = c.listen(authProvider, [this](const AuthState& s) {
      // A change to no account counts as a change too, and also leads to load.
      if (s.accountId == account_) return;
      account_ = s.accountId;
      load();
    });
    load();
  }

 private:
  // Each function reads the container when called, so a load after an account change uses the new
  // account's id and token. The captured pointer requires the container to outlive the notifier.
  static AsrLexiconDeps depsFor(ProviderContainer& c) {
    ProviderContainer* pc = &c;
    return AsrLexiconDeps{
        .prefs = [pc] { return pc->read(preferenceStoreProvider); },
        .accessToken = [pc]() -> std::optional<QString> { return pc->state(authProvider).accessToken; },
        .accountId = [pc]() -> std::optional<QString> { return pc->state(authProvider).accountId; },
        .hubUrl = [pc] { return pc->read(hubUrlProvider); },
    };
  }

  std::optional<QString> account_;
  ProviderSubscription sub_;
};

}  // namespace asr_provider_detail

NotifierProvider<AsrLexiconNotifier> asrLexiconProvider(
    "asrLexiconProvider",
    [](Ref& ref) -> std::unique_ptr<AsrLexiconNotifier> {
      return std::make_unique<asr_provider_detail::ListeningAsrLexiconNotifier>(ref.container());
    },
    Lifetime::keepAlive);

// Names what the purge has to clear, the cached lexicon keys and the outbox folder, and how to
// refresh what is held in memory. The exists check matters because reading the provider would
// create a lexicon, and its constructor would start a load.
PurgeParticipant asrLexiconPurgeParticipant() {
  return PurgeParticipant{.label = QStringLiteral("asrLexicon"),
                          .prefixes = {QString::fromLatin1(kAsrLexiconKeyPrefix)},
                          .folders = {QStringLiteral("asr-outbox")},
                          .reset = [](ProviderContainer& c) {
                            if (c.exists(asrLexiconProvider)) c.read(asrLexiconProvider).load();
                          }};
}

NotifierProvider<AsrNotifier> asrProvider(
    "asrProvider",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      auto journal = [c]() -> OperationJournalNotifier& { return c->read(operationJournalProvider); };
      const std::shared_ptr<AsrRecognizer> recognizer = c->read(asrRecognizerProvider);
      // This branch returns before any service, connectivity port or recorder is made. It also
      // moves journal, which is fine because the code below that moves it again is not reached.
      if (recognizer) {
        // The composer's tests: the stand-in reports, no engine runs.
        auto notifier = std::make_unique<AsrNotifier>(std::move(journal));
        notifier->setRecognizer(recognizer);
        return notifier;
      }
      const std::optional<QString> audioFile = c->read(asrAudioInputFileProvider);
      // One port is shared by the main service and the notifier, so both judge the network by the
      // same source.
      std::shared_ptr<asr::ConnectivityPort> connectivity = asr::makeSystemConnectivityPort();
      AsrNotifierDeps deps;
      deps.journal = std::move(journal);
      deps.accessToken = [c]() -> std::optional<QString> { return c->state(authProvider).accessToken; };
      deps.hubUrl = [c] { return c->read(hubUrlProvider); };
      deps.prefs = [c] { return c->read(preferenceStoreProvider); };
      deps.appSupportDir = [] { return AppFolders::applicationSupport(); };
      deps.service = asr_provider_detail::makeService(audioFile, connectivity);
      // The second service only records locally; it needs no connectivity of its own.
      deps.makeLocalService = [audioFile] { return asr_provider_detail::makeService(audioFile, nullptr); };
      deps.connectivity = connectivity;
      deps.buildNumber = [c] { return AppUpdater::getCurrentBuildNumber(c->read(platformChannelsProvider).messenger); };
      deps.reportOutcome = [](const Json& event, const QString& token, const QString& hub, bool urgent) {
        AsrOutcomeReporter::instance().record(event, token, hub, urgent);
      };
      auto notifier = std::make_unique<AsrNotifier>(std::move(deps));
      notifier->build();
      return notifier;
    },
    Lifetime::keepAlive);

// No keepAlive here, unlike the session it follows: the view takes the default lifetime.
NotifierProvider<AsrUiNotifier> asrUiProvider(
    "asrUiProvider",
    [](Ref& ref) -> std::unique_ptr<AsrUiNotifier> {
      return std::make_unique<asr_provider_detail::ListeningAsrUiNotifier>(ref.container());
    });

}  // namespace wendrake

namespace wendrake {

void installDefaultAsrEndpoints() { asr::AsrService::setFallbackEndpoints({}); }

}  // namespace wendrake
