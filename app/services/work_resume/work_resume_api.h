#pragma once
// The client of the hub's work service: a plain value of the hub's HTTP base and the
// bearer token, built anew by each caller at the moment of the call. Every operation
// is one request (see work_resume_transport.h); a status other than 200 raises
// WorkResumeError "work/<endpoint> <status>: <body>", except the hand-off brief's
// 404, which is no brief. At 200 a body that is JSON but not an object reads as an
// empty object; one that is not JSON raises.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/handoff_brief.h"
#include "app/models/resume_item.h"
#include "app/models/session_recap.h"
#include "runtime/clock/clock.h"

namespace wendrake {

struct WorkHubAccess;

inline constexpr Millis kWorkSearchTimeout{12'000};
inline constexpr Millis kWorkBriefTimeout{12'000};
inline constexpr Millis kWorkRecapBuildTimeout{60'000};

struct WorkResumeApi {
  QString baseUrl;
  std::optional<QString> accessToken;

  // From the hub address and access token as they stand now.
  static WorkResumeApi current(const WorkHubAccess& access);

  // GET "/v1/work/resume"; logs "search.timing", and "search.failed" before raising.
  QCoro::Task<WorkSearchResult> searchResult(int limit, QString query, bool unified,
                                             std::optional<QString> excludePaneKey = std::nullopt,
                                             Millis timeout = kWorkSearchTimeout) const;
  QCoro::Task<std::vector<ResumeItem>> search(int limit, QString query, Millis timeout = kWorkSearchTimeout,
                                              bool unified = false) const;
  // POST "/v1/work/plan" of {"description", "asset" when given}.
  QCoro::Task<WorkPlanResult> planResult(Millis timeout, QString description = {},
                                         std::optional<WorkPlanAsset> asset = std::nullopt) const;

  // GET "/v1/work/handoff-brief"; none for 404 or a reply without a "brief" object.
  QCoro::Task<std::optional<HandoffBrief>> fetchHandoffBrief(QString machine, QString paneId) const;
  // GET "/v1/work/recap" (12 s) and POST it (60 s); none without a "recap" object.
  QCoro::Task<std::optional<SessionRecap>> fetchRecap(QString conversationId) const;
  QCoro::Task<std::optional<SessionRecap>> buildRecap(QString conversationId) const;

  static std::optional<SessionRecap> _recapFrom(const QString& body);
  // The whole milliseconds of the first "app;dur=<digits>" (case-sensitive); none
  // without one.
  static std::optional<qint64> _parseServerTiming(const std::optional<QString>& header);

  bool operator==(const WorkResumeApi&) const = default;
};

}  // namespace wendrake
