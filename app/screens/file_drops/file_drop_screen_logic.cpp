/*
 * Computes what the file-drop and share screens show and choose, from records passed in by the
 * caller; nothing is remembered between calls. For sharing, shareLivePanes yields the candidates,
 * shareHubRanks and shareAssetTokens yield the hints carried in ShareOrderInputs, and
 * orderShareTargets combines them into the final list. For filing, a set is resolved against the
 * defaults and the saved machines to give a machine id and a base folder. For history, a batch's
 * items are reduced to a title, a subtitle and a folder to open. Absent values are handled here,
 * by a fallback text, an empty string or nullopt.
 */
#include "app/screens/file_drops/file_drop_screen_logic.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

#include "app/services/search/pane_search.h"
#include "app/services/pane_state/pane_titles.h"
#include "app/utils/relative_age.h"

namespace wendrake {
namespace {

// Also serves as the null check: callers dereference the optional only after this has returned
// false.
bool blank(const std::optional<QString>& s) { return !s || s->trimmed().isEmpty(); }

// Kinds are compared exactly, case included. Items of another kind are counted by neither caller,
// which is why a payload with items can still have no counts.
int countKind(const SharedDropPayload& payload, const char* kind) {
  return static_cast<int>(std::count_if(payload.items.begin(), payload.items.end(),
                                        [kind](const SharedDropItem& i) { return i.kind == QLatin1String(kind); }));
}

// Adds a bare "s" for every count but 1, so 0 gives "0 files"; a word with an irregular plural
// would need its own handling.
QString plural(int n, const char* word) {
  return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(word) + (n == 1 ? QString() : QStringLiteral("s"));
}

// "2 files", "1 <textWord>": the counts of what the payload holds, those it has any of.
QStringList payloadCounts(const SharedDropPayload& payload, const char* textWord) {
  // Files come before texts whatever the order of the items, and a zero count is left out rather
  // than shown as "0 files".
  QStringList parts;
  const int files = countKind(payload, "file");
  const int texts = countKind(payload, "text");
  if (files > 0) parts << plural(files, "file");
  if (texts > 0) parts << plural(texts, textWord);
  return parts;
}

// The separator of both the share summary and the batch subtitle; changing it changes both lines.
const QString kDot = QStringLiteral(" \u00B7 ");

}  // namespace

QString shareSummaryLine(const SharedDropPayload& payload) {
  const QStringList parts = payloadCounts(payload, "text snippet");
  QString line = parts.isEmpty() ? QStringLiteral("Shared item") : parts.join(kDot);
  if (!payload.items.empty()) {
    // Only the first item lends its name, even when several are counted. The subject stands in
    // when there is no display name at all.
    const SharedDropItem& first = payload.items.front();
    const std::optional<QString> name = first.displayName ? first.displayName : first.subject;
    if (!blank(name)) line += kDot + *name;
  }
  return line;
}

// "Q3 Report.pdf" becomes q3, report and pdf. Lower-casing has to come before the split, because
// the pattern treats capitals as separators, and so it does accented and non-Latin letters.
// Joining the fields with a space keeps the end of one from merging with the start of the next.
QSet<QString> shareAssetTokens(const SharedDropPayload& payload) {
  static const QRegularExpression kSeparators(QStringLiteral("[^a-z0-9]+"));
  QSet<QString> tokens;
  for (const SharedDropItem& item : payload.items) {
    QStringList parts;
    for (const auto* field : {&item.displayName, &item.subject, &item.text})
      if (!blank(*field)) parts << **field;
    for (const QString& part : parts.join(QLatin1Char(' ')).toLower().split(kSeparators, Qt::SkipEmptyParts))
      if (part.size() >= 2) tokens.insert(part);
  }
  return tokens;
}

std::optional<WorkPlanAsset> shareRankingAsset(const SharedDropPayload& payload) {
  if (payload.items.empty()) return std::nullopt;
  const SharedDropItem& item = payload.items.front();
  WorkPlanAsset asset;
  // Whatever is not a file is ranked as text, so a kind other than these two still yields an
  // asset.
  asset.kind = item.kind == QLatin1String("file") ? QStringLiteral("file") : QStringLiteral("text");
  QStringList parts;
  if (!blank(item.subject)) parts << *item.subject;
  if (!blank(item.text)) parts << *item.text;
  const QString text = parts.join(QLatin1Char(' ')).trimmed();
  // The text stays unset when subject and text are both blank, so that the asset does not carry an
  // empty string.
  if (!text.isEmpty()) asset.text = text;
  asset.displayName = item.displayName;
  asset.contentType = item.contentType;
  return asset;
}

// The key uses the machine's name, not its id, because a ranked plan names its machine.
// shareHubRanks and orderShareTargets must both build keys here, or the lookups would miss.
QString shareRankKey(const QString& machineName, const QString& paneId) { return machineName + QLatin1Char('|') + paneId; }

QHash<QString, int> shareHubRanks(const std::vector<RankedPlan>& plans) {
  QHash<QString, int> ranks;
  for (const RankedPlan& plan : plans) {
    // A plan without a pane is skipped before it can use up a rank number.
    if (!plan.anchoredStrand || blank(plan.anchoredStrand->paneId)) continue;
    const QString key = shareRankKey(plan.machine, *plan.anchoredStrand->paneId);
    // The size before the insertion is the next rank, so ranks stay dense: plans on panes A, A, B
    // give A 0 and B 1.
    if (!ranks.contains(key)) ranks.insert(key, static_cast<int>(ranks.size()));
  }
  return ranks;
}

// Matches substrings, not whole words: the token "port" finds a session named "reports". The
// haystack is lower-cased because the tokens already are. More matches do not raise the result
// above 1.
int shareLexicalBoost(const QSet<QString>& tokens, const MeshPane& pane, const QString& primaryLabel) {
  if (tokens.isEmpty()) return 0;
  const QString haystack =
      (pane.session.name + QLatin1Char(' ') + pane.pane.title.value_or(QString()) + QLatin1Char(' ') + primaryLabel).toLower();
  for (const QString& token : tokens)
    if (haystack.contains(token)) return 1;
  return 0;
}

QString shareFormatAgo(const QDateTime& seen, const QDateTime& now) {
  // An invalid time has no meaningful milliseconds to subtract, so it gives an empty text.
  if (!seen.isValid()) return {};
  return formatRelativeAge(now.toMSecsSinceEpoch(), seen.toMSecsSinceEpoch(), kRelativeAgeWork);
}

QList<ShareCandidate> shareLivePanes(const QList<Connection>& machines, const MeshState& mesh) {
  QList<ShareCandidate> out;
  for (const Connection& machine : machines) {
    const MachineState* state = mesh.machine(machine.id);
    // A machine with no state yet is skipped just like an offline one; shareTargetsStillLoading
    // tells the two apart.
    if (!state || !state->isOnline()) continue;
    for (const PresentedSession& session : state->presentedSessions())
      for (const MeshPane& pane : session.panes) out.push_back({machine, pane});
  }
  return out;
}

bool shareTargetsStillLoading(const QList<Connection>& machines, const MeshState& mesh) {
  for (const Connection& machine : machines) {
    const MachineState* state = mesh.machine(machine.id);
    if (!state || state->liveness == MachineLiveness::unknown) return true;
    // Either a session tree or some presented sessions ends the wait. An online machine whose tree
    // has arrived with no sessions therefore counts as loaded, and so does one known to be
    // offline.
    if (state->isOnline() && !state->sessionTree && state->presentedSessions().isEmpty()) return true;
  }
  return false;
}

bool shareIsCurrentPane(const ShareCandidate& c, const std::optional<QString>& selectedConnectionId,
                        const MeshState& mesh) {
  // Every machine can have a cursor of its own, so the selected machine is settled first;
  // otherwise several panes could count as current.
  if (!selectedConnectionId || *selectedConnectionId != c.machine.id) return false;
  const MachineState* state = mesh.machine(c.machine.id);
  if (!state || !state->cursor) return false;
  const TmuxCursor& cursor = *state->cursor;
  // Session, window and pane must all agree with the cursor; the pane id alone is not taken as
  // enough.
  return cursor.session == c.pane.session.name && cursor.windowIndex == c.pane.window.index &&
         cursor.paneId == c.pane.pane.id;
}

QList<ShareCandidate> orderShareTargets(QList<ShareCandidate> candidates, const QString& query,
                                        const ShareOrderInputs& in, const MeshState& mesh) {
  const QString q = query.trimmed();
  // With a query, the search alone decides order and membership; ranks, tokens and the current
  // pane play no part.
  if (!q.isEmpty()) {
    QList<MeshPane> panes;
    QHash<QString, QString> names;
    QHash<QString, ShareCandidate> byKey;
    for (const ShareCandidate& c : candidates) {
      panes << c.pane;
      names.insert(c.machine.id, c.machine.name);
      // The search returns bare panes, so this map leads each one back to its candidate and
      // machine. The key includes the machine id because tmux pane ids such as %1 repeat from one
      // machine to the next.
      byKey.insert(paneSearchKey(c.machine.id, c.pane.pane.id), c);
    }
    QList<ShareCandidate> out;
    for (const MeshPane& pane : applyPaneSearch(q, panes, names)) {
      const auto it = byKey.constFind(paneSearchKey(pane.connectionId, pane.pane.id));
      if (it != byKey.constEnd()) out << *it;
    }
    return out;
  }
  // The sort keys are worked out once per candidate, so the comparator does not repeat the label
  // and token work for every comparison.
  struct Keyed {
    ShareCandidate c;
    bool current;
    std::optional<int> rank;
    int boost;
    qint64 seen;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(candidates.size());
  for (ShareCandidate& c : candidates) {
    const auto rank = in.ranks.constFind(shareRankKey(c.machine.name, c.pane.pane.id));
    const QString label = PaneView::fromMeshPane(c.pane, in.primaryLanguage, in.secondaryLanguage).primaryLabel;
    keyed.push_back({c, shareIsCurrentPane(c, in.selectedConnectionId, mesh),
                     rank == in.ranks.constEnd() ? std::nullopt : std::optional<int>(*rank),
                     shareLexicalBoost(in.tokens, c.pane, label), c.pane.lastSeenAt().toMSecsSinceEpoch()});
  }
  // Each key counts only when all earlier ones tie: a pane of rank 2 without a boost precedes an
  // unranked pane with one. Full ties keep the order of the input, since the sort is stable.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.current != b.current) return a.current;
    if (a.rank != b.rank) {
      // When just one side has a rank, that side goes first. This must be settled before the
      // dereference below, which needs both.
      if (a.rank.has_value() != b.rank.has_value()) return a.rank.has_value();
      return *a.rank < *b.rank;
    }
    if (a.boost != b.boost) return a.boost > b.boost;
    return a.seen > b.seen;
  });
  QList<ShareCandidate> out;
  for (Keyed& k : keyed) out << std::move(k.c);
  return out;
}

QString shareEmptyNote(bool anyLivePane, const QString& query) {
  // The note quotes the trimmed query, the same form the search was given.
  if (anyLivePane) return QStringLiteral("No terminals match \u201C") + query.trimmed() + QStringLiteral("\u201D");
  return QStringLiteral("No live terminals to send to.\nOpen one first, then share again.");
}

QString fileUnderSummaryTitle(const SharedDropPayload& payload) {
  return payloadCounts(payload, "text item").join(QStringLiteral(", "));
}

qint64 fileUnderTotalBytes(const SharedDropPayload& payload) {
  qint64 total = 0;
  // An absent or negative size adds nothing, so a 2048-byte file beside one of unknown size totals
  // 2048.
  for (const SharedDropItem& item : payload.items) total += std::max<qint64>(0, item.sizeBytes.value_or(0));
  return total;
}

QString fileUnderFormatBytes(qint64 bytes) {
  if (bytes <= 0) return QStringLiteral("Size unknown");
  static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The loop stops at the last unit, which keeps the index inside kUnits and lets huge sizes grow
  // as GB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // One decimal is kept below 10, except for plain bytes: 1536 gives "1.5 KB", 10240 gives "10 KB"
  // and 512 gives "512 B".
  const QString number = value < 10 && unit > 0 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
  return number + QLatin1Char(' ') + QString::fromLatin1(kUnits[unit]);
}

std::vector<FileDropSet> fileUnderKeptSets(const FileDropSettings& settings) {
  std::vector<FileDropSet> out;
  for (const FileDropSet& set : settings.sets)
    if (set.acceptsFiles || set.acceptsText) out.push_back(set);
  return out;
}

std::optional<QString> fileUnderMachineFor(const FileDropSet& set, const FileDropDefaults& defaults,
                                           const QList<Connection>& machines) {
  // The candidate is picked before it is looked up. If the set names a machine that is no longer
  // saved, the first saved machine is used, not the defaults' one.
  const std::optional<QString> candidate = !blank(set.defaultMachineId) ? set.defaultMachineId : defaults.defaultMachineId;
  if (candidate)
    for (const Connection& m : machines)
      if (m.id == *candidate) return m.id;
  if (machines.isEmpty()) return std::nullopt;
  return machines.front().id;
}

QString fileUnderFolderFor(const FileDropSet& set, const FileDropDefaults& defaults) {
  return set.defaultBasePath.isEmpty() ? defaults.defaultBasePath : set.defaultBasePath;
}

QString fileUnderDroppedText(int count) { return QStringLiteral("Dropped ") + plural(count, "item"); }

QString fileDropSetName(const QString& setId, const std::vector<FileDropSet>& sets) {
  for (const FileDropSet& set : sets)
    if (set.setId == setId) return set.name;
  // A set that has since been removed leaves its id as the name, so an old batch still has
  // something to show.
  return setId;
}

std::optional<QString> fileDropMachineName(const std::optional<QString>& id, const QList<Connection>& machines) {
  if (!id || id->isEmpty()) return std::nullopt;
  for (const Connection& m : machines)
    if (m.id == *id) return m.name;
  return id;
}

QString fileDropBatchTitle(const FileDropBatch& batch, const QString& setName) {
  QStringList names;
  for (const FileDropBatchItem& item : batch.items) {
    // A generated filename takes precedence over the original name whenever it is present; items
    // left without a name are passed over.
    const QString name = item.generatedFilename ? *item.generatedFilename : item.originalDisplayName.value_or(QString());
    if (!name.isEmpty()) names << name;
  }
  if (names.isEmpty()) return setName;
  // At most three names are shown, with no sign of how many follow; mid copes with shorter lists.
  return names.mid(0, 3).join(QStringLiteral(", "));
}

QString fileDropBatchSubtitle(const FileDropBatch& batch, const QString& setName,
                              const std::optional<QString>& machineName) {
  // Items in any other status enter neither count. The dropped count is shown even at 0, the
  // failed one only when there is one, as in "0 dropped, 2 failed".
  int dropped = 0;
  int failed = 0;
  for (const FileDropBatchItem& item : batch.items) {
    if (item.status == FileDropItemStatus::dropped) ++dropped;
    if (item.status == FileDropItemStatus::failed) ++failed;
  }
  QString counts = QString::number(dropped) + QStringLiteral(" dropped");
  if (failed > 0) counts += QStringLiteral(", ") + QString::number(failed) + QStringLiteral(" failed");
  QStringList parts{setName};
  if (machineName) parts << *machineName;
  parts << counts;
  return parts.join(kDot);
}

std::optional<QString> fileDropFirstDroppedRemotePath(const FileDropBatch& batch) {
  for (const FileDropBatchItem& item : batch.items)
    if (item.status == FileDropItemStatus::dropped && item.remotePath && !item.remotePath->isEmpty()) return item.remotePath;
  return std::nullopt;
}

QString fileDropFolderForRemotePath(const std::optional<QString>& remotePath, const FileDropBatch& batch) {
  if (remotePath) {
    const qsizetype slash = remotePath->lastIndexOf(QLatin1Char('/'));
    // "/srv/in/a.txt" has its last slash at 7 and gives "/srv/in". For "/a.txt" the slash is at 0,
    // and without a slash it is -1; both fall through to the batch's destination.
    if (slash > 0) return remotePath->left(slash);
  }
  return batch.destinationPath();
}

std::optional<QString> fileDropEffectiveDefaultMachine(const FileDropDefaults& defaults,
                                                       const QList<Connection>& machines) {
  // The defaults' id is returned as it is, without a lookup among the saved machines, unlike in
  // fileUnderMachineFor.
  if (defaults.defaultMachineId) return defaults.defaultMachineId;
  if (machines.isEmpty()) return std::nullopt;
  return machines.front().id;
}

std::optional<QString> fileDropSetMachineName(const FileDropSet& set, const QList<Connection>& machines) {
  if (!set.defaultMachineId || set.defaultMachineId->isEmpty()) return std::nullopt;
  return fileDropMachineName(set.defaultMachineId, machines);
}

QString fileDropSetSlugFor(const QString& folderText, const QString& name) {
  // Whitespace alone counts as no folder text, so the name is used then.
  return slugifyFileDropFolder(folderText.trimmed().isEmpty() ? name : folderText);
}

}  // namespace wendrake
