/*
 * Finds web addresses, file URLs and paths in terminal rows, reads ready-made links from JSON, and
 * remembers which paths a lookup resolved. Extraction matches patterns row by row, lets a match
 * that ends its row continue on the rows below, and then sorts and dedupes the candidates.
 * Candidates from either source can be turned into per-row matches that do not overlap. Addresses
 * are searched before paths, because the path pattern also matches inside an address. The
 * existence cache is separate from the extraction: it keeps results for a limited time and lets
 * concurrent requests for one path share a single lookup.
 */
#include "app/services/terminal/terminal_link_extractor.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "runtime/async/spawn.h"
#include "runtime/core/log.h"

namespace wendrake {

namespace link_extractor_impl {

// ECMAScript's "\s": Unicode white space and the line terminators.
#define WENDRAKE_ECMA_SPACE "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define WENDRAKE_URL_CHARS "[^" WENDRAKE_ECMA_SPACE "\\x00-\\x1f<>\"\\)\\]\\}\\x7f]"

struct LinkPatterns {
  QRegularExpression url{QStringLiteral("https?://" WENDRAKE_URL_CHARS "+")};
  QRegularExpression fileUrl{QStringLiteral("file://" WENDRAKE_URL_CHARS "+")};
  // The alternatives are ~/ paths, absolute paths, ./ or ../ paths, relative paths with a slash
  // and an extension, and bare file names. A bare name needs a letter in its extension, so 3.14 is
  // no file. The lookbehind keeps a match from starting in the middle of a word or path, and a
  // suffix such as :12:5 belongs to the match.
  QRegularExpression path{QStringLiteral(
      "(?<![\\p{L}\\p{N}_/.-])(?:~(?:/[\\p{L}\\p{N}_./@+\\-]+)+|/[\\p{L}\\p{N}_./@+\\-]+(?:/[\\p{L}\\p{N}_./@+\\-]+)*|"
      "\\.{1,2}/[\\p{L}\\p{N}_./@+\\-]+|[\\p{L}\\p{N}_.@+\\-]+(?:/[\\p{L}\\p{N}_./@+\\-]+)+\\.[A-Za-z0-9]{1,8}|"
      "[\\p{L}\\p{N}_@+\\-]+\\.(?=[A-Za-z0-9]{0,7}[A-Za-z])[A-Za-z0-9]{1,8})(?::[0-9]+(?::[0-9]+)?)?")};
  QRegularExpression trailingPunct{QStringLiteral("[.,;:!?\\)\\]\\}>]+$")};
  // A leading // is typically a code comment or the rest of an address. The device names are
  // matched as prefixes, so /dev/tty1 is blocked as well.
  QRegularExpression blocked{QStringLiteral("^//|^/dev/(?:null|zero|tty)")};
  QRegularExpression lineColSuffix{QStringLiteral(":[0-9]+(?::[0-9]+)?$")};
  QRegularExpression urlContinuationPrefix{QStringLiteral("^[" WENDRAKE_ECMA_SPACE "]*")};
  QRegularExpression urlContinuationFragment{QStringLiteral("^" WENDRAKE_URL_CHARS "+")};
  // The gutter before a continued path: spaces, frame bars and tree branches in any mix. In "│  └─
  // foo" it is 6 columns long. It can match with zero length, so a row without a gutter works too.
  QRegularExpression continuationPrefix{QStringLiteral(
      "^[" WENDRAKE_ECMA_SPACE "]*(?:(?:[|:][" WENDRAKE_ECMA_SPACE "]*)|(?:[│┃║╎╏┆┊][" WENDRAKE_ECMA_SPACE
      "]*)|(?:[└├╰╭╮╯┌┐┘┤┬┴┼─]+[" WENDRAKE_ECMA_SPACE "]*))*")};
  QRegularExpression continuationFragment{
      QStringLiteral("^/?[\\p{L}\\p{N}_.@+\\-]+(?:/[\\p{L}\\p{N}_.@+\\-]+)*/?(?::[0-9]+(?::[0-9]+)?)?")};
};

#undef WENDRAKE_URL_CHARS

const LinkPatterns& linkPatterns() {
  static const LinkPatterns patterns;
  return patterns;
}

// Must hold the same characters as WENDRAKE_ECMA_SPACE; otherwise the trimming here and the
// patterns would disagree on where a row's text ends.
bool isEcmaSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\t' || u == u'\n' || u == 0x0B || u == u'\f' || u == u'\r' || u == u' ' || u == 0xA0 ||
         u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000 || u == 0xFEFF;
}

int lengthWithoutTrailingSpace(const QString& row) {
  qsizetype n = row.size();
  while (n > 0 && isEcmaSpace(row.at(n - 1))) --n;
  return int(n);
}

QString withoutTrailingPunct(const QString& text) {
  qsizetype n = text.size();
  while (n > 0 && QStringLiteral(".,;:!?)]}>").contains(text.at(n - 1))) --n;
  return text.left(n);
}

QString trimmedEcma(const QString& text) {
  qsizetype a = 0, b = text.size();
  while (a < b && isEcmaSpace(text.at(a))) ++a;
  while (b > a && isEcmaSpace(text.at(b - 1))) --b;
  return text.mid(a, b - a);
}

// Guesses whether a fragment belongs to the path above or is new text. After "src/lib/" the word
// "foo" joins; after "src/lib" the word "done" does not, having no slash or dot and fewer than 8
// characters. A fragment with a leading slash could be a path of its own, so it joins only an
// absolute path of at least 13 characters, such as /home/me/proj, and must itself look like a path
// or be long. A leading ~ always starts a new path.
bool pathFragmentJoins(const QString& joined, const QString& fragment) {
  if (!joined.contains(u'/') || fragment.startsWith(u'~')) return false;
  if (fragment.startsWith(u'/')) {
    const QString rest = fragment.mid(1);
    return joined.startsWith(u'/') && !joined.endsWith(u'/') && joined.size() >= 13 &&
           (rest.contains(u'/') || rest.contains(u'.') || rest.size() >= 12);
  }
  return joined.endsWith(u'/') || joined.endsWith(u'-') || joined.endsWith(u'_') || joined.endsWith(u'.') ||
         fragment.contains(u'/') || fragment.contains(u'.') || fragment.size() >= 8;
}

constexpr int kMaxContinuationRows = 5;

struct ContinuationFragment {
  int column = 0;
  QString text;
};

// A candidate that runs to its row's right edge may go on at the start of the next
// rows (a wrapped URL or path). `next` reads one row's continuation, or none to stop;
// the joining ends too at a row that goes on past its fragment. The candidate comes
// back unchanged when nothing joins or the joined target is not taken.
template <class NextFragment, class TargetTaken>
TerminalLinkCandidate extendOverRows(const QStringList& rows, int i, const TerminalLinkCandidate& first,
                                     NextFragment next, TargetTaken taken) {
  const TerminalLinkSegment seg = first.segments.front();
  // The edge is the row's last non-space character, not the pane's width. Two more characters are
  // tolerated for a closing bracket or full stop: a link ending at column 78 may go on if the text
  // ends at 80, but not at 81.
  if (lengthWithoutTrailingSpace(rows.at(i)) > seg.end + 2) return first;
  QString joined = first.target;
  QList<TerminalLinkSegment> segments{seg};
  for (int r = i + 1; r < rows.size() && r <= i + kMaxContinuationRows; ++r) {
    const QString& row = rows.at(r);
    // seg stays the first row's segment for later rows too, while joined grows, so a fragment is
    // judged against the whole target so far.
    const std::optional<ContinuationFragment> fragment = next(row, seg, joined);
    if (!fragment) break;
    const int end = fragment->column + int(fragment->text.size());
    joined += fragment->text;
    segments.append({r, fragment->column, end});
    if (lengthWithoutTrailingSpace(row) > end + 2) break;
  }
  if (segments.size() == 1) return first;
  const QString target = withoutTrailingPunct(joined);
  // The target is unchanged when the fragments added nothing but trailing punctuation; the extra
  // segments are dropped then.
  if (target == first.target || !taken(target)) return first;
  return TerminalLinkCandidate{target, first.isUrl, false, segments};
}

TerminalLinkCandidate extendUrlOverRows(const QStringList& rows, int i, const TerminalLinkCandidate& first) {
  const auto& p = linkPatterns();
  const auto next = [&p](const QString& row, const TerminalLinkSegment& seg,
                         const QString&) -> std::optional<ContinuationFragment> {
    if (row.isEmpty()) return std::nullopt;
    const int b = int(p.urlContinuationPrefix.match(row).capturedLength());
    // A continuation may not be indented further than the address began: for one starting at
    // column 4, a row indented by 6 is separate text.
    if (b > seg.start) return std::nullopt;
    const auto m = p.urlContinuationFragment.match(row.mid(b));
    if (!m.hasMatch()) return std::nullopt;
    QString fragment = m.captured();
    const QString after = row.mid(b + fragment.size());
    // After the fragment only spaces and closing punctuation may follow. In "next word" the
    // remaining " word" shows ordinary prose, so nothing is joined.
    const bool clean = std::all_of(after.begin(), after.end(),
                                   [](QChar c) { return isEcmaSpace(c) || QStringLiteral(")]}>.,;:!?").contains(c); });
    if (!clean) return std::nullopt;
    return ContinuationFragment{b, std::move(fragment)};
  };
  return extendOverRows(rows, i, first, next, [](const QString&) { return true; });
}

TerminalLinkCandidate extendPathOverRows(const QStringList& rows, int i, const TerminalLinkCandidate& first) {
  const auto& p = linkPatterns();
  const auto next = [&p](const QString& row, const TerminalLinkSegment&,
                         const QString& joined) -> std::optional<ContinuationFragment> {
    const int gutter = int(p.continuationPrefix.match(row).capturedLength());
    const QString rest = row.mid(gutter);
    if (rest.isEmpty()) return std::nullopt;
    const auto m = p.continuationFragment.match(rest);
    if (!m.hasMatch()) return std::nullopt;
    // Trimmed before the join test, so that the full stop in "done." does not pass for the dot of
    // a file name.
    QString fragment = withoutTrailingPunct(m.captured());
    if (fragment.isEmpty() || !pathFragmentJoins(joined, fragment)) return std::nullopt;
    return ContinuationFragment{gutter, std::move(fragment)};
  };
  return extendOverRows(rows, i, first, next,
                        [](const QString& target) { return !TerminalLinkExtractor::isBlockedPath(target); });
}

// Every candidate needs at least one segment, since front() is read unchecked. Sorting by row,
// column and then longer target decides which of several equal targets survives: the topmost,
// leftmost one.
QList<TerminalLinkCandidate> dedupeCandidates(QList<TerminalLinkCandidate> all) {
  std::stable_sort(all.begin(), all.end(), [](const TerminalLinkCandidate& a, const TerminalLinkCandidate& b) {
    const auto &sa = a.segments.front(), &sb = b.segments.front();
    if (sa.lineIndex != sb.lineIndex) return sa.lineIndex < sb.lineIndex;
    if (sa.start != sb.start) return sa.start < sb.start;
    return a.target.size() > b.target.size();
  });
  QList<TerminalLinkCandidate> kept;
  QSet<QString> seen;
  for (auto& c : all) {
    // The prefix keeps an address and a path with the same text apart.
    const QString key = (c.isUrl ? u'u' : u'p') + c.target;
    if (seen.contains(key)) continue;
    seen.insert(key);
    kept.append(std::move(c));
  }
  return kept;
}

// A wire number, truncated; an error for anything but a number.
Result<std::optional<qint64>, QString> wireLinkNumber(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<qint64>();
  // Limited before the conversion, because a value beyond the signed 64-bit range would turn
  // negative.
  if (it->is_number_unsigned()) return std::optional<qint64>(qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX)));
  if (it->is_number_integer()) return std::optional<qint64>(it->get<std::int64_t>());
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::optional<qint64>();
    // Clamped because converting a double outside the integer's range is undefined. 2.9 becomes 2,
    // and -0.5 becomes 0.
    return std::optional<qint64>(qint64(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)));
  }
  return fail(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key)));
}

Result<std::optional<QString>, QString> wireLinkText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<QString>();
  if (!it->is_string()) return fail(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
  return std::optional<QString>(QString::fromStdString(it->get<std::string>()));
}

bool isWebTarget(const QString& target) {
  return target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace link_extractor_impl

bool TerminalLinkExtractor::isBlockedPath(const QString& path) {
  return link_extractor_impl::linkPatterns().blocked.match(path).hasMatch();
}

std::optional<QString> TerminalLinkExtractor::fileUrlToPath(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString authority = url.authority();
  if (!authority.isEmpty() && authority.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  const QString path = url.path(QUrl::FullyDecoded);
  if (!path.startsWith(u'/')) return std::nullopt;
  return path;
}

QList<TerminalLinkCandidate> TerminalLinkExtractor::extractFromLines(const QStringList& rows) {
  using namespace link_extractor_impl;
  const auto& p = linkPatterns();
  QList<TerminalLinkCandidate> found;
  QHash<int, QList<QPair<int, int>>> taken;  // row to column ranges of addresses
  auto record = [&taken](const TerminalLinkCandidate& c) {
    // Continuation rows are recorded as well, so when the loop reaches them their part of the
    // address is not taken for a path.
    for (const auto& s : c.segments) taken[s.lineIndex].append({s.start, s.end});
  };
  for (int i = 0; i < rows.size(); ++i) {
    const QString& row = rows.at(i);
    for (auto it = p.fileUrl.globalMatch(row); it.hasNext();) {
      const auto m = it.next();
      const QString trimmed = withoutTrailingPunct(m.captured());
      const auto path = fileUrlToPath(trimmed);
      if (!path || isBlockedPath(*path)) continue;
      const int start = int(m.capturedStart());
      // The segment covers the address as written in the row, though the target is the shorter
      // decoded path.
      const auto c = extendPathOverRows(rows, i, {*path, false, false, {{i, start, start + int(trimmed.size())}}});
      record(c);
      found.append(c);
    }
    for (auto it = p.url.globalMatch(row); it.hasNext();) {
      const auto m = it.next();
      const QString trimmed = withoutTrailingPunct(m.captured());
      if (trimmed.size() < 8) continue;
      const int start = int(m.capturedStart());
      const auto c = extendUrlOverRows(rows, i, {trimmed, true, false, {{i, start, start + int(trimmed.size())}}});
      record(c);
      found.append(c);
    }
    // Read after both address loops, once the ranges for this row are complete.
    const auto ranges = taken.value(i);
    for (auto it = p.path.globalMatch(row); it.hasNext();) {
      const auto m = it.next();
      const int start = int(m.capturedStart());
      if (std::any_of(ranges.begin(), ranges.end(), [start](const auto& r) { return start >= r.first && start < r.second; })) {
        continue;
      }
      const QString trimmed = withoutTrailingPunct(m.captured());
      if (trimmed.isEmpty() || isBlockedPath(trimmed)) continue;
      // Wrapped paths are not recorded in taken, so the next row may yield a shorter candidate of
      // its own. Where both start at the same column, matchesByLineFromCandidates keeps the longer
      // target.
      found.append(extendPathOverRows(rows, i, {trimmed, false, false, {{i, start, start + int(trimmed.size())}}}));
    }
  }
  return dedupeCandidates(std::move(found));
}

// None means the value was no array; an empty list means an array without usable links. A field of
// the wrong type fails the whole message, whereas a missing one drops just its link or segment.
Result<std::optional<QList<TerminalLinkCandidate>>, QString> TerminalLinkExtractor::candidatesFromWire(
    const Json& value) {
  using namespace link_extractor_impl;
  using Out = std::optional<QList<TerminalLinkCandidate>>;
  if (!value.is_array()) return Out();
  QList<TerminalLinkCandidate> out;
  for (const Json& item : value) {
    if (!item.is_object()) continue;
    auto kind = wireLinkText(item, "kind");
    auto target = wireLinkText(item, "target");
    auto resolved = wireLinkText(item, "resolved_path");
    for (auto* r : {&kind, &target, &resolved}) {
      if (!r->ok()) return fail(r->error());
    }
    const QString k = kind.value().value_or(QString());
    const bool isUrl = k == u"url";
    const auto exists = item.find("exists");
    // Only an explicit false drops a path; a missing or non-boolean value lets it through. For
    // addresses the field is ignored.
    if (!isUrl && exists != item.end() && exists->is_boolean() && !exists->get<bool>()) continue;
    // A path prefers the peer's resolved form and falls back to the target as written.
    std::optional<QString> text = isUrl ? target.value() : (resolved.value() ? resolved.value() : target.value());
    const QString trimmed = text ? trimmedEcma(*text) : QString();
    if (trimmed.isEmpty()) continue;
    const auto segmentsIt = item.find("segments");
    if (segmentsIt == item.end() || !segmentsIt->is_array()) continue;
    QList<TerminalLinkSegment> segments;
    for (const Json& s : *segmentsIt) {
      if (!s.is_object()) continue;
      auto line = wireLinkNumber(s, "line_index");
      auto start = wireLinkNumber(s, "start");
      auto end = wireLinkNumber(s, "end");
      for (auto* r : {&line, &start, &end}) {
        if (!r->ok()) return fail(r->error());
      }
      if (!line.value() || !start.value() || !end.value()) continue;
      const qint64 l = *line.value(), a = *start.value(), b = *end.value();
      if (l < 0 || a < 0 || a >= b) continue;
      segments.append({int(std::min<qint64>(l, INT32_MAX)), int(std::min<qint64>(a, INT32_MAX)),
                       int(std::min<qint64>(b, INT32_MAX))});
    }
    // Keeps the rule that a candidate has at least one segment, which dedupeCandidates relies on.
    if (segments.isEmpty()) continue;
    // A peer decides what the view opens: only web addresses pass as URL links.
    if (isUrl && !isWebTarget(trimmed)) {
      consoleLog(u"TerminalLinks", QStringLiteral("dropped a url link that is not http(s)"), LogLevel::warn);
      continue;
    }
    out.append({trimmed, isUrl, k == u"dir", segments});
  }
  return Out(std::move(out));
}

// n may be negative; rows that fall below 0 are neither dropped nor clamped.
QList<TerminalLinkCandidate> TerminalLinkExtractor::shiftCandidateLines(const QList<TerminalLinkCandidate>& candidates,
                                                                        int n) {
  if (candidates.isEmpty() || n == 0) return candidates;
  QList<TerminalLinkCandidate> out = candidates;
  for (auto& c : out) {
    for (auto& s : c.segments) s.lineIndex += n;
  }
  return out;
}

QMap<int, QList<TerminalLineLinkMatch>> TerminalLinkExtractor::matchesByLineFromCandidates(
    const QList<TerminalLinkCandidate>& candidates) {
  QMap<int, QList<TerminalLineLinkMatch>> byRow;
  for (const auto& c : candidates) {
    for (const auto& s : c.segments) byRow[s.lineIndex].append({s.start, s.end, c.isUrl, c.target});
  }
  for (auto& matches : byRow) {
    std::stable_sort(matches.begin(), matches.end(), [](const TerminalLineLinkMatch& a, const TerminalLineLinkMatch& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.isUrl != b.isUrl) return a.isUrl;
      return a.text.size() > b.text.size();
    });
    QList<TerminalLineLinkMatch> kept;
    for (const auto& m : matches) {
      // The sort puts the preferred match first, so later ones that overlap it are dropped. Of
      // 0..10, 5..12 and 10..15 the first and last remain, because end is exclusive.
      if (kept.isEmpty() || m.start >= kept.back().end) kept.append(m);
    }
    matches = std::move(kept);
  }
  return byRow;
}

QMap<int, QList<TerminalLineLinkMatch>> TerminalLinkExtractor::matchesByLine(const QStringList& rows) {
  return matchesByLineFromCandidates(extractFromLines(rows));
}

// Scans all rows, since a link on this row may have begun further up. For several rows, one call
// of matchesByLine avoids repeating that work.
QList<TerminalLineLinkMatch> TerminalLinkExtractor::matchesForLine(const QStringList& rows, int row) {
  if (row < 0 || row >= rows.size()) return {};
  return matchesByLine(rows).value(row);
}

std::optional<int> TerminalLinkExtractor::pathLineNumber(const QString& target) {
  const auto m = link_extractor_impl::linkPatterns().lineColSuffix.match(target);
  if (!m.hasMatch()) return std::nullopt;
  const QString suffix = m.captured().mid(1);
  bool ok = false;
  const int line = suffix.section(u':', 0, 0).toInt(&ok);
  if (!ok || line <= 0) return std::nullopt;
  return line;
}

PathExistenceCache& PathExistenceCache::instance() {
  static PathExistenceCache cache;
  return cache;
}

// None stands both for an unknown path and for one remembered as unresolved. An expired entry is
// removed on the way, and a hit does not change the eviction order.
std::optional<QString> PathExistenceCache::peek(const QString& connectionId, const QString& path) {
  // The NUL separator keeps the pairs "a", "bc" and "ab", "c" from sharing a key.
  const QString key = connectionId + QChar(0) + path;
  const Millis now = Clock::current().monotonic();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return std::nullopt;
  if (!it->fresh(now)) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->resolved;
}

// Takes the combined key, not the path. The old entry goes first so a key occurs once, and the new
// one is appended, which leaves the front of entries_ as the first to be evicted. An unresolved
// result is stored too.
void PathExistenceCache::store(const QString& key, std::optional<QString> resolved) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) entries_.erase(it);
  entries_.push_back({key, std::move(resolved), Clock::current().monotonic()});
  while (entries_.size() > std::size_t(kMaxEntries)) entries_.erase(entries_.begin());
}

Future<std::optional<QString>> PathExistenceCache::resolve(const QString& connectionId, const QString& path,
                                                           Lookup lookup) {
  const QString key = connectionId + QChar(0) + path;
  const Millis now = Clock::current().monotonic();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it != entries_.end()) {
    if (it->fresh(now)) {
      // Copied before the erase invalidates the iterator. Moving the entry to the back protects it
      // from eviction, but it keeps its old timestamp, so frequent use does not postpone its
      // expiry.
      Entry entry = *it;
      entries_.erase(it);
      entries_.push_back(entry);
      Completer<std::optional<QString>> known;
      known.complete(entry.resolved);
      return known.future();
    }
    entries_.erase(it);
  }
  for (const auto& f : inFlight_) {
    // Callers asking for the same key while a lookup runs share its future, and their own lookup
    // is not called.
    if (f.key == key) return f.future;
  }
  Completer<std::optional<QString>> completer;
  // Registered before the coroutine starts: should the lookup finish at once, the removal below
  // must already find this entry, or it would stay behind.
  inFlight_.push_back({key, completer.future()});
  // State is passed as parameters because they are copied into the coroutine frame; captures would
  // die with the temporary lambda at the first suspension.
  spawn(
      [](PathExistenceCache* self, QString key, Lookup lookup,
         Completer<std::optional<QString>> completer) -> QCoro::Task<void> {
        std::optional<QString> resolved;
        std::exception_ptr error;
        try {
          resolved = co_await lookup();
        } catch (...) {
          // Held until after the in-flight entry is removed. An exception escaping here would
          // leave that entry in place and its waiters without an answer.
          error = std::current_exception();
        }
        // The cache lives for the process, so it is still there.
        std::erase_if(self->inFlight_, [&](const InFlight& f) { return f.key == key; });
        if (error) {
          // A failure reaches the waiters but is not stored, so the next call looks the path up
          // again.
          completer.completeError(error);
        } else {
          // Stored before completing, so a caller resumed by the result already finds it in the
          // cache.
          self->store(key, resolved);
          completer.complete(resolved);
        }
      }(this, key, std::move(lookup), completer),
      "path existence lookup");
  return completer.future();
}

}  // namespace wendrake
