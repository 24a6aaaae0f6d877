/*
 * Gives the hub's pane records their value behaviour: comparison, hashing, and changes made on a
 * copy. The hash of a projection is built from the hashes of its nested records, with one running
 * seed passed from field to field. Equality and hash cover the same fields, so a field added to
 * the record belongs in both.
 */
#include "app/models/pane_state_projection.h"

#include <QHashFunctions>

namespace wendrake {
namespace {

// Presence and value, so none and an empty value hash apart.
template <class T>
size_t projectionHashOptional(size_t seed, const std::optional<T>& value) {
  return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

// The length goes in before the items, so neighbouring lists hash apart when an item sits in one
// rather than the other, and an empty list still changes the seed.
template <class List>
size_t projectionHashSequence(size_t seed, const List& list) {
  seed = qHashMulti(seed, list.size());
  for (const auto& item : list) seed = qHashMulti(seed, item);
  return seed;
}

}  // namespace

// A title of blanks alone does not count, but the per-language map is only tested for being empty;
// its texts are not looked at here.
bool PaneStateProjection::hasTitle() const {
  return (title && !title->trimmed().isEmpty()) || !titles.isEmpty();
}

// The chain stops at the first difference, and id and update time come first, so two different
// panes are told apart before lists and maps are compared.
bool PaneStateProjection::operator==(const PaneStateProjection& o) const {
  return id == o.id && updatedAt == o.updatedAt && status == o.status && actionable == o.actionable &&
         stale == o.stale && adapter == o.adapter && title == o.title && command == o.command &&
         summary == o.summary && readState == o.readState && agentActivity == o.agentActivity &&
         sessionThumbnail == o.sessionThumbnail && episodeEpoch == o.episodeEpoch && sessionName == o.sessionName &&
         sessionId == o.sessionId && sessionCreated == o.sessionCreated && windowIndex == o.windowIndex &&
         windowId == o.windowId && panePid == o.panePid && node == o.node && paneId == o.paneId &&
         titleProjectionUpdatedAt == o.titleProjectionUpdatedAt && titles == o.titles && titleEmoji == o.titleEmoji &&
         suggestions == o.suggestions && history == o.history && followups == o.followups && closing == o.closing &&
         closingSinceMs == o.closingSinceMs && closingActor == o.closingActor;
}

PaneStateProjection PaneStateProjection::copyWith(const PaneStateProjectionChanges& c) const {
  PaneStateProjection next = *this;
  // The optional itself is assigned here, so a text can be replaced, even by an empty one, but
  // never set back to none. The titles map is replaced whole, not merged, and an empty map clears
  // it.
  if (c.title) next.title = c.title;
  if (c.titles) next.titles = *c.titles;
  if (c.command) next.command = c.command;
  if (c.summary) next.summary = c.summary;
  if (c.readState) next.readState = c.readState;
  if (c.titleProjectionUpdatedAt) next.titleProjectionUpdatedAt = *c.titleProjectionUpdatedAt;
  return next;
}

size_t qHash(const PaneReadState& v, size_t seed) noexcept {
  seed = qHashMulti(seed, v.paneKey, v.unread, v.unreadSettledCount);
  seed = projectionHashOptional(seed, v.latestSettledAt);
  return projectionHashOptional(seed, v.latestReadAt);
}

size_t qHash(const PaneStateProjectionHistoryEntry& v, size_t seed) noexcept {
  seed = projectionHashOptional(seed, v.title);
  seed = projectionHashOptional(seed, v.summary);
  return qHashMulti(seed, v.status, v.actionable, v.updatedAt);
}

size_t qHash(const PaneAgentActivity& v, size_t seed) noexcept {
  seed = qHashMulti(seed, v.state, v.evidence, v.confidence, v.reason);
  seed = projectionHashOptional(seed, v.runner);
  return projectionHashOptional(seed, v.updatedAt);
}

size_t qHash(const SessionThumbnailProjection& v, size_t seed) noexcept {
  return qHashMulti(seed, v.projectionId, v.targetKind, v.targetId, v.promptVersion, v.promptModel, v.imageModel,
                    v.imageMime, v.inputHash, v.url, v.updatedAt);
}

size_t qHash(const PaneStateProjection& p, size_t seed) noexcept {
  seed = qHashMulti(seed, p.id, p.updatedAt, p.status, p.actionable, p.stale, p.adapter);
  seed = projectionHashOptional(seed, p.title);
  seed = projectionHashOptional(seed, p.command);
  seed = projectionHashOptional(seed, p.summary);
  seed = projectionHashOptional(seed, p.readState);
  seed = projectionHashOptional(seed, p.agentActivity);
  seed = projectionHashOptional(seed, p.sessionThumbnail);
  seed = qHashMulti(seed, p.episodeEpoch, p.sessionName, p.sessionId, p.sessionCreated, p.windowIndex, p.windowId,
                    p.panePid, p.node, p.paneId, p.titleProjectionUpdatedAt);
  seed = qHashMulti(seed, p.titles.size());
  // QMap iterates in key order, so equal maps give the same sequence, and therefore the same hash,
  // however they were filled.
  for (auto it = p.titles.cbegin(); it != p.titles.cend(); ++it) seed = qHashMulti(seed, it.key(), it.value());
  seed = projectionHashOptional(seed, p.titleEmoji);
  seed = projectionHashSequence(seed, p.suggestions);
  seed = projectionHashSequence(seed, p.history);
  seed = projectionHashSequence(seed, p.followups);
  return qHashMulti(seed, p.closing, p.closingSinceMs, p.closingActor);
}

std::optional<QString> truncateProjectionCommand(const std::optional<QString>& command) {
  // Length is counted in UTF-16 units: 1024 of them pass unchanged, 1025 lose the last one.
  if (!command || command->size() <= kProjectionCommandMaxLength) return command;
  return command->left(kProjectionCommandMaxLength);
}

}  // namespace wendrake
