#include "app/services/canvas/work_feed_adapter.h"

#include <utility>

#include <QDateTime>
#include <QSet>

#include "app/utils/relative_age.h"

namespace wendrake {

QString stableKeyOf(const WorkListItem& row) {
  if (row.machine && !row.machine->isEmpty() && row.paneId && !row.paneId->isEmpty()) {
    return *row.machine + u'/' + *row.paneId;
  }
  return row.id;
}

CellStatus statusOf(const WorkListItem& row) { return cellStatusOf(workRowStatusOf(row)); }

QString layoutSignatureOf(const CanvasItem& item) {
  return item.id + u'|' + item.project + u'|' + toString(item.status) + u'|' + toString(ageBucketOf(item.ageText)) +
         u'|' + QString::number(item.paneCount());
}

CanvasItem WorkFeedAdapter::convert(const WorkListItem& row, const Translate& translate, qint64 nowWall) const {
  const auto tr = [&translate](const QString& text) { return translate ? translate(text) : text; };
  CanvasItem item;
  item.id = stableKeyOf(row);
  const std::optional<QString> key = row.projectKey();
  item.project = key && !key->trimmed().isEmpty() ? key->trimmed() : unsortedProject();
  const QString english =
      row.titleOriginal && !row.titleOriginal->trimmed().isEmpty() ? *row.titleOriginal : row.title;
  item.englishTitle = english;
  const QString translated = tr(english);
  item.title = translated == english ? row.title : translated;
  item.titleEmoji = row.titleEmoji;
  if (row.summary) item.summary = tr(*row.summary);
  item.status = statusOf(row);
  item.agent = row.isShell() ? QStringLiteral("SHELL") : row.agent.value_or(QStringLiteral("SHELL"));
  item.machine = row.machine;
  item.paneId = row.paneId;
  item.closeTarget = row.closeTarget;
  item.live = row.lifecycle == WorkLifecycle::live;
  item.lastSeen = row.lastActivity;
  item.ageText = row.lastActivity == 0
                     ? QString()
                     : formatWorkAge(QDateTime::fromMSecsSinceEpoch(row.lastActivity),
                                     QDateTime::fromMSecsSinceEpoch(nowWall));
  return item;
}

CanvasFeed WorkFeedAdapter::reconcile(const QList<WorkListItem>& rows, const Translate& translate) {
  const Clock& clock = Clock::current();
  const Millis now = clock.monotonic();
  const qint64 nowWall = clock.wallMillis();

  QList<CanvasItem> next;
  // The rows alone: the list is kept (here and in the feed) until the next pass, and
  // room for every previous card as well doubled what each card cost. The few
  // vanished cards kept for their grace grow it when there are any.
  next.reserve(rows.size());
  QHash<QString, qsizetype> positions;
  positions.reserve(rows.size());
  for (const WorkListItem& row : rows) {
    CanvasItem item = convert(row, translate, nowWall);
    lastPresent_.insert(item.id, now);
    if (auto it = positions.constFind(item.id); it != positions.constEnd()) {
      next[*it] = std::move(item);
    } else {
      positions.insert(item.id, next.size());
      next.append(std::move(item));
    }
  }

  nextExpiry_.reset();
  for (const CanvasItem& old : std::as_const(previous_)) {
    if (positions.contains(old.id)) continue;
    const auto seen = lastPresent_.constFind(old.id);
    if (seen == lastPresent_.constEnd()) continue;
    const Millis left = *seen + kGrace - now;
    if (left <= Millis(0)) continue;
    positions.insert(old.id, next.size());
    next.append(old.copyWith({.status = CellStatus::closed}));
    if (!nextExpiry_ || left < *nextExpiry_) nextExpiry_ = left;
  }
  for (auto it = lastPresent_.begin(); it != lastPresent_.end();) {
    it = positions.contains(it.key()) ? std::next(it) : lastPresent_.erase(it);
  }
  previous_ = next;

  QStringList projects;
  QSet<QString> seenProjects;
  QStringList signatures;
  signatures.reserve(next.size());
  for (const CanvasItem& item : next) {
    if (!seenProjects.contains(item.project)) {
      seenProjects.insert(item.project);
      projects.append(item.project);
    }
    signatures.append(layoutSignatureOf(item));
  }
  axis_.reconcile(projects);
  axis_.pin();
  const QString signature = signatures.join(u';');
  if (signature != lastSignature_) {
    lastSignature_ = signature;
    ++revision_;
  }
  return CanvasFeed{next, axis_.reconcile(projects), revision_};
}

}  // namespace wendrake
