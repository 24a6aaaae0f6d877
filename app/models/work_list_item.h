#pragma once
// One row of the unified work list: a live pane, a resumable agent conversation
// (strand), a recently visited page or a custom-grouping container. Rows are values:
// every change is a copy, and a copy keeps the search text of the row it was made
// from. Enum positions are compared and stored, so their order is fixed.

#include <cstdint>
#include <initializer_list>
#include <optional>

#include <QList>
#include <QString>

#include "app/models/work_close_target.h"
#include "app/models/work_followup.h"

namespace wendrake {

enum class WorkRowKind : std::uint8_t { strand, pane, visit };
enum class WorkPresence : std::uint8_t { focused, onScreen, offScreen };
enum class WorkAttention : std::uint8_t { needsYou, running, idle };
enum class WorkLifecycle : std::uint8_t { live, captured, unreachable, closed };
enum class WorkQuietReason : std::uint8_t { none, cleared, sleeping, olderThanWindow, unopenable };
enum class WorkRowStatus : std::uint8_t { needsYou, running, idle, closed, unreachable, captured, neutral, closing };
// The presence dot of a status glyph, one to one with WorkPresence.
enum class WorkRowPresence : std::uint8_t { focused, onScreen, offScreen };

// A small set of one enum's values (at most 32 of them), compared by members.
template <class E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> values) {
    for (E v : values) insert(v);
  }
  constexpr void insert(E v) { bits_ |= bit(v); }
  constexpr void remove(E v) { bits_ &= ~bit(v); }
  constexpr bool contains(E v) const { return (bits_ & bit(v)) != 0; }
  constexpr bool isEmpty() const { return bits_ == 0; }
  constexpr int size() const { return __builtin_popcount(bits_); }
  constexpr bool operator==(const EnumSet&) const = default;

 private:
  static constexpr std::uint32_t bit(E v) { return std::uint32_t{1} << static_cast<unsigned>(v); }
  std::uint32_t bits_ = 0;
};

// The tmux address a pane row opens. A plain value without equality of its own.
struct WorkListTarget {
  QString connectionId;
  QString sessionName;
  int windowIndex = 0;
  QString paneId;
};

// The fields a copy may replace; a field left none keeps its value.
struct WorkListItemCopy {
  std::optional<QString> title;
  // Only read when `title` is given: then it replaces the original title, so none clears it.
  std::optional<QString> titleOriginal;
  std::optional<QString> titleEmoji;
  std::optional<bool> quiet;
  std::optional<WorkQuietReason> quietReason;
  std::optional<QString> parentId;
  std::optional<QString> parentLabel;
};

struct WorkListItem {
  QString id;
  QString title;
  std::optional<QString> titleOriginal;
  std::optional<QString> titleEmoji;
  WorkRowKind kind = WorkRowKind::pane;
  std::optional<QString> machine;
  std::optional<QString> session;  // "—" for a strand without one
  std::optional<QString> repo;
  std::optional<QString> cwd;
  std::optional<QString> paneId;
  std::optional<WorkCloseTarget> closeTarget;
  std::optional<QString> agent;
  WorkPresence presence = WorkPresence::offScreen;
  WorkAttention attention = WorkAttention::idle;
  WorkLifecycle lifecycle = WorkLifecycle::live;
  bool machineReachable = true;
  qint64 lastActivity = 0;  // milliseconds since the Unix epoch
  std::optional<QString> summary;
  std::optional<qint64> lastReadAt;  // milliseconds since the Unix epoch
  bool quiet = false;
  WorkQuietReason quietReason = WorkQuietReason::none;
  QList<WorkFollowup> followups;
  std::optional<QString> paneKey;
  std::optional<QString> parentId;
  std::optional<QString> parentLabel;
  bool container = false;
  int memberCount = 0;
  bool matched = true;
  // Title, repo, session, machine and agent joined by single blanks, lower-cased once
  // when the row is built (make()); search words are matched against it.
  QString searchText;
  bool closing = false;

  // The row of `fields` with its search text formed; what builders call.
  static WorkListItem make(WorkListItem fields);

  // The trimmed session unless empty or "—", else the trimmed repo unless empty.
  std::optional<QString> projectKey() const;
  // No agent, or only blanks.
  bool isShell() const;
  WorkListItem _copy(const WorkListItemCopy& changes) const;
  WorkListItem withTitle(const QString& title, std::optional<QString> titleEmoji = std::nullopt,
                         std::optional<QString> titleOriginal = std::nullopt) const;
  // Quiet, as read before the read window.
  WorkListItem foldedAs() const;

  bool operator==(const WorkListItem&) const = default;
};

// The display status: closing, then captured, needs you, running, unreachable, closed, else idle.
WorkRowStatus workRowStatusOf(const WorkListItem& row);

// Diagnostic text forms: the type name, a point and the value name.
QString toString(WorkRowKind value);
QString toString(WorkPresence value);
QString toString(WorkAttention value);
QString toString(WorkLifecycle value);
QString toString(WorkQuietReason value);
QString toString(WorkRowStatus value);
// "Type.value" for the text forms above; "?" for a value outside `names`.
QString workEnumText(const char* type, std::initializer_list<const char*> names, unsigned index);
// The value name alone ("needsYou"), which the status grouping keys on.
QString valueName(WorkAttention value);

}  // namespace wendrake
