#pragma once
// The account's speech vocabulary from the hub ("/v1/asr/lexicon"): global terms and
// terms per repository, which dictation sends to the recogniser as context. Cached
// per account ("asr_lexicon_" + account id, or "anon"), reloaded when the signed-in
// account changes so that one account's words never reach another's dictation.
// Best effort: failures keep the lexicon in use and are not shown.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "runtime/json/json.h"
#include "runtime/providers/notifier.h"

namespace wendrake {

class PreferenceStore;

inline constexpr int kAsrLexiconMaxTerms = 50;
inline constexpr const char* kAsrLexiconKeyPrefix = "asr_lexicon_";

struct AsrLexicon {
  QStringList global;
  std::map<QString, QStringList> repos;  // by repository (folder) name

  // None when a "global" or repository member is neither a list nor null; elements
  // that are not texts are dropped.
  static std::optional<AsrLexicon> fromJson(const Json& object);
  // The repository's terms, then the global ones, each once ignoring case (the first
  // spelling wins), at most `limit`.
  QStringList termsFor(const std::optional<QString>& repo, int limit = kAsrLexiconMaxTerms) const;
  bool operator==(const AsrLexicon&) const = default;
};

struct AsrLexiconDeps {
  std::function<PreferenceStore*()> prefs;
  std::function<std::optional<QString>()> accessToken;
  std::function<std::optional<QString>()> accountId;
  std::function<QString()> hubUrl;
};

class AsrLexiconNotifier : public Notifier<AsrLexicon> {
 public:
  explicit AsrLexiconNotifier(AsrLexiconDeps deps);
  ~AsrLexiconNotifier() override;

  // The cached copy of the present account, then a refresh. Called at creation and
  // whenever the account changes (a reply for an earlier account is dropped).
  void load();
  QCoro::Task<void> refresh();
  QStringList termsFor(const std::optional<QString>& repo) const { return state().termsFor(repo); }
  bool refreshing() const { return refreshing_; }
  static QString cacheKey(const std::optional<QString>& accountId);

 private:
  AsrLexiconDeps deps_;
  bool refreshing_ = false;
  quint64 generation_ = 0;  // one per load
  std::shared_ptr<bool> alive_;
};

}  // namespace wendrake
