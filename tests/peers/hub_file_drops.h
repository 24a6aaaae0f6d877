#pragma once
// The test hub's file-drop service under "/v1/file-drops/": settings, sets, defaults,
// history, batches with their item reports, and titles, held in memory per account
// (the bearer token's "acct" claim, or the token itself when it is not one of the
// hub's). Any path can be given scripted answers that take precedence; requests are
// recorded by the hub as usual.

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

class HubFileDrops {
 public:
  struct Account {
    Json defaults = Json{{"enabled", true}, {"defaultBasePath", "~/wendrake-drops"}};
    std::vector<Json> sets;
    std::vector<Json> batches;  // oldest first
  };

  // Installs its routes on `hub`, which must outlive it.
  explicit HubFileDrops(TestHub& hub);

  Account& account(const QString& accountId) { return accounts_[accountId]; }
  // The built-in "Tax receipts" set, as the real hub gives a new account.
  void seedBuiltInSet(const QString& accountId);
  // The next request whose path (percent-decoded, as the hub records it) is `path`
  // gets `response`; several queue.
  void scriptNext(const QString& path, HubResponse response) { scripted_[path].push_back(std::move(response)); }
  // The title the hub suggests; none: it answers without one.
  void setTitle(std::optional<QString> title) { title_ = std::move(title); }
  // A batch by id over all accounts, or null.
  const Json* batch(const QString& batchId) const;

 private:
  HubResponse answer(const HubRequest& request);
  HubResponse normalAnswer(const HubRequest& request);

  std::map<QString, Account> accounts_;
  std::map<QString, std::deque<HubResponse>> scripted_;
  std::optional<QString> title_ = QStringLiteral("Suggested title");
  int nextId_ = 0;
};

}  // namespace wendrake::peers
