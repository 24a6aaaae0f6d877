#pragma once
// The hub's records of agent conversations ("strands"): one resumable conversation,
// the folders a search matched, the planner's proposals and the asset a plan may
// describe. Read by one strict reader each: a member of the wrong JSON type fails the
// whole reply, a missing one takes its default.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "runtime/json/record_reader.h"

namespace wendrake {

// The work feed's sections, in this order (the index is compared).
enum class WorkFeedSection { needsYou, running, earlier };

struct ResumeItem {
  QString conversationId;
  QString rowId;  // "cv:" + conversationId when the reply has none
  QString title;
  std::optional<QString> titleEmoji;  // trimmed; blank reads as none
  std::optional<QString> summary;
  QString machine;
  std::optional<QString> cwd;
  std::optional<QString> paneId;
  std::optional<QString> sessionName;
  std::optional<QString> windowIndex;
  QString paneBinding;
  std::int64_t lastActivityMs = 0;
  QString liveness = QStringLiteral("dead");
  QString action = QStringLiteral("resume-fresh");
  std::optional<QString> resumeCommand;
  double score = 0;
  std::optional<QString> agent;
  std::optional<QString> sessionId;
  std::optional<QString> forkCommand;
  QString runState = QStringLiteral("none");
  bool unread = false;
  QString kind = QStringLiteral("match");
  double semScore = 0;

  static RecordResult<ResumeItem> fromJson(const Json& json);

  WorkFeedSection section() const;
  // The last non-empty segment of the folder; none without one.
  std::optional<QString> repo() const;
  bool canFork() const { return forkCommand && !forkCommand->isEmpty(); }
  // Only a pane the hub is sure of may be acted on as this conversation's pane.
  bool paneIsConfirmed() const { return paneId.has_value() && paneBinding == QLatin1String("confirmed"); }

  bool operator==(const ResumeItem&) const = default;
};

// Read for its types only: nothing of it is kept.
struct PlaceMatch {
  std::optional<QString> machine;
  std::optional<QString> cwd;
  std::optional<QString> repo;
  std::optional<QString> remote;
  std::optional<double> score;
  QStringList matchedOn;  // the text entries of "matchedOn"

  static RecordResult<PlaceMatch> fromJson(const Json& json);
  bool operator==(const PlaceMatch&) const = default;
};

struct AnchoredStrand {
  QString conversationId;
  std::optional<QString> paneId;

  static RecordResult<AnchoredStrand> fromJson(const Json& json);
  bool operator==(const AnchoredStrand&) const = default;
};

struct RankedPlan {
  QString kind;  // "continue" and "new-session" are acted on; the rest is carried
  QString machine;
  std::optional<QString> cwd;
  std::optional<QString> repo;
  std::optional<AnchoredStrand> anchoredStrand;  // only from a JSON object
  double confidence = 0;

  static RecordResult<RankedPlan> fromJson(const Json& json);
  bool operator==(const RankedPlan&) const = default;
};

struct WorkSearchResult {
  std::vector<ResumeItem> items;
  bool operator==(const WorkSearchResult&) const = default;
};

struct WorkPlanResult {
  std::vector<RankedPlan> plans;
  std::vector<ResumeItem> items;
  bool operator==(const WorkPlanResult&) const = default;
};

// A shared item a plan request describes.
struct WorkPlanAsset {
  QString kind;  // "file" or "text"
  std::optional<QString> displayName;
  std::optional<QString> contentType;
  std::optional<QString> text;

  // "kind" always; the optional texts when present; "text" only when not empty, cut
  // to its first 2000 UTF-16 units.
  Json toJson() const;
  bool operator==(const WorkPlanAsset&) const = default;
};

}  // namespace wendrake
