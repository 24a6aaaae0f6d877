#pragma once
// Accepting and dismissing the hub's follow-up candidates of a pane. Neither raises:
// accept reports whether the hub answered 200, dismiss is fire-and-forget. Signed
// out, nothing is sent. Failures are logged with "[followups] ".

#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/models/work_followup.h"
#include "app/services/work_resume/work_authed_post.h"
#include "runtime/clock/clock.h"

namespace wendrake {

inline constexpr Millis kFollowupAcceptAnswerTimeout{12'000};
inline constexpr Millis kFollowupDismissAnswerTimeout{8'000};

// POST "/v1/work/followups/accept" of {"paneKey", "node" (each when given), "paneId",
// "sourceTitle", "candidates"}; false for an empty list without a request.
QCoro::Task<bool> acceptFollowups(WorkHubAccess access, std::vector<WorkFollowup> candidates,
                                  std::optional<QString> hubNodeName, QString paneId,
                                  std::optional<QString> paneKey, QString sourceTitle);
// POST "/v1/work/followups/dismiss" of {"paneKey"}; nothing for an absent or empty key.
QCoro::Task<void> dismissFollowups(WorkHubAccess access, std::optional<QString> paneKey);

}  // namespace wendrake
