#include "app/providers/asr_provider.h"

#include "app/providers/operation_journal_provider.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "app/services/voice/asr_lexicon.h"
#include "app/services/voice/asr_notifier.h"
#include "app/services/voice/asr_ui_state.h"
#include "app/services/voice/scripted_asr_session.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {

namespace asr_provider_detail {

// Holds the throttled view together with its subscription to the full state.
class ListeningAsrUiNotifier final : public AsrUiNotifier {
 public:
  explicit ListeningAsrUiNotifier(ProviderContainer& c) : AsrUiNotifier(c.state(asrProvider)) {
    sub_ = c.listen(asrProvider, [this](const AsrState& s) { onAsrState(s); });
  }

 private:
  ProviderSubscription sub_;
};

}  // namespace asr_provider_detail

Provider<std::shared_ptr<AsrRecognizer>> asrRecognizerProvider(
    "asrRecognizerProvider",
    [](Ref&) -> std::shared_ptr<AsrRecognizer> {
      if (qEnvironmentVariable("WENDRAKE_SCRIPTED_ASR") == QLatin1String("1")) {
        return std::make_shared<ScriptedAsrSession>(ScriptedAsrSession::demoScript());
      }
      return nullptr;
    },
    Lifetime::keepAlive);

Provider<AsrLexicon> asrLexiconProvider("asrLexiconProvider", [](Ref&) { return AsrLexicon{}; }, Lifetime::keepAlive);

NotifierProvider<AsrNotifier> asrProvider(
    "asrProvider",
    [](Ref& ref) {
      ProviderContainer* c = &ref.container();
      auto notifier =
          std::make_unique<AsrNotifier>([c]() -> OperationJournalNotifier& { return c->read(operationJournalProvider); });
      notifier->setRecognizer(c->read(asrRecognizerProvider));
      return notifier;
    },
    Lifetime::keepAlive);

NotifierProvider<AsrUiNotifier> asrUiProvider(
    "asrUiProvider",
    [](Ref& ref) -> std::unique_ptr<AsrUiNotifier> {
      return std::make_unique<asr_provider_detail::ListeningAsrUiNotifier>(ref.container());
    });

}  // namespace wendrake
