/*
 * Publishes the speech vocabulary of the current account, first from the preference cache and then
 * from the hub. Both sources pass through AsrLexicon::fromJson, so they obey the same rules.
 * load() starts a new generation and spawns refresh(), which compares that generation after its
 * wait to discard a reply for an account no longer current.
 */
#include "app/services/voice/asr_lexicon.h"

#include <set>

#include "app/services/hub/hub_url.h"
#include "runtime/async/spawn.h"
#include "runtime/net/http_client.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace asr_lexicon_detail {

constexpr Millis kLexiconTimeout{12'000};

// None: present but neither a list nor null.
std::optional<QStringList> termList(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QStringList{};
  if (!it->is_array()) return std::nullopt;
  return json::textItems(*it);
}

}  // namespace asr_lexicon_detail

std::optional<AsrLexicon> AsrLexicon::fromJson(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  AsrLexicon out;
  std::optional<QStringList> global = asr_lexicon_detail::termList(object, "global");
  if (!global) return std::nullopt;
  out.global = std::move(*global);
  const auto repos = object.find("repos");
  // A "repos" that is not an object is ignored, whereas a malformed entry inside it rejects the
  // whole lexicon.
  if (repos != object.end() && repos->is_object()) {
    for (auto it = repos->begin(); it != repos->end(); ++it) {
      // Wrapping the value under a key lets termList apply the same rules as for "global": null
      // becomes an empty list.
      Json one = Json::object();
      one["t"] = it.value();
      std::optional<QStringList> terms = asr_lexicon_detail::termList(one, "t");
      if (!terms) return std::nullopt;
      out.repos[QString::fromStdString(it.key())] = std::move(*terms);
    }
  }
  return out;
}

// Repository terms come first, so they are the last to be cut. With ["Qt", "hub"] for the
// repository and ["qt", "Json"] globally, a limit of 3 gives Qt, hub, Json and a limit of 2 gives
// Qt, hub.
QStringList AsrLexicon::termsFor(const std::optional<QString>& repo, int limit) const {
  QStringList out;
  std::set<QString> seen;
  auto add = [&](const QStringList& terms) {
    for (const QString& term : terms) {
      if (out.size() >= limit) return;
      if (term.isEmpty() || !seen.insert(term.toLower()).second) continue;
      out << term;
    }
  };
  if (repo) {
    if (const auto it = repos.find(*repo); it != repos.end()) add(it->second);
  }
  add(global);
  return out;
}

AsrLexiconNotifier::AsrLexiconNotifier(AsrLexiconDeps deps)
    : Notifier<AsrLexicon>(AsrLexicon{}), deps_(std::move(deps)), alive_(std::make_shared<bool>(true)) {}

// A suspended refresh holds its own reference to this flag and reads it before touching the
// object.
AsrLexiconNotifier::~AsrLexiconNotifier() { *alive_ = false; }

QString AsrLexiconNotifier::cacheKey(const std::optional<QString>& accountId) {
  return QString::fromLatin1(kAsrLexiconKeyPrefix) +
         (accountId && !accountId->isEmpty() ? *accountId : QStringLiteral("anon"));
}

void AsrLexiconNotifier::load() {
  ++generation_;
  refreshing_ = false;  // a refresh of the previous account is dropped when it ends
  AsrLexicon lexicon;
  PreferenceStore* prefs = deps_.prefs ? deps_.prefs() : nullptr;
  if (prefs) {
    const std::optional<QString> cached = prefs->getString(cacheKey(deps_.accountId ? deps_.accountId() : std::nullopt));
    if (cached && !cached->isEmpty()) {
      if (const std::optional<Json> j = json::parse(cached->toUtf8())) {
        if (std::optional<AsrLexicon> l = AsrLexicon::fromJson(*j)) lexicon = std::move(*l);
      }
    }
  }
  // Published even when nothing was cached, so the previous account's terms are replaced at once.
  setState(std::move(lexicon));
  spawn(refresh(), "asr.lexicon_refresh");
}

QCoro::Task<void> AsrLexiconNotifier::refresh() {
  if (refreshing_) co_return;
  const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
  if (!token || token->isEmpty()) co_return;
  const QString hub = deps_.hubUrl ? deps_.hubUrl() : QString();
  const QUrl url(hubHttpBase(hub) + QStringLiteral("/v1/asr/lexicon"));
  if (hub.isEmpty() || !mayCarryToken(url)) co_return;
  // Taken before the wait: the flag outlives this object, and the account names the cache entry
  // the reply belongs to.
  const std::shared_ptr<bool> alive = alive_;
  const quint64 generation = generation_;
  const std::optional<QString> account = deps_.accountId ? deps_.accountId() : std::nullopt;
  refreshing_ = true;
  HttpRequest request{.method = "GET", .url = url, .bearerToken = *token};
  request.connectTimeout = asr_lexicon_detail::kLexiconTimeout;
  request.responseTimeout = Millis(0);
  request.usageTag = QStringLiteral("asr_lexicon");
  std::optional<HttpResponse> response;
  {
    HttpClient client;
    auto sending = client.send(std::move(request));
    auto answer = co_await std::move(sending);
    if (answer) response = std::move(answer).value();
  }
  // The flag is tested first because generation_ is a member. After a newer load, refreshing_
  // belongs to that load's refresh and must not be cleared here.
  if (!*alive || generation != generation_) co_return;
  refreshing_ = false;
  if (!response || response->status != 200) co_return;
  const std::optional<Json> j = json::parse(response->body);
  if (!j) co_return;
  std::optional<AsrLexicon> lexicon = AsrLexicon::fromJson(*j);
  if (!lexicon) co_return;
  setState(std::move(*lexicon));
  // The body is stored as received, and only after it parsed, so a malformed reply does not
  // overwrite a usable cache entry.
  if (PreferenceStore* prefs = deps_.prefs ? deps_.prefs() : nullptr) {
    (void)prefs->setString(cacheKey(account), QString::fromUtf8(response->body));
  }
}

}  // namespace wendrake
