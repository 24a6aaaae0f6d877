#pragma once
// The client of the hub's language-model cost report: the hub HTTP base and the
// access token it calls with (none when signed out). Every call asks the hub again;
// nothing is cached or retried.

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "runtime/clock/clock.h"
#include "runtime/core/result.h"

namespace wendrake {

enum class LlmCostPeriod { today, week, month, total };
// "today", "week", "month", "total".
QString llmCostPeriodWireName(LlmCostPeriod period);

struct LlmCostTotals {
  qint64 calls = 0;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
  double costCny = 0;
  bool operator==(const LlmCostTotals&) const = default;
};

struct LlmCostAccount {
  QString accountId;
  QString username;
  qint64 calls = 0;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
  double costCny = 0;
  bool operator==(const LlmCostAccount&) const = default;
};

struct LlmCostOverview {
  std::vector<LlmCostAccount> accounts;  // in reply order
  LlmCostTotals totals;
  bool operator==(const LlmCostOverview&) const = default;
};

// One task or one model of an account.
struct LlmCostBreakdownRow {
  QString key;
  qint64 calls = 0;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
  double costCny = 0;
  bool operator==(const LlmCostBreakdownRow&) const = default;
};

struct LlmCostAccountDetail {
  LlmCostTotals totals;
  std::vector<LlmCostBreakdownRow> byTask;   // by cost, highest first
  std::vector<LlmCostBreakdownRow> byModel;  // by cost, highest first
  bool operator==(const LlmCostAccountDetail&) const = default;
};

// Why a cost request failed. `unauthorized` is the hub refusing the caller (401 or
// 403); the pages tell it apart from every other failure.
struct LlmCostError {
  enum class Kind { unauthorized, status, shape, type, decode, transport, timeout };
  Kind kind = Kind::transport;
  QString message;
  int status = 0;

  bool isUnauthorized() const { return kind == Kind::unauthorized; }
  // "LlmCostError: " and the message.
  QString toString() const;
  bool operator==(const LlmCostError&) const = default;
};

template <class T>
using LlmCostResult = Result<T, LlmCostError>;

struct LlmCostService {
  // Until the connection is up and the request has gone out.
  static constexpr Millis kConnectTimeout{8'000};
  // The whole exchange: a hub that accepts and never answers ends the call here.
  static constexpr Millis kDeadline{20'000};

  QString baseUrl;
  std::optional<QString> accessToken;
  bool operator==(const LlmCostService&) const = default;

  // GET "/v1/admin/llm-costs?period=..." ("&account_id=..." for one account). The
  // task holds copies of the base and token: the service value may go meanwhile.
  // Always completes, with the records or the failure; never throws.
  QCoro::Task<LlmCostResult<LlmCostOverview>> overview(LlmCostPeriod period) const;
  QCoro::Task<LlmCostResult<LlmCostAccountDetail>> account(const QString& accountId, LlmCostPeriod period) const;
};

}  // namespace wendrake
