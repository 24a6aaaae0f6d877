#include "app/providers/snippets_provider.h"

#include <algorithm>

#include <QUuid>

#include "app/providers/preferences_provider.h"
#include "app/services/auth/account_data_purge.h"
#include "app/services/prefs/preference_store_ready.h"
#include "runtime/clock/clock.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr auto kSnippetsLogTag = u"snippets";

std::int64_t snippetsNowMs() { return Clock::current().wallMillis(); }

QString snippetsPrefKey(const char* key) { return QString::fromLatin1(key); }

}  // namespace

SnippetsNotifier::SnippetsNotifier(Future<PreferenceStore*> store) {
  whenPreferenceStoreReady(std::move(store), alive_, kSnippetsLogTag, QStringLiteral("restore failed"),
                           [this](PreferenceStore* prefs) { _restore(prefs); });
}

SnippetsNotifier::~SnippetsNotifier() = default;

std::vector<Snippet> SnippetsNotifier::_sorted(std::vector<Snippet> list) {
  std::stable_sort(list.begin(), list.end(), [](const Snippet& a, const Snippet& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.updatedAtMs > b.updatedAtMs;
  });
  return list;
}

void SnippetsNotifier::_apply(Change change) {
  std::vector<Snippet> next = state();
  change(next);
  setState(std::move(next));
  if (restored_) {
    _persist();
  } else {
    early_.push_back(std::move(change));
  }
}

std::optional<Snippet> SnippetsNotifier::add(const QString& body, const QString& title) {
  if (body.trimmed().isEmpty()) return std::nullopt;
  const std::int64_t now = snippetsNowMs();
  Snippet made{.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
               .body = body,
               .title = title.trimmed(),
               .pinned = false,
               .createdAtMs = now,
               .updatedAtMs = now};
  _apply([made](std::vector<Snippet>& list) {
    list.insert(list.begin(), made);
    list = _sorted(std::move(list));
  });
  return made;
}

void SnippetsNotifier::update(const QString& id, const QString& body, const QString& title) {
  const std::int64_t now = snippetsNowMs();
  _apply([id, body, title = title.trimmed(), now](std::vector<Snippet>& list) {
    for (Snippet& s : list) {
      if (s.id != id) continue;
      s.body = body;
      s.title = title;
      s.updatedAtMs = now;
    }
    list = _sorted(std::move(list));
  });
}

void SnippetsNotifier::remove(const QString& id) {
  _apply([id](std::vector<Snippet>& list) {
    std::erase_if(list, [&](const Snippet& s) { return s.id == id; });
  });
}

void SnippetsNotifier::togglePin(const QString& id) {
  const std::int64_t now = snippetsNowMs();
  _apply([id, now](std::vector<Snippet>& list) {
    for (Snippet& s : list) {
      if (s.id != id) continue;
      s.pinned = !s.pinned;
      s.updatedAtMs = now;
    }
    list = _sorted(std::move(list));
  });
}

void SnippetsNotifier::markUsed(const QString& id) {
  const std::int64_t now = snippetsNowMs();
  _apply([id, now](std::vector<Snippet>& list) {
    for (Snippet& s : list) {
      if (s.id == id) s.lastUsedAtMs = now;
    }
  });
}

void SnippetsNotifier::_restore(PreferenceStore* store) {
  store_ = store;
  std::vector<Snippet> list;
  if (!store_) {
    consoleLog(kSnippetsLogTag, QStringLiteral("restore failed: no preference store"));
  } else if (const QString stored = store_->getString(snippetsPrefKey(kStoreKey)).value_or(QString()); !stored.isEmpty()) {
    SnippetList decoded = Snippet::decodeListReporting(stored);
    if (decoded.dropped) undecodable_ = stored;
    list = _sorted(std::move(decoded.snippets));
  }
  // The changes made meanwhile, in the order they were made, on the restored list.
  for (const Change& change : early_) change(list);
  const bool changed = !early_.empty();
  early_.clear();
  restored_ = store_ != nullptr;
  setState(std::move(list));
  if (changed) _persist();
}

void SnippetsNotifier::_persist() {
  if (!store_) return;
  if (undecodable_) {
    // Entries this version could not read are kept once, before the list is overwritten.
    if (store_->setString(snippetsPrefKey(kCorruptKey), *undecodable_)) {
      consoleLog(kSnippetsLogTag, QStringLiteral("kept undecodable list"));
      undecodable_.reset();
    } else {
      consoleLog(kSnippetsLogTag, QStringLiteral("persist failed: the undecodable list could not be kept"));
      return;
    }
  }
  if (auto written = store_->setString(snippetsPrefKey(kStoreKey), Snippet::encodeList(state())); !written) {
    consoleLog(kSnippetsLogTag, QStringLiteral("persist failed: ") + written.error().message);
  }
}

NotifierProvider<SnippetsNotifier> snippetsProvider(
    "snippetsProvider",
    [](Ref& ref) {
      Completer<PreferenceStore*> store;
      store.complete(ref.read(preferenceStoreProvider));
      return std::make_unique<SnippetsNotifier>(store.future());
    },
    Lifetime::keepAlive);

PurgeParticipant snippetsPurgeParticipant() {
  return PurgeParticipant{
      .label = QStringLiteral("snippets"),
      .keys = {snippetsPrefKey(SnippetsNotifier::kStoreKey), snippetsPrefKey(SnippetsNotifier::kCorruptKey),
               QStringLiteral("wendrake_workitems_snippet_migration_v1")},
      .reset = [](ProviderContainer& container) { container.invalidate(snippetsProvider); },
  };
}

}  // namespace wendrake
