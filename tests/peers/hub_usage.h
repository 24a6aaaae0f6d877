#pragma once
// The test hub's copy of the clients' data usage: "GET /usage/recent" answers the
// minute buckets of the asked "client_id" from "since" on, at most "limit" (and at
// most 5000) lines of JSON, oldest first. A client with no buckets of its own gets
// the fallback's (none unless set), made for its id. Faults are scripted per request:
// a status, silence or a body that is not bucket lines.

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "tests/peers/test_hub.h"

namespace wendrake::peers {

struct UsageBucketSpec {
  qint64 minuteStartMs = 0;
  QString network = QStringLiteral("wifi");
  qint64 osRxBytes = 0;
  qint64 osTxBytes = 0;
  // Wire category name, received, sent, events.
  struct Category {
    QString name;
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    qint64 events = 1;
  };
  std::vector<Category> categories;
};

class HubUsage {
 public:
  static constexpr int kMaxLines = 5000;

  // Installs its route on `hub`, which must outlive it.
  explicit HubUsage(TestHub& hub);

  // The line of one bucket as the client stores it, with "source" "hub".
  static Json bucketLine(const QString& clientId, const UsageBucketSpec& spec);

  void setBuckets(const QString& clientId, std::vector<UsageBucketSpec> buckets) { buckets_[clientId] = std::move(buckets); }
  // The buckets of a client that has none set; called with its id.
  void setFallback(std::function<std::vector<UsageBucketSpec>(const QString& clientId)> make) { fallback_ = std::move(make); }
  // The next request gets `response` instead; several queue.
  void scriptNext(HubResponse response) { scripted_.push_back(std::move(response)); }

  struct Seen {
    QString clientId;
    std::optional<qint64> since;
    std::optional<qint64> limit;
    QByteArray authorization;
    int lines = 0;  // bucket lines answered; 0 for a scripted answer
  };
  const std::vector<Seen>& requests() const { return seen_; }

 private:
  HubResponse answer(const HubRequest& request);

  std::map<QString, std::vector<UsageBucketSpec>> buckets_;
  std::function<std::vector<UsageBucketSpec>(const QString&)> fallback_;
  std::deque<HubResponse> scripted_;
  std::vector<Seen> seen_;
};

// A few days of a desktop's traffic ending at `nowMs`: terminal, hub and file
// categories a few minutes an hour, the OS counts a little above them.
std::vector<UsageBucketSpec> demoUsageBuckets(qint64 nowMs, int days = 3);

}  // namespace wendrake::peers
