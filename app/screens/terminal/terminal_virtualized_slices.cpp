/*
 * Remembers slices of terminal history and answers whether an offset from the bottom can be shown
 * from what is held. Each remembered slice goes in whole into an age-ordered list with an index by
 * line range, and its rows and links also go line by line into maps kept per viewport key. Reads
 * then either find one exact slice or join consecutive cached lines into a larger surface. The
 * containers share nested string keys (connection, pane, generation, geometry, line range), so a
 * pane, a connection or a generation can be dropped or moved by key prefix. List, index and
 * per-line maps describe the same content and have to be changed together.
 */
#include "app/screens/terminal/terminal_virtualized_slices.h"

#include <algorithm>

#include "app/services/daemon/daemon_records.h"
#include "app/services/terminal/terminal_content.h"
#include "app/services/terminal/terminal_link_extractor.h"

namespace wendrake {

namespace terminal_virtualized_slices_detail {

// The stem of the longer keys. Prefixes built from it end in a separator, so that pane "p1" does
// not also match "p10".
QString paneKeyOf(const QString& connectionId, const QString& paneId) {
  return connectionId + QStringLiteral("::") + paneId;
}

// The two overloads let the prefix eraser walk both sets, whose element is the key, and maps,
// whose element is a pair.
inline const QString& sliceStoreKeyOf(const QString& key) { return key; }
template <class V>
const QString& sliceStoreKeyOf(const std::pair<const QString, V>& item) {
  return item.first;
}

// Every map or set keyed by viewport key, erased by prefix.
template <class Map>
void eraseKeysWithPrefix(Map& map, const QString& prefix) {
  for (auto it = map.begin(); it != map.end();) {
    if (sliceStoreKeyOf(*it).startsWith(prefix)) {
      // erase returns the following element, so this branch must not advance as well.
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

// The key with its generation replaced, or none when it is not of this pane, has no
// numeric generation or already carries `generation`.
std::optional<QString> rebasedKey(const QString& key, const QString& prefix, qint64 generation) {
  // With prefix "c::p::gen:" and generation 4, "c::p::gen:3::80:24::10:33" becomes
  // "c::p::gen:4::80:24::10:33". What follows the generation is kept as it is, so the same
  // function serves viewport keys and range keys.
  if (!key.startsWith(prefix)) return std::nullopt;
  const qsizetype genEnd = key.indexOf(QStringLiteral("::"), prefix.size());
  if (genEnd < 0) return std::nullopt;
  bool numeric = false;
  const qint64 current = key.mid(prefix.size(), genEnd - prefix.size()).toLongLong(&numeric);
  if (!numeric || current == generation) return std::nullopt;
  return prefix + QString::number(generation) + key.mid(genEnd);
}

// Moves the values of one pane to a new generation in two phases: old nodes are taken out into a
// side map, then put back under their new keys. The keys are collected first because extracting
// nodes while iterating would invalidate the loop.
template <class Map, class Move>
void rebaseMap(Map& map, const QString& prefix, qint64 generation, Move move) {
  QStringList keys;
  for (const auto& [key, value] : map)
    if (key.startsWith(prefix)) keys << key;
  keys.sort();
  // Ascending order: of two keys giving one new key, the one that sorts last wins.
  std::unordered_map<QString, typename Map::mapped_type> moved;
  for (const QString& key : keys) {
    const std::optional<QString> next = rebasedKey(key, prefix, generation);
    if (!next) continue;
    // Taking the node out lets a large line map be moved instead of copied.
    auto node = map.extract(key);
    moved.insert_or_assign(*next, move(std::move(node.mapped())));
  }
  // try_emplace leaves an existing entry alone, so data already stored under the new generation
  // wins over data moved from an older one.
  for (auto& [key, value] : moved) map.try_emplace(key, std::move(value));
}

}  // namespace terminal_virtualized_slices_detail

namespace tvs = terminal_virtualized_slices_detail;

// ---------------------------------------------------------------- entry

int VirtualizedSliceEntry::bottomLine() const {
  // Lines count from 0 at the top of history: 100 history lines and 24 rows give 123. This is the
  // bottom of the pane, not of the slice, so a slice taken far up still reports it. Without a row
  // count the slice's own end stands in, or 0 for an inverted range.
  if (rows > 0) return historySize + rows - 1;
  return endLine < startLine ? 0 : endLine;
}

// Gives for example "c::p::gen:3::80:24". Lines cached under different sizes stay apart, since
// another width or height gives another key.
QString VirtualizedSliceEntry::viewportKey(const QString& connectionId, const QString& paneId, qint64 generation,
                                           int cols, int rows) {
  return connectionId + QStringLiteral("::") + paneId + QStringLiteral("::gen:") + QString::number(generation) +
         QStringLiteral("::") + QString::number(cols) + QLatin1Char(':') + QString::number(rows);
}

// Adds the inclusive line range to the viewport key, as in "c::p::gen:3::80:24::90:113".
QString VirtualizedSliceEntry::rangeKey(const QString& connectionId, const QString& paneId, qint64 generation, int cols,
                                        int rows, int startLine, int endLine) {
  return viewportKey(connectionId, paneId, generation, cols, rows) + QStringLiteral("::") + QString::number(startLine) +
         QLatin1Char(':') + QString::number(endLine);
}

QString VirtualizedSliceEntry::key() const {
  return rangeKey(connectionId, paneId, attachGeneration, cols, rows, startLine, endLine);
}

// The generation is part of the key, so the copy belongs under a different index entry than its
// source.
VirtualizedSliceEntry VirtualizedSliceEntry::withAttachGeneration(qint64 generation) const {
  VirtualizedSliceEntry copy = *this;
  copy.attachGeneration = generation;
  return copy;
}

std::optional<VirtualizedSliceEntry> VirtualizedSliceEntry::fromViewportSlice(const DaemonViewportSlice& slice,
                                                                              qint64 generation, int cols,
                                                                              const QString& connectionId, int rows) {
  if (slice.paneId.isEmpty() || slice.contentHash.isEmpty()) return std::nullopt;
  VirtualizedSliceEntry e;
  e.connectionId = connectionId;
  e.paneId = slice.paneId;
  e.attachGeneration = generation;
  // A positive size reported with the slice wins over the caller's, so the entry is filed under
  // the geometry its text was taken at.
  e.cols = slice.paneWidth && *slice.paneWidth > 0 ? static_cast<int>(*slice.paneWidth) : cols;
  e.rows = slice.paneHeight && *slice.paneHeight > 0 ? static_cast<int>(*slice.paneHeight) : rows;
  e.rowsFromBottom = static_cast<int>(slice.rowsFromBottom);
  e.historySize = static_cast<int>(slice.historySize);
  e.startLine = static_cast<int>(slice.startLine);
  e.endLine = static_cast<int>(slice.endLine);
  e.content = slice.content;
  e.contentHash = slice.contentHash;
  if (!slice.terminalLinks.is_null()) {
    auto parsed = TerminalLinkExtractor::candidatesFromWire(slice.terminalLinks);
    // When parsing fails the links stay unset, which means unknown: links remembered earlier for
    // these lines are then kept. An empty list would clear them.
    if (parsed.ok()) e.links = parsed.value();
  }
  return e;
}

std::optional<VirtualizedSliceEntry> VirtualizedSliceEntry::fromTerminalContent(const TerminalContent& frame,
                                                                                qint64 currentGeneration) {
  if (!frame.hasVirtualizedSliceIdentity()) return std::nullopt;
  const QString pane = frame.paneId().value_or(QString());
  if (pane.isEmpty() || frame.connectionId().isEmpty()) return std::nullopt;
  VirtualizedSliceEntry e;
  e.connectionId = frame.connectionId();
  e.paneId = pane;
  // A frame that carries no positive generation is filed under the caller's current one.
  e.attachGeneration = frame.attachGeneration() >= 1 ? frame.attachGeneration() : currentGeneration;
  e.cols = frame.paneWidth();
  e.rows = frame.paneHeight();
  e.rowsFromBottom = static_cast<int>(frame.rowsFromBottom());
  e.historySize = static_cast<int>(frame.historySize());
  e.startLine = static_cast<int>(frame.sliceStartLine());
  e.endLine = static_cast<int>(frame.sliceEndLine());
  e.content = frame.content();
  e.contentHash = frame.contentHash();
  e.links = frame.terminalLinks();
  return e;
}

bool VirtualizedLocalSurface::covers(int bottom, int offset, int viewRows) const {
  const int anchor = std::max(0, bottom - std::max(0, offset));
  const int top = std::max(0, anchor - std::max(1, viewRows) + 1);
  return firstLine <= top && lastLine >= anchor;
}

// ---------------------------------------------------------------- remembering

void VirtualizedSliceStore::remember(const VirtualizedSliceEntry& entry) {
  const QString viewportKey = entry.viewportKey();
  const QString rangeKey = entry.key();
  // A slice of the same range is removed first, so the new one replaces it and moves to the young
  // end of the list, away from eviction.
  _eraseSlice(rangeKey);
  order_.push_back(entry);
  byRange_[rangeKey] = std::prev(order_.end());
  const int bottom = entry.bottomLine();
  // The known bottom only rises here, so a late slice from before the output grew cannot pull it
  // back. Lowering it takes a reset of the viewport key first.
  auto latest = latestBottom_.find(viewportKey);
  if (latest == latestBottom_.end()) {
    latestBottom_.emplace(viewportKey, bottom);
  } else if (latest->second < bottom) {
    latest->second = bottom;
  }
  VirtualizedLineMap& cache = lineCache_[viewportKey];
  int line = entry.startLine;
  qsizetype from = 0;
  const QString& text = entry.content;
  // Rows arrive in line order: each insert starts from where the last one ended.
  auto hint = cache.lower_bound(line);
  // Stops at whichever runs out first, the line range or the text. Letting from equal the size
  // keeps a last empty row: "a\n" fills two lines, "a" and an empty one.
  while (line <= entry.endLine && from <= text.size()) {
    qsizetype to = text.indexOf(QLatin1Char('\n'), from);
    if (to < 0) to = text.size();
    hint = std::next(cache.insert_or_assign(hint, line, text.mid(from, to - from)));
    ++line;
    from = to + 1;
  }
  // Links go in before the trim, so that the trim can cut lines and links at the same floor.
  _rememberLineLinks(viewportKey, entry);
  _trimLineCache(viewportKey);
  while (static_cast<int>(order_.size()) > kVirtualizedSliceLimit) _eraseSlice(order_.front().key());
  // Evicting a slice above leaves its rows in the line cache, where surfaces can still use them.
  // Those rows go by the line limit or when the whole geometry is dropped here.
  _touchGeometryKey(entry);
}

// Removes a slice from list and index together, because the index holds iterators into the list.
// An unknown key is ignored.
void VirtualizedSliceStore::_eraseSlice(const QString& rangeKey) {
  const auto it = byRange_.find(rangeKey);
  if (it == byRange_.end()) return;
  order_.erase(it->second);
  byRange_.erase(it);
}

void VirtualizedSliceStore::_rememberLineLinks(const QString& viewportKey, const VirtualizedSliceEntry& entry) {
  if (!entry.links) return;
  // Creates the map even for an empty link list, which later tells "no links" apart from "links
  // unknown".
  VirtualizedLinkMap& map = lineLinks_[viewportKey];
  std::unordered_set<int> touched;
  for (const TerminalLinkCandidate& candidate : *entry.links) {
    for (const TerminalLinkSegment& segment : candidate.segments) {
      const int line = entry.startLine + segment.lineIndex;
      if (line < entry.startLine || line > entry.endLine) continue;
      // The first segment seen for a line clears what an earlier slice left there; further
      // segments of this slice are added to it.
      if (touched.insert(line).second) map[line].clear();
      map[line].append(TerminalLineLinkMatch{segment.start, segment.end, candidate.isUrl, candidate.target});
    }
  }
  // Lines of this slice that got no link lose their old ones, since their text has been replaced
  // too.
  for (auto it = map.lower_bound(entry.startLine); it != map.end() && it->first <= entry.endLine;) {
    if (touched.count(it->first) == 0) {
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

void VirtualizedSliceStore::_trimLineCache(const QString& viewportKey) {
  const auto cacheIt = lineCache_.find(viewportKey);
  if (cacheIt == lineCache_.end()) return;
  VirtualizedLineMap& cache = cacheIt->second;
  VirtualizedLinkMap* links = nullptr;
  if (auto l = lineLinks_.find(viewportKey); l != lineLinks_.end()) links = &l->second;
  if (const auto latest = latestBottom_.find(viewportKey); latest != latestBottom_.end()) {
    const int floor = std::max(0, latest->second - kVirtualizedLineCacheLimit);
    cache.erase(cache.begin(), cache.lower_bound(floor));
    if (links) links->erase(links->begin(), links->lower_bound(floor));
  }
  while (static_cast<int>(cache.size()) > kVirtualizedLineCacheLimit) {
    // The number is read before the erase, because the iterator it comes from is gone afterwards.
    const int lowest = cache.begin()->first;
    cache.erase(cache.begin());
    if (links) links->erase(lowest);
  }
}

void VirtualizedSliceStore::_touchGeometryKey(const VirtualizedSliceEntry& entry) {
  QStringList& keys = paneKeys_[tvs::paneKeyOf(entry.connectionId, entry.paneId)];
  const QString key = entry.viewportKey();
  // Frames mostly repeat the newest geometry, and then the order needs no change. Otherwise the
  // key moves to the end, which keeps the list ordered from least to most recently used.
  if (!keys.isEmpty() && keys.back() == key) return;
  keys.removeAll(key);
  keys.append(key);
  // Each geometry the pane was seen at keeps up to 8000 lines; only the newest few
  // can still be shown.
  while (keys.size() > kVirtualizedGeometryKeysPerPane) _dropViewportKey(keys.takeFirst());
}

void VirtualizedSliceStore::_dropViewportKey(const QString& viewportKey) {
  // The caller has already taken the key out of the pane's list. The separator added below keeps
  // "80:2" from also matching the fetch marks of "80:24".
  resetViewportKey(viewportKey);
  tvs::eraseKeysWithPrefix(fetchesInFlight, viewportKey + QStringLiteral("::"));
}

// ---------------------------------------------------------------- reading

std::optional<int> VirtualizedSliceStore::latestBottomLine(const QString& viewportKey) const {
  const auto it = latestBottom_.find(viewportKey);
  return it == latestBottom_.end() ? std::nullopt : std::optional<int>(it->second);
}

// The pointer leads into the store and must not be kept across a call that clears, resets or
// rebases this key.
const VirtualizedLineMap* VirtualizedSliceStore::lines(const QString& viewportKey) const {
  const auto it = lineCache_.find(viewportKey);
  return it == lineCache_.end() ? nullptr : &it->second;
}

const VirtualizedLinkMap* VirtualizedSliceStore::links(const QString& viewportKey) const {
  const auto it = lineLinks_.find(viewportKey);
  return it == lineLinks_.end() ? nullptr : &it->second;
}

// The pointer is good until that slice is replaced, evicted or cleared; callers that keep the
// result need a copy.
const VirtualizedSliceEntry* VirtualizedSliceStore::entry(const QString& rangeKey) const {
  const auto it = byRange_.find(rangeKey);
  return it == byRange_.end() ? nullptr : &*it->second;
}

QList<VirtualizedSliceEntry> VirtualizedSliceStore::slices() const {
  return QList<VirtualizedSliceEntry>(order_.begin(), order_.end());
}

QStringList VirtualizedSliceStore::geometryKeysOfPane(const QString& connectionId, const QString& paneId) const {
  const auto it = paneKeys_.find(tvs::paneKeyOf(connectionId, paneId));
  return it == paneKeys_.end() ? QStringList{} : it->second;
}

std::optional<VirtualizedSliceEntry> VirtualizedSliceStore::cachedSlice(const QString& connectionId,
                                                                        const QString& paneId, qint64 generation,
                                                                        int cols, int rows, int offset) const {
  const QString viewportKey = VirtualizedSliceEntry::viewportKey(connectionId, paneId, generation, cols, rows);
  const std::optional<int> bottom = latestBottomLine(viewportKey);
  // Without a known bottom an offset cannot be turned into lines, so the offset the slice was
  // taken at has to match instead.
  if (!bottom) {
    for (const VirtualizedSliceEntry& e : order_) {
      if (e.connectionId == connectionId && e.paneId == paneId && e.attachGeneration == generation && e.cols == cols &&
          e.rows == rows && e.rowsFromBottom == offset) {
        return e;
      }
    }
    return std::nullopt;
  }
  const int end = std::max(0, *bottom - offset);
  const int start = std::max(0, end - std::max(rows, 1) + 1);
  const VirtualizedSliceEntry* found =
      entry(VirtualizedSliceEntry::rangeKey(connectionId, paneId, generation, cols, rows, start, end));
  return found ? std::optional<VirtualizedSliceEntry>(*found) : std::nullopt;
}

// ---------------------------------------------------------------- local surface

std::optional<VirtualizedLocalSurface> VirtualizedSliceStore::buildLocalSurface(const QString& viewportKey,
                                                                                int viewRows, int offset) const {
  const VirtualizedLineMap* cache = lines(viewportKey);
  const std::optional<int> bottom = latestBottomLine(viewportKey);
  if (!cache || cache->empty() || !bottom) return std::nullopt;
  // Clamping to at least one row and a non-negative offset keeps the window from being empty or
  // below the bottom.
  const int h = std::max(1, viewRows);
  const int r = std::max(0, offset);
  const int anchor = std::max(0, *bottom - r);
  int top = std::max(0, anchor - h + 1);
  const int limit = kVirtualizedSurfaceScreens * h;
  // The wanted window must be there line by line: the map is ordered, so its lines
  // from top are consecutive exactly when the count matches.
  auto first = cache->find(top);
  if (first == cache->end()) return std::nullopt;
  auto last = first;
  for (int line = top; line < anchor; ++line) {
    auto next = std::next(last);
    if (next == cache->end() || next->first != line + 1) return std::nullopt;
    last = next;
  }
  int lastLine = anchor;
  // Grows upwards first, so older lines get the room and lines below share what is left of the
  // limit. A gap in the cache ends the growth, because the joined text has to be consecutive for
  // line numbers to hold.
  while (first != cache->begin() && lastLine - top + 1 < limit) {
    auto prev = std::prev(first);
    if (prev->first != top - 1) break;
    first = prev;
    --top;
  }
  while (lastLine - top + 1 < limit) {
    auto next = std::next(last);
    if (next == cache->end() || next->first != lastLine + 1) break;
    last = next;
    ++lastLine;
  }
  const int count = lastLine - top + 1;
  if (count < h) return std::nullopt;
  QStringList surfaceLines;
  surfaceLines.reserve(count);
  for (auto it = first;; ++it) {
    surfaceLines.append(it->second);
    // Tested after the append, so the last line is included.
    if (it == last) break;
  }
  VirtualizedLocalSurface s;
  s.firstLine = top;
  s.lastLine = lastLine;
  // The pane's bottom, which may lie below the last line of this surface.
  s.bottomLine = *bottom;
  s.rowsFromBottom = r;
  s.links = surfaceLinks(viewportKey, top, lastLine, surfaceLines);
  s.text = surfaceLines.join(QLatin1Char('\n'));
  return s;
}

std::optional<VirtualizedLocalSurface> VirtualizedSliceStore::surfaceFor(
    const std::optional<VirtualizedLocalSurface>& rendered, const QString& viewportKey, int viewRows, int offset) const {
  const std::optional<int> bottom = latestBottomLine(viewportKey);
  // While the rendered surface still covers the window, its text and links are reused and only the
  // bottom and offset are brought up to date. Whether it belongs to this viewport key is not
  // checked, so the caller must pass one that does.
  if (rendered && bottom && rendered->covers(*bottom, offset, viewRows)) {
    VirtualizedLocalSurface copy = *rendered;
    copy.bottomLine = *bottom;
    copy.rowsFromBottom = std::max(0, offset);
    return copy;
  }
  return buildLocalSurface(viewportKey, viewRows, offset);
}

std::optional<QList<TerminalLinkCandidate>> VirtualizedSliceStore::surfaceLinks(const QString& viewportKey,
                                                                                int firstLine, int lastLine,
                                                                                const QStringList& lines) const {
  const VirtualizedLinkMap* map = links(viewportKey);
  // None means that no slice of this key carried links, which differs from an empty list.
  if (!map) return std::nullopt;
  QList<TerminalLinkCandidate> out;
  for (auto it = map->lower_bound(firstLine); it != map->end() && it->first <= lastLine; ++it) {
    for (const TerminalLineLinkMatch& m : it->second) {
      // URLs are found again in the joined text below, so taking the stored ones too would list
      // them twice.
      if (m.isUrl) continue;
      out.append(TerminalLinkCandidate{m.text, false, false, {TerminalLinkSegment{it->first - firstLine, m.start, m.end}}});
    }
  }
  for (const TerminalLinkCandidate& c : TerminalLinkExtractor::extractFromLines(lines)) {
    if (c.isUrl) out.append(c);
  }
  return out;
}

// ---------------------------------------------------------------- keys

void VirtualizedSliceStore::rebaseGeneration(const QString& connectionId, const QString& paneId, qint64 generation) {
  if (generation <= 0 || paneId.isEmpty()) return;
  const QString prefix = tvs::paneKeyOf(connectionId, paneId) + QStringLiteral("::gen:");
  tvs::rebaseMap(latestBottom_, prefix, generation, [](int v) { return v; });
  tvs::rebaseMap(lineCache_, prefix, generation, [](VirtualizedLineMap v) { return v; });
  tvs::rebaseMap(lineLinks_, prefix, generation, [](VirtualizedLinkMap v) { return v; });
  // The slices: range keys sorted ascending, moved as copies of the new generation.
  std::vector<std::pair<QString, VirtualizedSliceEntry>> keyed;
  // Copies are gathered first because the erasing below changes the list being read here.
  for (const VirtualizedSliceEntry& e : order_) {
    const QString k = e.key();
    if (k.startsWith(prefix)) keyed.emplace_back(k, e);
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::unordered_map<QString, VirtualizedSliceEntry> moved;
  for (const auto& [k, e] : keyed) {
    if (!tvs::rebasedKey(k, prefix, generation)) continue;
    _eraseSlice(k);
    moved.insert_or_assign(e.withAttachGeneration(generation).key(), e.withAttachGeneration(generation));
  }
  for (auto& [k, e] : moved) {
    // A slice already held under the new generation is kept, as in the maps. Moved ones join the
    // young end of the list, in no particular order among themselves.
    if (byRange_.count(k)) continue;
    order_.push_back(e);
    byRange_[k] = std::prev(order_.end());
  }
  auto keys = paneKeys_.find(tvs::paneKeyOf(connectionId, paneId));
  if (keys != paneKeys_.end()) {
    QStringList next;
    for (const QString& k : keys->second) {
      // Two old keys can turn into the same new one; removing before appending leaves it once, at
      // the later and so more recent place. Keys that need no change are kept as they are.
      const QString rebased = tvs::rebasedKey(k, prefix, generation).value_or(k);
      next.removeAll(rebased);
      next.append(rebased);
    }
    keys->second = next;
  }
}

QStringList VirtualizedSliceStore::clear(const QString& connectionId, const std::optional<QString>& paneId) {
  const QString prefix =
      (paneId ? tvs::paneKeyOf(connectionId, *paneId) : connectionId) + QStringLiteral("::");
  // Collects the viewport keys of the removed slices, each once. A geometry whose slices were all
  // evicted is still cleared below but is not reported. Without a pane the whole connection is
  // cleared.
  QStringList removed;
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->connectionId == connectionId && (!paneId || it->paneId == *paneId)) {
      const QString vk = it->viewportKey();
      if (!removed.contains(vk)) removed << vk;
      // The index entry goes first, since its key is computed from the list element.
      byRange_.erase(it->key());
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
  tvs::eraseKeysWithPrefix(fetchesInFlight, prefix);
  tvs::eraseKeysWithPrefix(latestBottom_, prefix);
  tvs::eraseKeysWithPrefix(lineCache_, prefix);
  tvs::eraseKeysWithPrefix(lineLinks_, prefix);
  if (paneId) {
    // These two containers use the bare pane key, which lacks the separator ending the prefix, so
    // the prefix erase would miss it. For a whole connection the prefix is shorter and does match.
    deferredPanes.erase(tvs::paneKeyOf(connectionId, *paneId));
    paneKeys_.erase(tvs::paneKeyOf(connectionId, *paneId));
  } else {
    tvs::eraseKeysWithPrefix(deferredPanes, prefix);
    tvs::eraseKeysWithPrefix(paneKeys_, prefix);
  }
  return removed;
}

void VirtualizedSliceStore::resetViewportKey(const QString& viewportKey) {
  // Forgetting the bottom lets the next slice set a lower one. Fetch marks and the pane's list of
  // geometries are left untouched.
  latestBottom_.erase(viewportKey);
  lineCache_.erase(viewportKey);
  lineLinks_.erase(viewportKey);
  for (auto it = order_.begin(); it != order_.end();) {
    if (it->viewportKey() == viewportKey) {
      byRange_.erase(it->key());
      it = order_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace wendrake
