/*
 * Answers the "/v1/file-drops/" requests from JSON kept in memory per account. A request first
 * meets the answers scripted for its path; with none left it goes to `normalAnswer`, which finds
 * the account from the bearer token, splits the path and picks a branch by segments and method.
 * The branches edit the account's JSON in place, so later requests see the change. Set and batch
 * ids come from one counter shared by the accounts, and timestamps come from the runtime clock.
 */
#include "tests/peers/hub_file_drops.h"

#include <QDateTime>
#include <QUrl>

#include "runtime/clock/clock.h"

namespace wendrake::peers {
namespace {

// The account of the request: the hub's own tokens name it in their "acct" claim;
// any other bearer token stands for an account of its own.
std::optional<QString> accountOf(const HubRequest& request) {
  // A header of seven characters or fewer has no token after "Bearer " and gives no account, which
  // `normalAnswer` turns into a 401. A token that yields no "acct" text falls through to the last
  // line and is itself the account id: "Bearer alice" means account "alice".
  const QByteArray header = request.header("Authorization");
  if (!header.startsWith("Bearer ") || header.size() <= 7) return std::nullopt;
  const QByteArray token = header.mid(7);
  const QList<QByteArray> parts = token.split('.');
  if (parts.size() == 3) {
    const auto payload = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
    if (payload) {
      if (const std::optional<Json> claims = json::parse(*payload)) {
        if (auto account = json::readQString(*claims, "acct")) return account;
      }
    }
  }
  return QString::fromLatin1(token);
}

// The path's segments after "/v1/file-drops/", each percent-decoded on its own, so
// an id holding "/" stays one segment.
QStringList segmentsOf(const HubRequest& request) {
  // Works on the raw target, because decoding first would turn "%2F" into a separator.
  // "/v1/file-drops/batches/a%2Fb/items/x/dropped?y=1" gives "batches", "a/b", "items", "x" and
  // "dropped"; a trailing slash adds an empty segment, which changes the count the branches test.
  QByteArray target = request.target;
  if (const qsizetype query = target.indexOf('?'); query >= 0) target.truncate(query);
  const QByteArray prefix = "/v1/file-drops/";
  if (!target.startsWith(prefix)) return {};
  QStringList out;
  for (const QByteArray& part : target.mid(prefix.size()).split('/')) out << QUrl::fromPercentEncoding(part);
  return out;
}

QString nowText() { return QDateTime::fromMSecsSinceEpoch(Clock::current().wallMillis()).toUTC().toString(Qt::ISODateWithMs); }

// Copies the keys a set takes from `body` over `set`.
void applySetFields(Json& set, const Json& body) {
  // A key missing from the body leaves the set's value alone, so the same code serves creation and
  // PATCH.
  for (const char* key : {"name", "folderSlug", "acceptsFiles", "acceptsText", "defaultMachineId", "defaultBasePath",
                          "askDestinationEveryTime", "sortOrder"}) {
    if (body.contains(key)) set[key] = body[key];
  }
  // A null "defaultMachineId" clears the default: the key is removed instead of being kept as
  // null.
  if (set.contains("defaultMachineId") && set["defaultMachineId"].is_null()) set.erase("defaultMachineId");
}

}  // namespace

HubFileDrops::HubFileDrops(TestHub& hub) {
  hub.routePrefix("*", QStringLiteral("/v1/file-drops/"), [this](const HubRequest& r) { return answer(r); });
}

// A second call for the same account adds another entry with the same "setId"; lookups by id then
// stop at the first.
void HubFileDrops::seedBuiltInSet(const QString& accountId) {
  const QString now = nowText();
  accounts_[accountId].sets.push_back(Json{{"setId", "tax-receipts"},
                                           {"name", "Tax receipts"},
                                           {"folderSlug", "tax-receipts"},
                                           {"acceptsFiles", true},
                                           {"acceptsText", true},
                                           {"defaultBasePath", "~/wendrake-drops"},
                                           {"askDestinationEveryTime", false},
                                           {"sortOrder", 0},
                                           {"createdAt", json::toStd(now)},
                                           {"updatedAt", json::toStd(now)}});
}

const Json* HubFileDrops::batch(const QString& batchId) const {
  for (const auto& [id, account] : accounts_) {
    for (const Json& b : account.batches) {
      // The pointer leads into the account's vector, so it holds only until another batch is added
      // to that account.
      if (json::readQString(b, "batchId") == batchId) return &b;
    }
  }
  return nullptr;
}

HubResponse HubFileDrops::answer(const HubRequest& request) {
  // Scripts are consulted before the bearer token, so a scripted answer also reaches a request
  // without one. Each answer is used once; when the queue is empty the path gets normal answers
  // again.
  if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
    HubResponse response = std::move(it->second.front());
    it->second.pop_front();
    return response;
  }
  return normalAnswer(request);
}

HubResponse HubFileDrops::normalAnswer(const HubRequest& request) {
  const std::optional<QString> accountId = accountOf(request);
  if (!accountId) return HubResponse::error(401, QStringLiteral("unauthorized"));
  // The account comes into being with its default settings on its first request, so it needs no
  // registration.
  Account& account = accounts_[*accountId];
  const QStringList parts = segmentsOf(request);
  const QByteArray& method = request.method;
  // A missing or unreadable body counts as an empty object, and the branches then find no keys to
  // copy.
  const Json body = request.json().value_or(Json::object());
  const QString first = parts.value(0);

  if (first == QLatin1String("settings") && parts.size() == 1 && method == "GET") {
    Json sets = Json::array();
    for (const Json& set : account.sets) {
      if (!set.contains("archivedAt")) sets.push_back(set);
    }
    return HubResponse::json(Json{{"defaults", account.defaults}, {"sets", sets}, {"generatedAt", json::toStd(nowText())}});
  }
  if (first == QLatin1String("defaults") && parts.size() == 1 && method == "POST") {
    for (const char* key : {"enabled", "defaultMachineId", "defaultBasePath"}) {
      if (body.contains(key)) account.defaults[key] = body[key];
    }
    if (account.defaults.contains("defaultMachineId") && account.defaults["defaultMachineId"].is_null()) {
      account.defaults.erase("defaultMachineId");
    }
    return HubResponse::json(Json{{"ok", true}, {"defaults", account.defaults}});
  }
  if (first == QLatin1String("sets")) {
    if (parts.size() == 1 && method == "POST") {
      // The counter also numbers batches: if the first set is "set-1", a batch made next is
      // "fdb-2".
      Json set = Json{{"setId", "set-" + std::to_string(++nextId_)}, {"createdAt", json::toStd(nowText())}};
      applySetFields(set, body);
      set["updatedAt"] = set["createdAt"];
      account.sets.push_back(set);
      return HubResponse::json(Json{{"set", set}});
    }
    if (parts.size() == 2) {
      for (Json& set : account.sets) {
        if (json::readQString(set, "setId") != parts[1]) continue;
        if (method == "PATCH") {
          applySetFields(set, body);
          set["updatedAt"] = json::toStd(nowText());
          return HubResponse::json(Json{{"set", set}});
        }
        if (method == "DELETE") {
          // Deleting only stamps the set. It stays in the vector, drops out of the settings reply
          // and can still be found by id.
          set["archivedAt"] = json::toStd(nowText());
          return HubResponse::json(Json{{"ok", true}});
        }
      }
      // Also reached for a known id when the method is neither PATCH nor DELETE.
      return HubResponse::error(404, QStringLiteral("set_not_found"));
    }
  }
  if (first == QLatin1String("history") && parts.size() == 1 && method == "GET") {
    Json batches = Json::array();
    for (auto it = account.batches.rbegin(); it != account.batches.rend(); ++it) batches.push_back(*it);
    return HubResponse::json(Json{{"batches", batches}, {"generatedAt", json::toStd(nowText())}});
  }
  if (first == QLatin1String("title") && parts.size() == 1 && method == "POST") {
    if (!title_) return HubResponse::json(Json{{"ok", true}});
    return HubResponse::json(Json{{"title", json::toStd(*title_)}});
  }
  if (first == QLatin1String("batches")) {
    if (parts.size() == 1 && method == "POST") {
      const std::string batchId = "fdb-" + std::to_string(++nextId_);
      Json items = Json::array();
      if (const Json* sent = json::readArray(body, "items")) {
        int index = 0;
        for (const Json& item : *sent) {
          Json kept = item.is_object() ? item : Json::object();
          // The index counts only items that came without an id: in batch "fdb-3" the first such
          // item becomes "fdb-3-1". An entry that is not an object is kept as an empty one, so the
          // reply has as many items as were sent.
          if (!kept.contains("itemId")) kept["itemId"] = batchId + "-" + std::to_string(++index);
          kept["batchId"] = batchId;
          kept["status"] = "accepted";
          items.push_back(kept);
        }
      }
      const std::string now = json::toStd(nowText());
      Json batch = Json{{"batchId", batchId}, {"status", "accepted"}, {"transportMode", "pending"}, {"createdAt", now},
                        {"updatedAt", now}};
      for (const char* key : {"setId", "selectedMachineId", "selectedBasePath", "selectedFolderSlug", "sourceAndroidPackage"}) {
        // Values that are not text are left out of the batch without an error.
        if (body.contains(key) && body[key].is_string()) batch[key] = body[key];
      }
      batch["items"] = items;
      account.batches.push_back(batch);
      return HubResponse::json(Json{{"batch", batch}});
    }
    if (parts.size() == 5 && parts[2] == QLatin1String("items") && method == "POST" &&
        (parts[4] == QLatin1String("dropped") || parts[4] == QLatin1String("failed"))) {
      for (Json& batch : account.batches) {
        if (json::readQString(batch, "batchId") != parts[1]) continue;
        for (Json& item : batch["items"]) {
          if (json::readQString(item, "itemId") != parts[3]) continue;
          const bool dropped = parts[4] == QLatin1String("dropped");
          // Must be set before the loop below, which derives the batch's status from the items'
          // statuses, this one included.
          item["status"] = dropped ? "dropped" : "failed";
          for (const char* key : {"remotePath", "sizeBytes", "contentHash", "error"}) {
            if (body.contains(key)) item[key] = body[key];
          }
          if (dropped && body.contains("transportMode")) batch["transportMode"] = body["transportMode"];
          bool allDropped = true;
          bool anyFailed = false;
          for (const Json& other : batch["items"]) {
            allDropped = allDropped && other.value("status", "") == "dropped";
            anyFailed = anyFailed || other.value("status", "") == "failed";
          }
          // A failure outweighs items still open: dropped, failed, accepted gives
          // "needs_attention", while dropped, accepted, accepted gives "uploading". The batch
          // turns "dropped" only once its last item has.
          batch["status"] = allDropped ? "dropped" : anyFailed ? "needs_attention" : "uploading";
          batch["updatedAt"] = json::toStd(nowText());
          return HubResponse::json(Json{{"ok", true}});
        }
      }
      // Covers an unknown batch as well as an unknown item in a known batch.
      return HubResponse::error(404, QStringLiteral("item_not_found"));
    }
  }
  return HubResponse::error(404, QStringLiteral("not_found"));
}

}  // namespace wendrake::peers
