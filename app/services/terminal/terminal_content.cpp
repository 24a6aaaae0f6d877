/*
 * Builds immutable snapshots of a pane's screen, edits screen text by rows, and converts row
 * deltas to and from JSON. A change to a snapshot goes through copyWith, which copies the fields
 * and builds new shared data; only the cached number about the text is written after that, on
 * first demand. The row functions keep no state. Both split text at "\n" and ignore trailing line
 * feeds, so they count rows from the top in the same way.
 */
#include "app/services/terminal/terminal_content.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/services/terminal/terminal_scrollback.h"

namespace wendrake {

namespace {

QString trimmedOfTrailingLineFeeds(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == u'\n') --end;
  return end == text.size() ? text : text.left(end);
}

}  // namespace

std::shared_ptr<const TerminalContent::Data> TerminalContent::makeData(TerminalContentFields fields,
                                                                       qint64 textFacts) {
  // Built from the fields in place: no default fields made first and then replaced.
  auto data = std::make_shared<Data>(std::move(fields));
  // Relaxed order is enough, as no other thread can hold the data yet.
  data->textFacts.store(textFacts, std::memory_order_relaxed);
  return data;
}

TerminalContent::TerminalContent() : data_(makeData(TerminalContentFields{})) {}

TerminalContent::TerminalContent(TerminalContentFields fields) : data_(makeData(std::move(fields))) {}

qint64 TerminalContent::textFacts() const {
  // Two threads may both find -1 and scan, but the text is immutable, so they store the same
  // number and need no lock.
  qint64 known = data_->textFacts.load(std::memory_order_relaxed);
  if (known < 0) {
    const ScreenTextFacts facts = scanScreenText(data_->content);
    // 23 line breaks on a placeholder screen pack into 47; the low bit gives the flag back and 47
    // / 2 gives 23.
    known = qint64(facts.lineBreaks) * 2 + (facts.leasePlaceholder ? 1 : 0);
    data_->textFacts.store(known, std::memory_order_relaxed);
  }
  return known;
}

bool TerminalContent::isLeasePlaceholderScreen() const { return (textFacts() & 1) != 0; }

qsizetype TerminalContent::lineBreakCount() const { return qsizetype(textFacts() / 2); }

TerminalContent TerminalContent::copyWith(const TerminalContentUpdate& u) const {
  // Copies only the field part of Data. The atomic beside it cannot be copied, so its value is
  // handed on at the end.
  TerminalContentFields f = *data_;
  auto keep = [](auto& field, const auto& value) {
    if (value) field = *value;
  };
  auto clearable = [](auto& field, const auto& update) {
    if (update.given) field = update.value;
  };
  keep(f.connectionId, u.connectionId);
  keep(f.content, u.content);
  keep(f.latency, u.latency);
  keep(f.paneWidth, u.paneWidth);
  keep(f.paneHeight, u.paneHeight);
  keep(f.paneMode, u.paneMode);
  keep(f.cursorX, u.cursorX);
  keep(f.cursorY, u.cursorY);
  keep(f.cursorVisible, u.cursorVisible);
  keep(f.alternateOn, u.alternateOn);
  keep(f.bracketedPasteOn, u.bracketedPasteOn);
  keep(f.mouseReportingOn, u.mouseReportingOn);
  if (u.paneId) f.paneId = u.paneId;
  clearable(f.terminalStreamEpoch, u.terminalStreamEpoch);
  keep(f.terminalSeq, u.terminalSeq);
  clearable(f.scrollbackHistory, u.scrollbackHistory);
  clearable(f.terminalLinks, u.terminalLinks);
  keep(f.attachGeneration, u.attachGeneration);
  keep(f.fromCache, u.fromCache);
  // The same text keeps what its pass found; a new text is scanned when first asked.
  const bool sameText =
      f.content.constData() == data_->content.constData() && f.content.size() == data_->content.size();
  // Sameness is judged by buffer and length, not by characters. data_ still holds the old buffer,
  // so a different text cannot have its address; an equal text in another buffer is merely scanned
  // again.
  return TerminalContent(makeData(std::move(f), sameText ? data_->textFacts.load(std::memory_order_relaxed) : -1));
}

bool TerminalContent::hasVirtualizedSliceIdentity() const {
  const auto& d = *data_;
  // The end may equal the start: a range of 10 to 10 passes.
  return d.scrollbackMode == u"virtualized" && !d.alternateOn && d.paneId && !d.paneId->isEmpty() &&
         !d.contentHash.isEmpty() && d.sliceEndLine >= d.sliceStartLine;
}

Result<TerminalRowDelta, QString> TerminalRowDelta::fromJson(const Json& map) {
  if (!map.is_object()) return fail(QStringLiteral("row delta is not a map"));
  const auto y = map.find("y");
  if (y == map.end() || !y->is_number()) return fail(QStringLiteral("row delta without a numeric \"y\""));
  TerminalRowDelta delta;
  const double raw = y->get<double>();
  if (y->is_number_integer()) {
    // Large values are clamped, not wrapped: 5000000000 becomes 2147483647. Unsigned numbers are
    // read apart because one above the signed 64-bit range would turn negative.
    const auto v = y->is_number_unsigned() ? static_cast<qint64>(std::min<std::uint64_t>(y->get<std::uint64_t>(), INT32_MAX))
                                           : std::clamp<qint64>(y->get<std::int64_t>(), INT32_MIN, INT32_MAX);
    delta.y = static_cast<int>(v);
  } else {
    // Must come before the cast: a NaN would pass through the clamp, and converting it to int is
    // undefined.
    if (!std::isfinite(raw)) return fail(QStringLiteral("row delta with a non-finite \"y\""));
    // Truncation goes towards zero, so -0.5 names the top row, while -1.5 becomes -1, which
    // applyDelta skips.
    delta.y = static_cast<int>(std::clamp(std::trunc(raw), double(INT32_MIN), double(INT32_MAX)));
  }
  const auto text = map.find("text");
  if (text != map.end() && !text->is_null()) {
    if (!text->is_string()) return fail(QStringLiteral("row delta \"text\" is not a string"));
    delta.text = QString::fromStdString(text->get<std::string>());
  }
  return delta;
}

Json TerminalRowDelta::toJson() const {
  Json map = Json::object();
  map["y"] = y;
  map["text"] = text.toStdString();
  return map;
}

// Walks the old text and the sorted deltas together. For "a\nb\nc" with X at row 1, Y at row 4 and
// then Z at row 1, it copies "a", writes Z over "b", copies "c", pads row 3 and writes Y, giving
// "a\nZ\nc\n\nY".
QString TerminalSyncEngine::applyDelta(const QString& text, const QList<TerminalRowDelta>& deltas) {
  // The rows named, in row order, the last delta of a row winning.
  std::vector<const TerminalRowDelta*> named;
  named.reserve(std::size_t(deltas.size()));
  for (const auto& delta : deltas) {
    if (delta.y >= 0) named.push_back(&delta);
  }
  // The sort must be stable: deltas of one row keep their list order, and the loop below uses the
  // last of each such run.
  std::stable_sort(named.begin(), named.end(),
                   [](const TerminalRowDelta* a, const TerminalRowDelta* b) { return a->y < b->y; });
  qsizetype added = 0;
  for (const TerminalRowDelta* delta : named) added += delta->text.size() + 1;

  // The rows between the named ones are copied as whole spans of the old text: no
  // row strings are made, and the text is read only up to the last named row.
  QStringView source(text);
  while (!source.isEmpty() && source.back() == u'\n') source.chop(1);
  constexpr qsizetype kNoRow = -1;
  QString out;
  out.reserve(source.size() + added);
  int row = 0;        // out holds rows [0, row), joined, with no separator after them
  qsizetype at = 0;   // where the old text's row `row` starts, or kNoRow past its last row
  for (std::size_t i = 0; i < named.size(); ++i) {
    const TerminalRowDelta& delta = *named[i];
    if (i + 1 < named.size() && named[i + 1]->y == delta.y) continue;
    if (row < delta.y && at != kNoRow) {
      const qsizetype spanStart = at;
      qsizetype spanEnd = at;
      // Read before the inner loop raises row: the span needs a line feed in front only if out
      // already holds a row.
      const bool separate = row > 0;
      while (row < delta.y && at != kNoRow) {
        const qsizetype lineFeed = source.indexOf(u'\n', at);
        spanEnd = lineFeed < 0 ? source.size() : lineFeed;
        at = lineFeed < 0 ? kNoRow : lineFeed + 1;
        ++row;
      }
      if (separate) out += u'\n';
      out += source.sliced(spanStart, spanEnd - spanStart);
    }
    for (; row < delta.y; ++row) out += u'\n';  // empty rows below the old text's end
    if (row > 0) out += u'\n';
    out += delta.text;
    // Steps over the old row that the delta replaced; past the old text's end there is none.
    if (at != kNoRow) {
      const qsizetype lineFeed = source.indexOf(u'\n', at);
      at = lineFeed < 0 ? kNoRow : lineFeed + 1;
    }
    ++row;
  }
  // Copies what follows the last named row in one piece. With no usable delta this is the whole
  // text, less its trailing line feeds.
  if (at != kNoRow) {
    if (row > 0) out += u'\n';
    out += source.sliced(at);
  }
  return out;
}

const QStringList TerminalSyncEngine::normalizeVisibleLines(const QString& text, int rows) {
  const QString trimmed = trimmedOfTrailingLineFeeds(text);
  // Splitting an empty string would give one empty row instead of none.
  if (trimmed.isEmpty()) return {};
  QStringList lines = trimmed.split(u'\n');
  if (rows >= 1 && lines.size() > rows) lines = lines.mid(lines.size() - rows);
  return lines;
}

TerminalPollingState TerminalPollingState::copyWith(const Update& u) const {
  TerminalPollingState next = *this;
  if (u.isActive) next.isActive = *u.isActive;
  if (u.lastContent) next.lastContent = u.lastContent;
  if (u.lastFrameAt) next.lastFrameAt = u.lastFrameAt;
  if (u.lastFrameTransport) next.lastFrameTransport = u.lastFrameTransport;
  return next;
}

const TerminalPollingState& TerminalPollingState::initial() {
  // Created on the first call and kept until the program ends, so callers may hold the reference.
  static const TerminalPollingState kInitial;
  return kInitial;
}

}  // namespace wendrake
