#include "app/services/terminal/terminal_scrollback.h"

#include <algorithm>
#include <QSet>

#include <QStringList>

namespace wendrake {
namespace {

int scrollbackLineCount(const QString& text) { return int(text.count(u'\n')) + 1; }

bool scrollbackContainsAscii(const QString& lowered, const char* phrase) {
  return lowered.contains(QLatin1String(phrase));
}

// Lower-cases ASCII letters only, as the phrase tests compare.
QString scrollbackAsciiLower(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(c.unicode() + 32);
  }
  return out;
}

}  // namespace

QString scrollbackGrowthName(ScrollbackGrowth growth) {
  switch (growth) {
    case ScrollbackGrowth::top: return QStringLiteral("top");
    case ScrollbackGrowth::bottom: return QStringLiteral("bottom");
    case ScrollbackGrowth::replaced: break;
  }
  return QStringLiteral("replaced");
}

ScrollbackWindow capScrollbackWindow(ScrollbackGrowth growth, const QString& text, qint64 loadedStart,
                                     qint64 loadedEnd, int maxLines) {
  const ScrollbackWindow unchanged{text, loadedStart, loadedEnd, 0, 0};
  const int lineLimit = std::max(maxLines, 1);
  if (text.isEmpty()) return unchanged;
  if (text.size() <= kScrollbackMaxChars && scrollbackLineCount(text) <= lineLimit) return unchanged;

  const QStringList lines = text.split(u'\n');
  const bool evictBottom = growth == ScrollbackGrowth::top;
  qsizetype first = 0;
  qsizetype last = lines.size();  // exclusive
  if (lines.size() > lineLimit) {
    if (evictBottom) {
      last = lineLimit;
    } else {
      first = lines.size() - lineLimit;
    }
  }
  qint64 size = 0;
  for (qsizetype i = first; i < last; ++i) size += lines[i].size() + 1;
  while (last - first > 1 && size > kScrollbackMaxChars) {
    if (evictBottom) {
      size -= lines[--last].size() + 1;
    } else {
      size -= lines[first++].size() + 1;
    }
  }
  const int evictedTop = int(first);
  const int evictedBottom = int(lines.size() - last);
  if (evictedTop == 0 && evictedBottom == 0) return unchanged;
  return ScrollbackWindow{lines.mid(first, last - first).join(u'\n'), loadedStart + evictedTop,
                          loadedEnd - evictedBottom, evictedTop, evictedBottom};
}

bool scrollbackHistoryConnectsToViewport(const QString& history, const QString& visible) {
  if (history.isEmpty() || visible.isEmpty()) return true;
  QStringList tail;
  const QStringList historyLines = history.split(u'\n');
  for (auto it = historyLines.crbegin(); it != historyLines.crend() && tail.size() < 5; ++it) {
    const QString trimmed = it->trimmed();
    if (!trimmed.isEmpty()) tail << trimmed;
  }
  QSet<QString> head;
  for (const QString& line : visible.split(u'\n')) {
    if (head.size() >= 8) break;
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) head.insert(trimmed);
  }
  return std::any_of(tail.cbegin(), tail.cend(), [&](const QString& line) { return head.contains(line); });
}

bool isInternalLeasePlaceholderContent(const QString& text) {
  const QString t = scrollbackAsciiLower(text);
  if (!scrollbackContainsAscii(t, "wendrake") && !scrollbackContainsAscii(t, "phone view active")) return false;
  if (scrollbackContainsAscii(t, "wendrake is viewing this pane on mobile.") &&
      scrollbackContainsAscii(t, "mobile viewport releases.")) {
    return true;
  }
  if (!scrollbackContainsAscii(t, "phone view active") && !scrollbackContainsAscii(t, "open in wendrake")) return false;
  for (const char* phrase : {"wendrake is keeping your place.", "phone owns this pane", "press esc to take control here",
                             "waiting for wendrake view", "waiting for phone pane mirror"}) {
    if (scrollbackContainsAscii(t, phrase)) return true;
  }
  return false;
}

std::optional<QString> sanitizeInternalLeasePlaceholderScrollback(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return text;
  if (isInternalLeasePlaceholderContent(*text)) return std::nullopt;
  return text;
}

bool TerminalScrollPolicy::usesLocalScrollback(bool alternateOn, bool mouseReportingOn, ScrollbackMode mode) {
  if (alternateOn && mouseReportingOn) return false;
  if (mode == ScrollbackMode::daemon) return true;
  return !alternateOn && !mouseReportingOn;
}

bool TerminalScrollPolicy::_containsIgnoreCase(const QString& row) {
  return scrollbackAsciiLower(row).contains(QLatin1String("esc to interrupt"));
}

int scrollbackEffectiveCap(int lineSetting) { return std::max(lineSetting, kScrollbackMinLines); }

int scrollbackChunkSize(int lineSetting) {
  return std::clamp(lineSetting, kScrollbackMinLines, kScrollbackMaxChunkLines);
}

namespace {

// The combine step of a merge that is neither a placeholder, a shrink nor empty.
bool scrollbackCombine(ScrollbackCache& cache, const DaemonScrollbackChunk& chunk) {
  const qint64 s = chunk.startLine;
  const qint64 e = chunk.endLine;
  const QString& t = chunk.content;
  auto replaceWindow = [&] {
    cache.loadedStart = s;
    cache.loadedEnd = e;
    cache.historyText = t;
    return true;
  };
  if (cache.historyText.isEmpty() || cache.loadedEnd < cache.loadedStart) return replaceWindow();
  if (e < cache.loadedStart) {
    if (cache.loadedStart != e + 1) return replaceWindow();
    cache.historyText = t + u'\n' + cache.historyText;
    cache.loadedStart = s;
    return true;
  }
  if (s > cache.loadedEnd) {
    if (s != cache.loadedEnd + 1) return replaceWindow();
    cache.historyText += u'\n' + t;
    cache.loadedEnd = e;
    return true;
  }
  if (s <= cache.loadedStart && e >= cache.loadedEnd) return replaceWindow();

  // Partial overlap: only lines beyond the window are taken; lines inside keep their
  // cached text.
  const QStringList lines = t.split(u'\n');
  bool grew = false;
  if (s < cache.loadedStart) {
    const QString above = lines.mid(0, qsizetype(cache.loadedStart - s)).join(u'\n');
    if (!above.isEmpty()) {
      cache.historyText = above + u'\n' + cache.historyText;
      cache.loadedStart = s;
      grew = true;
    }
  }
  if (e > cache.loadedEnd) {
    const qsizetype skip = std::clamp<qint64>(cache.loadedEnd - s + 1, 0, lines.size());
    const QString below = lines.mid(skip).join(u'\n');
    if (!below.isEmpty()) {
      cache.historyText += u'\n' + below;
      cache.loadedEnd = e;
      grew = true;
    }
  }
  return grew;
}

}  // namespace

ScrollbackMergeResult mergeScrollbackChunk(ScrollbackCache& cache, const DaemonScrollbackChunk& chunk, int columns,
                                           const QString& visible, int effectiveCap) {
  const QString& p = chunk.paneId;
  const qint64 h = chunk.historySize;
  const bool current = cache.pane == p && cache.columns == columns && !cache.historyText.isEmpty();
  const bool matchesScreen = cache.historyText.isEmpty() || visible.isEmpty() ||
                             scrollbackHistoryConnectsToViewport(cache.historyText, visible);
  ScrollbackMergeResult result;

  if (!sanitizeInternalLeasePlaceholderScrollback(chunk.content)) {
    result.note = ScrollbackMergeNote::placeholderIgnored;
    if (current) return result;
    result.changed = !cache.historyText.isEmpty();
    cache = ScrollbackCache{.pane = p, .columns = columns, .knownHistorySize = h};
    return result;
  }

  const bool hadWindow = cache.hasWindow();
  const qint64 oldStart = cache.loadedStart;
  const qint64 oldEnd = cache.loadedEnd;

  if (h > 0 && !chunk.content.trimmed().isEmpty()) {
    const bool shrunk = cache.knownHistorySize >= 0 && h < cache.knownHistorySize;
    if (current && shrunk && matchesScreen) {
      result.note = ScrollbackMergeNote::shrunkenIgnored;
      return result;
    }
    if (cache.pane != p || cache.columns != columns || shrunk) {
      cache = ScrollbackCache{.pane = p,
                              .columns = columns,
                              .knownHistorySize = h,
                              .loadedStart = chunk.startLine,
                              .loadedEnd = chunk.endLine,
                              .historyText = chunk.content};
      result.changed = true;
    } else {
      cache.knownHistorySize = h;
      result.changed = scrollbackCombine(cache, chunk);
    }
  } else {
    if (current && matchesScreen) {
      result.note = ScrollbackMergeNote::emptyIgnored;
      return result;
    }
    cache.pane = p;
    cache.columns = columns;
    cache.knownHistorySize = h;
    result.changed = !cache.historyText.isEmpty();
    if (result.changed) {
      cache.historyText.clear();
      cache.loadedStart = 0;
      cache.loadedEnd = -1;
    }
  }

  if (!result.changed || cache.historyText.isEmpty()) return result;
  ScrollbackGrowth growth = ScrollbackGrowth::replaced;
  if (hadWindow && chunk.endLine < oldStart) growth = ScrollbackGrowth::top;
  else if (hadWindow && chunk.startLine > oldEnd) growth = ScrollbackGrowth::bottom;
  ScrollbackWindow capped =
      capScrollbackWindow(growth, cache.historyText, cache.loadedStart, cache.loadedEnd, effectiveCap);
  if (capped.evictedTop == 0 && capped.evictedBottom == 0) return result;
  cache.historyText = std::move(capped.text);
  cache.loadedStart = capped.loadedStart;
  cache.loadedEnd = capped.loadedEnd;
  result.cappedGrowth = growth;
  result.evictedTop = capped.evictedTop;
  result.evictedBottom = capped.evictedBottom;
  return result;
}

OlderScrollbackFetch planOlderScrollbackFetch(const ScrollbackCache& cache, bool cacheIsOfPane, int lineSetting) {
  using Kind = OlderScrollbackFetch::Kind;
  if (cacheIsOfPane && cache.loadedStart < 1) return {Kind::nothingOlder};
  if (cacheIsOfPane && cache.atCap(scrollbackEffectiveCap(lineSetting))) return {Kind::atCap};
  if (cache.loadedEnd < cache.loadedStart) return {Kind::fetch};
  const qint64 end = cache.loadedStart - 1;
  return {Kind::fetch, std::max<qint64>(0, end - scrollbackChunkSize(lineSetting) + 1), end};
}

}  // namespace wendrake
