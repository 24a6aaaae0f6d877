#pragma once
// The assistant's conversation records: messages, the thinking indicator, the steps
// of the agent's work (activities, kept in insertion order with an index by id) and
// the structured question the agent waits on. Plain values, copied cheaply (the
// lists share their storage until one copy changes).

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "runtime/json/json.h"

namespace wendrake {

struct TessarchThinkingState {
  qint64 tokensEstimated = 0;
  qint64 durationMs = 0;
  bool operator==(const TessarchThinkingState&) const = default;
};

struct TessarchConversationMessage {
  std::optional<QString> id;  // the hub's id, on replies that came as events
  bool fromUser = false;
  QString text;
  QString status;  // "ready", "sent", "streaming", "complete", "failed"
  bool ok = true;
  // On user messages: the snapshot sent with them. Shared: never changed once made.
  std::shared_ptr<const Json> context;
  std::optional<QString> activityType;       // activity notes only
  std::optional<QString> timelineRootGroup;  // timeline markers only

  static TessarchConversationMessage user(const QString& text, Json context);
  static TessarchConversationMessage agent(const QString& text, bool ok, const QString& status,
                                           std::optional<QString> id = std::nullopt);
  static TessarchConversationMessage timeline(const QString& rootGroup);
  static TessarchConversationMessage activity(const QString& text, const QString& activityType);
  // Keeps id, sender, context, activity type and root group; always ok.
  TessarchConversationMessage copyWith(const QString& status, const QString& text) const;

  bool isTimeline() const { return timelineRootGroup.has_value(); }
  bool isActivityNote() const { return !isTimeline() && activityType.has_value(); }
  bool operator==(const TessarchConversationMessage& other) const;
};

struct TessarchActivity {
  QString activityId;
  QString groupId;
  std::optional<QString> parentGroupId;
  std::optional<QString> childGroupId;
  QString type;
  QString status;  // "active", "completed", "failed" or what the hub sent
  std::optional<QString> content;
  std::optional<QString> contentKey;
  std::optional<QString> toolName;
  qint64 sequence = 0;
  std::optional<qint64> tokensEstimated;
  bool operator==(const TessarchActivity&) const = default;
};

inline constexpr int kTessarchMaxActivities = 600;
inline constexpr int kTessarchMaxMessages = 200;

// Activities by id in insertion order. Lookup by id is constant time, so that an
// activity event costs the same however long the timeline is.
class TessarchActivityMap {
 public:
  const TessarchActivity* find(const QString& id) const;
  // Replaces in place (keeping the place in the order) or appends.
  void insert(TessarchActivity activity);
  // Removes the entries with these ids; the rest keep their order.
  void removeIds(const QSet<QString>& ids);
  qsizetype size() const { return entries_.size(); }
  bool empty() const { return entries_.isEmpty(); }
  const QList<TessarchActivity>& entries() const { return entries_; }
  auto begin() const { return entries_.cbegin(); }
  auto end() const { return entries_.cend(); }
  TessarchActivity& at(qsizetype i) { return entries_[i]; }
  bool operator==(const TessarchActivityMap& other) const { return entries_ == other.entries_; }

 private:
  QList<TessarchActivity> entries_;
  QHash<QString, qsizetype> index_;
};

// When more than `cap` are held, removes the ones with the lowest sequence.
void boundTessarchActivities(TessarchActivityMap& map, int cap = kTessarchMaxActivities);
QSet<QString> tessarchReachableGroups(const TessarchActivityMap& map, const QString& root);
// The map itself when nothing was active under the root, else a copy with those sealed.
TessarchActivityMap tessarchSealActiveUnder(const TessarchActivityMap& map, const QString& root,
                                            const QString& status, bool* changed = nullptr);
std::optional<QString> tessarchDeepestActiveActivityId(const TessarchActivityMap& map, const QString& root);
// The activities of one group, smallest sequence first (equal ones in map order).
std::vector<TessarchActivity> tessarchSortedGroup(const TessarchActivityMap& map, const QString& group);

struct TessarchQuestionChoice {
  QString id;
  QString label;
  std::optional<QString> description;
  std::optional<QString> style;
  static TessarchQuestionChoice fromJson(const Json& object);
  bool operator==(const TessarchQuestionChoice&) const = default;
};

struct TessarchPendingQuestion {
  QString id;
  QString question;
  QString inputMode;
  QList<TessarchQuestionChoice> choices;
  QString kind = QStringLiteral("free_text");
  std::optional<QString> title;
  std::optional<QString> body;
  std::optional<QString> copyText;
  std::optional<QString> codeBlock;
  std::optional<QString> placeholder;
  bool required = true;
  std::optional<QString> contextKey;

  // Raises std::invalid_argument when "interaction" or "question" is present and is
  // neither an object nor null.
  static TessarchPendingQuestion fromToolResult(const Json& result);
  bool operator==(const TessarchPendingQuestion&) const = default;
};

// The text form of a JSON value: a text as it is, a number in decimal, null none.
std::optional<QString> tessarchTextForm(const Json* value);

}  // namespace wendrake
