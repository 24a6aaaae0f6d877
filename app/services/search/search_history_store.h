#pragma once
// The recent pane searches: newest first, at most 12, no two equal when compared in
// lower case, stored under "search_history_v1" as a JSON array of texts. The stored
// list is read on a later turn; queries recorded before that go in front of the
// stored ones instead of replacing them. Part of the account data the purge clears.

#include <QStringList>

#include "runtime/async/completer.h"
#include "runtime/providers/notifier.h"
#include "runtime/providers/provider.h"

namespace wendrake {

class PreferenceStore;

inline constexpr const char* kSearchHistoryKey = "search_history_v1";
inline constexpr int kSearchHistoryLimit = 12;

class SearchHistoryNotifier final : public Notifier<QStringList> {
 public:
  // Loads once `store` completes; a null store keeps the history in memory only.
  explicit SearchHistoryNotifier(Future<PreferenceStore*> store);
  ~SearchHistoryNotifier() override;

  // Puts the trimmed query first and saves; a blank query is ignored.
  void record(const QString& query);
  bool loaded() const { return loaded_; }

  // `front` then `rest`, leaving out case-insensitive repeats, cut to the limit.
  static QStringList _merged(const QStringList& front, const QStringList& rest);

 private:
  void _load(PreferenceStore* store);
  void _persist();

  PreferenceStore* store_ = nullptr;
  bool loaded_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace wendrake
