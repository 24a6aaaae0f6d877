/*
 * Builds work rows, derives changed copies and works out their project key, display status and
 * text forms. make() forms the search text once, and withTitle() and foldedAs() go through
 * _copy(), which leaves it alone, so a retitled row is still found by its earlier title. The text
 * forms look names up by enum position, except for WorkAttention, which goes through valueName().
 */
#include "app/models/work_list_item.h"

namespace wendrake {

namespace {

const QString kNoSession = QStringLiteral("\u2014");

}  // namespace

WorkListItem WorkListItem::make(WorkListItem fields) {
  const QChar blank(u' ');
  QString text;
  text.reserve(fields.title.size() + 48);
  text += fields.title;
  text += blank;
  // An absent field adds nothing but its separator stays: title "Fix" with only agent "Bot" gives
  // "fix", four blanks, "bot".
  text += fields.repo.value_or(QString());
  text += blank;
  text += fields.session.value_or(QString());
  text += blank;
  text += fields.machine.value_or(QString());
  text += blank;
  text += fields.agent.value_or(QString());
  fields.searchText = text.toLower();
  return fields;
}

std::optional<QString> WorkListItem::projectKey() const {
  if (session) {
    const QString trimmed = session->trimmed();
    // A blank session or the dash placeholder falls through to the repo. Otherwise the session
    // wins: session "main" with repo "app" gives "main".
    if (!trimmed.isEmpty() && trimmed != kNoSession) return trimmed;
  }
  if (repo) {
    const QString trimmed = repo->trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return std::nullopt;
}

bool WorkListItem::isShell() const { return !agent || agent->trimmed().isEmpty(); }

WorkListItem WorkListItem::_copy(const WorkListItemCopy& changes) const {
  WorkListItem copy = *this;
  if (changes.title) {
    copy.title = *changes.title;
    copy.titleOriginal = changes.titleOriginal;
  }
  // From here on none means keep, so a copy can set an emoji or a parent but not clear one.
  if (changes.titleEmoji) copy.titleEmoji = changes.titleEmoji;
  if (changes.quiet) copy.quiet = *changes.quiet;
  if (changes.quietReason) copy.quietReason = *changes.quietReason;
  if (changes.parentId) copy.parentId = changes.parentId;
  if (changes.parentLabel) copy.parentLabel = changes.parentLabel;
  return copy;
}

WorkListItem WorkListItem::withTitle(const QString& newTitle, std::optional<QString> newEmoji,
                                     std::optional<QString> newOriginal) const {
  // The two optional arguments differ when left out: the old emoji stays, but the old original
  // title is cleared, since a title is given.
  return _copy({.title = newTitle, .titleOriginal = std::move(newOriginal), .titleEmoji = std::move(newEmoji)});
}

WorkListItem WorkListItem::foldedAs() const {
  return _copy({.quiet = true, .quietReason = WorkQuietReason::olderThanWindow});
}

// The first match wins, so the order is the rule: a captured row that needs you shows captured,
// and a running row on an unreachable machine shows running.
WorkRowStatus workRowStatusOf(const WorkListItem& row) {
  if (row.closing) return WorkRowStatus::closing;
  if (row.lifecycle == WorkLifecycle::captured) return WorkRowStatus::captured;
  if (row.attention == WorkAttention::needsYou) return WorkRowStatus::needsYou;
  if (row.attention == WorkAttention::running) return WorkRowStatus::running;
  if (row.lifecycle == WorkLifecycle::unreachable) return WorkRowStatus::unreachable;
  if (row.lifecycle == WorkLifecycle::closed) return WorkRowStatus::closed;
  return WorkRowStatus::idle;
}

QString workEnumText(const char* type, std::initializer_list<const char*> names, unsigned index) {
  // Each list must follow its enum's order, as a name is found by position alone. Index 3 with
  // three names gives "?" instead of reading past the end.
  const char* name = index < names.size() ? names.begin()[index] : "?";
  return QString::fromLatin1(type) + u'.' + QString::fromLatin1(name);
}

QString toString(WorkRowKind value) {
  return workEnumText("WorkRowKind", {"strand", "pane", "visit"}, static_cast<unsigned>(value));
}
QString toString(WorkPresence value) {
  return workEnumText("WorkPresence", {"focused", "onScreen", "offScreen"}, static_cast<unsigned>(value));
}
QString toString(WorkAttention value) { return QStringLiteral("WorkAttention.") + valueName(value); }
QString toString(WorkLifecycle value) {
  return workEnumText("WorkLifecycle", {"live", "captured", "unreachable", "closed"}, static_cast<unsigned>(value));
}
QString toString(WorkQuietReason value) {
  return workEnumText("WorkQuietReason",
                      {"none", "cleared", "sleeping", "olderThanWindow", "unopenable"},
                      static_cast<unsigned>(value));
}
QString toString(WorkRowStatus value) {
  return workEnumText("WorkRowStatus",
                      {"needsYou", "running", "idle", "closed", "unreachable", "captured", "neutral", "closing"},
                      static_cast<unsigned>(value));
}

QString valueName(WorkAttention value) {
  switch (value) {
    case WorkAttention::needsYou: return QStringLiteral("needsYou");
    case WorkAttention::running: return QStringLiteral("running");
    case WorkAttention::idle: break;
  }
  // Shared by idle and values outside the enum, so this form never yields "?".
  return QStringLiteral("idle");
}

}  // namespace wendrake
