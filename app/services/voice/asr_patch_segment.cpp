/*
 * Keeps a dictated segment in step with a text field that the user may be editing at the same
 * time. Hypotheses enter through setTarget(), are revealed by timer ticks, and reach the sink
 * through applyDisplay(), which first checks that the field still holds the segment. User changes
 * enter through captureControllerEdit() and become patches on the shown baseline, from which
 * composition() rebuilds the visible text. The offsets, applied text and suffix together describe
 * the last known field and have to change together. begin() starts a segment, and after a detach
 * only another begin() brings it back to life.
 */
#include "app/services/voice/asr_patch_segment.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QVarLengthArray>

#include "runtime/clock/timer.h"

namespace wendrake {
namespace asr_patch_detail {

// An upper bound below the lower one is raised to it, since std::clamp requires ordered bounds:
// clampInt(7, 5, 3) gives 5.
int clampInt(qsizetype v, qsizetype lo, qsizetype hi) { return static_cast<int>(std::clamp(v, lo, std::max(lo, hi))); }

// One replaced range between two texts. From "abcd" to "aXd" the prefix is 1, removed is "bc" and
// inserted is "X".
struct Difference {
  int prefix = 0;
  QString removed;
  QString inserted;
  bool operator==(const Difference&) const = default;
};

// Blocks are compared with memcmp first, long ones then short ones: a keystroke in
// a long dictated field compares two near-equal texts of thousands of characters.
constexpr qsizetype kCompareBlocks[] = {512, 64};

// `n` must not exceed the length of either text. With 700 equal characters, one block of 512 and
// two of 64 cover 640, and the last 60 are compared singly.
qsizetype commonPrefix(const char16_t* a, const char16_t* b, qsizetype n) {
  qsizetype i = 0;
  for (const qsizetype block : kCompareBlocks) {
    while (i + block <= n && std::memcmp(a + i, b + i, std::size_t(block) * sizeof(char16_t)) == 0) i += block;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Of the last `n` characters before `aEnd` and `bEnd`.
qsizetype commonSuffix(const char16_t* aEnd, const char16_t* bEnd, qsizetype n) {
  // Counts backwards: each block compared ends `i` characters before the ends, so nothing before
  // the last `n` characters is read.
  qsizetype i = 0;
  for (const qsizetype block : kCompareBlocks) {
    while (i + block <= n &&
           std::memcmp(aEnd - i - block, bEnd - i - block, std::size_t(block) * sizeof(char16_t)) == 0) {
      i += block;
    }
  }
  while (i < n && aEnd[-1 - i] == bEnd[-1 - i]) ++i;
  return i;
}

// The common prefix, then the common suffix of what remains (never overlapping it).
// `knownPrefix` and `knownSuffix` characters at the start and end are already known
// to be equal and are not compared again.
Difference difference(QStringView before, QStringView after, qsizetype knownPrefix = 0, qsizetype knownSuffix = 0) {
  const qsizetype shorter = std::min(before.size(), after.size());
  const auto* a = reinterpret_cast<const char16_t*>(before.constData());
  const auto* b = reinterpret_cast<const char16_t*>(after.constData());
  const qsizetype knownP = std::clamp<qsizetype>(knownPrefix, 0, shorter);
  const qsizetype p = knownP + commonPrefix(a + knownP, b + knownP, shorter - knownP);
  // The suffix may only use what the prefix left over. From "aa" to "aaa" the prefix takes 2, the
  // suffix gets 0, and the inserted "a" is placed after the run.
  const qsizetype knownQ = std::clamp<qsizetype>(knownSuffix, 0, shorter - p);
  const qsizetype q =
      knownQ + commonSuffix(a + before.size() - knownQ, b + after.size() - knownQ, shorter - p - knownQ);
  return Difference{static_cast<int>(p), before.mid(p, before.size() - q - p).toString(),
                    after.mid(p, after.size() - q - p).toString()};
}

// `text` with [from, to) replaced by `middle` as QString::replace does it (a start
// past the end leaves the text, an end past it is clamped), written once: a copy
// then a replace would write the whole field twice.
QString spliced(const QString& text, qsizetype from, qsizetype to, QStringView middle) {
  if (from < 0 || from > text.size()) return text;
  to = std::clamp(to, from, text.size());
  QString out;
  out.reserve(from + middle.size() + (text.size() - to));
  out.append(QStringView(text).first(from));
  out.append(middle);
  out.append(QStringView(text).sliced(to));
  return out;
}

}  // namespace asr_patch_detail

using asr_patch_detail::clampInt;
using asr_patch_detail::spliced;

AsrPatchSegment::AsrPatchSegment() : reveal_(std::make_unique<Timer>()) {}

AsrPatchSegment::~AsrPatchSegment() = default;

void AsrPatchSegment::attachAnimation(TextGetter text, EditSink sink) {
  text_ = std::move(text);
  sink_ = std::move(sink);
}

// Without a getter, setTarget() no longer checks the field and applyDisplay() does nothing.
void AsrPatchSegment::detachAnimation() {
  stopReveal();
  text_ = nullptr;
  sink_ = nullptr;
}

void AsrPatchSegment::startReveal() {
  reveal_->startPeriodic(Millis(kAsrRevealStepMs), [this] { revealTick(); });
}

void AsrPatchSegment::stopReveal() { reveal_->stop(); }

bool AsrPatchSegment::isRevealing() const { return reveal_->isActive(); }

// Clears the state of the previous dictation, including its patches and detachment, but keeps the
// getter and sink bound by attachAnimation().
void AsrPatchSegment::begin(const QString& fieldText, int caret) {
  const int p = clampInt(caret, 0, fieldText.size());
  segmentStart_ = segmentEnd_ = p;
  appliedText_.clear();
  shownBaseline_.clear();
  pendingTarget_.clear();
  // Everything after the caret is remembered as the suffix; together with the segment text it
  // later proves that the segment is still in its place.
  fieldSuffix_ = fieldText.mid(p);
  patches_.clear();
  placed_ = {};
  owned_ = {};
  rememberedCaret_.reset();
  detached_ = false;
  begun_ = true;
  stopReveal();
}

QString AsrPatchSegment::segmentText(const QString& hypothesis, int start, const QString& field) const {
  const QString t = hypothesis.trimmed();
  if (t.isEmpty()) return t;
  // Separates the dictation from a word right before it: with "Hi" in the field and start 2,
  // "there" becomes " there". At the start of the field or after whitespace nothing is added.
  if (start > 0 && start <= field.size() && !field[start - 1].isSpace() && !t.front().isSpace()) {
    return QLatin1Char(' ') + t;
  }
  return t;
}

bool AsrPatchSegment::ownsPlace(const QString& field) const {
  if (knownOwned(field)) return true;
  if (!_ownsPlaceFromScratch(field)) return false;
  // Only a successful full comparison is remembered, so a failed one is made again on the next
  // call.
  noteOwned(field);
  return true;
}

bool AsrPatchSegment::knownOwned(const QString& field) const {
  // Held buffers cannot change under us: the same buffer is the same text.
  const auto same = [](const QString& a, const QString& b) {
    // QString shares its buffer and copies it before a write while another holder exists. As
    // owned_ holds its own references, these buffers can neither be altered nor be freed and
    // reused at the same address.
    return a.constData() == b.constData() && a.size() == b.size();
  };
  // The default start of -1 matches no real segment, so a cleared record never counts as a match.
  return owned_.start == segmentStart_ && owned_.end == segmentEnd_ && same(owned_.field, field) &&
         same(owned_.applied, appliedText_) && same(owned_.suffix, fieldSuffix_);
}

void AsrPatchSegment::noteOwned(const QString& field) const {
  owned_ = Owned{field, appliedText_, fieldSuffix_, segmentStart_, segmentEnd_};
}

bool AsrPatchSegment::_ownsPlaceFromScratch(const QString& field) const {
  const int s = clampInt(segmentStart_, 0, field.size());
  const int e = clampInt(segmentEnd_, s, field.size());
  // The text before the segment is not compared. If its length changes, the offsets point
  // elsewhere and the comparison normally fails, which leads callers to relocate().
  return QStringView(field).mid(s, e - s) == appliedText_ && QStringView(field).mid(e) == fieldSuffix_;
}

bool AsrPatchSegment::relocate(const QString& field) {
  const QString c = composition(shownBaseline_);
  // An empty text would be found at position 0 of any field, so an empty segment is never
  // relocated.
  if (c.isEmpty()) return false;
  // The text followed by its suffix is tried first because it is more specific when the same words
  // occur twice. The fallback takes the first occurrence of the text alone and leaves fieldSuffix_
  // as it was.
  qsizetype at = field.indexOf(c + fieldSuffix_);
  if (at < 0) at = field.indexOf(c);
  if (at < 0) return false;
  segmentStart_ = static_cast<int>(at);
  segmentEnd_ = static_cast<int>(at + c.size());
  appliedText_ = c;
  return true;
}

bool AsrPatchSegment::setTarget(const QString& hypothesis) {
  if (detached_) return false;
  const QString field = text_ ? text_() : QString();
  // Ownership is settled before the hypothesis is prepared, because relocate() may move
  // segmentStart_, and the leading space depends on the character before it.
  if (text_ && !ownsPlace(field) && !relocate(field)) {
    detached_ = true;
    stopReveal();
    return false;
  }
  const QString t = segmentText(hypothesis, segmentStart_, field);
  // A blank hypothesis keeps the previous target and still returns true; it does not erase what
  // was dictated.
  if (!t.isEmpty()) {
    pendingTarget_ = t;
    // A reveal already running reads pendingTarget_ on its next tick, so restarting the timer is
    // unnecessary.
    if (!reveal_->isActive() && shownBaseline_ != pendingTarget_) startReveal();
  }
  return true;
}

void AsrPatchSegment::revealTick() {
  if (detached_ || shownBaseline_ == pendingTarget_) {
    stopReveal();
    return;
  }
  if (pendingTarget_.startsWith(shownBaseline_)) {
    const qsizetype hidden = pendingTarget_.size() - shownBaseline_.size();
    // With 20 characters hidden the steps are 4, 3, 3, 2, 2 and then 1 at a time. The lower bound
    // of 1 guarantees progress; `hidden` is at least 1 here because equal texts returned above.
    const qsizetype step = std::clamp<qsizetype>((hidden + kAsrRevealDivisor - 1) / kAsrRevealDivisor, 1, hidden);
    shownBaseline_ = pendingTarget_.left(shownBaseline_.size() + step);
  } else {
    // A revised hypothesis replaces what is shown at once.
    shownBaseline_ = pendingTarget_;
  }
  applyDisplay();
}

void AsrPatchSegment::flush() {
  if (detached_) return;
  stopReveal();
  if (shownBaseline_ == pendingTarget_) return;
  shownBaseline_ = pendingTarget_;
  if (!text_ || !sink_) {
    appliedText_ = composition(shownBaseline_);
    return;
  }
  applyDisplay();
}

void AsrPatchSegment::applyDisplay() {
  if (!text_ || !sink_) return;
  const QString field = text_();
  const QString c = composition(shownBaseline_);
  // Has to be asked before the offsets and appliedText_ change below, since it compares the field
  // with the old ones.
  const bool inPlace = ownsPlace(field);
  if (!inPlace && !relocate(field)) {
    detached_ = true;
    stopReveal();
    return;
  }
  const int s = clampInt(segmentStart_, 0, field.size());
  QString next = spliced(field, s, clampInt(segmentEnd_, s, field.size()), c);
  segmentStart_ = s;
  segmentEnd_ = s + static_cast<int>(c.size());
  appliedText_ = c;
  // The segment went where it was and the suffix follows it unchanged.
  if (inPlace) noteOwned(next);
  // Once the user has placed the caret, reveal steps keep it there instead of pulling it to the
  // segment's end.
  const int caret = rememberedCaret_ ? clampInt(*rememberedCaret_, 0, next.size()) : segmentEnd_;
  // Called last, so that if the sink leads back into this object, the offsets and applied text
  // already describe the new field.
  sink_(AsrDraftSegmentEdit{next, caret});
}

// Finds where a patch belongs in a possibly revised baseline, from the strictest evidence to the
// weakest: whole context, leading context with the removed text, removed text alone, both contexts
// around changed words, and finally the original offset.
AsrPatchSegment::ResolvedPatch AsrPatchSegment::resolve(const AsrPatch& p, const QString& b, int* wholeEnd) const {
  const int removed = static_cast<int>(p.removedText.size());
  const QString whole = p.contextBefore + p.removedText + p.contextAfter;
  const qsizetype full = b.indexOf(whole);
  // Only this match reports an end. The other ways leave -1, which makes placements() search again
  // whenever the baseline changes.
  if (wholeEnd) *wholeEnd = full >= 0 ? static_cast<int>(full + whole.size()) : -1;
  if (full >= 0) return {static_cast<int>(full + p.contextBefore.size()), removed, p.insertedText};
  if (!p.contextBefore.isEmpty() && !p.removedText.isEmpty()) {
    const qsizetype i = b.lastIndexOf(p.contextBefore);
    if (i >= 0 && QStringView(b).mid(i + p.contextBefore.size()).startsWith(p.removedText)) {
      return {static_cast<int>(i + p.contextBefore.size()), removed, p.insertedText};
    }
  }
  if (!p.removedText.isEmpty()) {
    const qsizetype i = b.lastIndexOf(p.removedText);
    if (i >= 0) return {static_cast<int>(i), removed, p.insertedText};
  }
  if (!p.contextBefore.isEmpty()) {
    const qsizetype at = b.lastIndexOf(p.contextBefore);
    if (at >= 0) {
      const qsizetype i = at + p.contextBefore.size();
      const qsizetype j = b.indexOf(p.contextAfter, i);
      // The words between the contexts may have been revised, so whatever is there now is
      // replaced, up to 20 characters more than were removed. For a removed "cat" the gap may be
      // 23 long; a longer one suggests the contexts no longer belong together.
      if (j >= 0 && j - i <= removed + 20) return {static_cast<int>(i), static_cast<int>(j - i), p.insertedText};
    }
  }
  return {clampInt(p.baselineOffset, 0, b.size()), removed, p.insertedText};
}

// Entry i of both remembered vectors belongs to patches_[i], which holds because patches are only
// appended or cleared as a whole. The returned reference points into placed_, so a later call with
// another baseline overwrites its contents.
const std::vector<AsrPatchSegment::ResolvedPatch>& AsrPatchSegment::placements(const QString& baseline) const {
  Placements& m = placed_;
  if (m.resolved.size() > patches_.size()) m = {};  // patches were cleared since
  qsizetype kept = 0;  // the first match of a text ending before here cannot have moved
  // An identical held buffer spares even the prefix comparison, the usual case when the user types
  // and the baseline stays.
  if (m.baseline.constData() == baseline.constData() && m.baseline.size() == baseline.size()) {
    kept = baseline.size();
  } else {
    kept = asr_patch_detail::commonPrefix(reinterpret_cast<const char16_t*>(m.baseline.constData()),
                                          reinterpret_cast<const char16_t*>(baseline.constData()),
                                          std::min(m.baseline.size(), baseline.size()));
  }
  const bool same = kept == baseline.size() && m.baseline.size() == baseline.size();
  // If the first 40 characters are unchanged, a whole match ending at 30 is kept, while one that
  // ended at 45 is searched again.
  for (std::size_t i = 0; i < m.resolved.size(); ++i) {
    // Only a placement by the whole context survives a change of the text after it;
    // the fallbacks look for the last occurrence, which any change can move.
    if (same || (m.wholeEnds[i] >= 0 && m.wholeEnds[i] <= kept)) continue;
    m.resolved[i] = resolve(patches_[i], baseline, &m.wholeEnds[i]);
  }
  // Patches recorded since the last call have no placement yet and are resolved here.
  for (std::size_t i = m.resolved.size(); i < patches_.size(); ++i) {
    int end = -1;
    m.resolved.push_back(resolve(patches_[i], baseline, &end));
    m.wholeEnds.push_back(end);
  }
  m.baseline = baseline;
  return m.resolved;
}

QString AsrPatchSegment::composition(const QString& baseline) const {
  if (patches_.empty()) return baseline;
  return assemble(baseline, placements(baseline));
}

QString AsrPatchSegment::_recomposeFromScratch(const QString& baseline) const {
  if (patches_.empty()) return baseline;
  std::vector<ResolvedPatch> resolved;
  resolved.reserve(patches_.size());
  for (const AsrPatch& p : patches_) resolved.push_back(resolve(p, baseline));
  return assemble(baseline, resolved);
}

QString AsrPatchSegment::assemble(const QString& baseline, const std::vector<ResolvedPatch>& resolved) {
  // In place order through an index (an insertion sort: stable, and the patches
  // mostly come in place order already), then the pieces measured and written
  // straight into one buffer: a keystroke recomposes the whole segment.
  QVarLengthArray<std::uint32_t, 64> order(static_cast<qsizetype>(resolved.size()));
  // Only a strictly greater start moves an entry, so patches at the same place stay in the order
  // they were made.
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    std::size_t j = i;
    while (j > 0 && resolved[order[j - 1]].start > resolved[i].start) {
      order[j] = order[j - 1];
      --j;
    }
    order[j] = static_cast<std::uint32_t>(i);
  }
  // Points into the baseline or a patch's insertText without owning it; both outlive the copy at
  // the end.
  struct Piece {
    const QChar* from;
    qsizetype size;
  };
  // Each patch adds at most two pieces, the untouched text before it and its insertion, and the
  // tail adds one. 129 therefore covers 64 patches without a heap allocation.
  QVarLengthArray<Piece, 129> pieces;
  pieces.reserve(2 * order.size() + 1);
  const QChar* text = baseline.constData();
  const int size = static_cast<int>(baseline.size());
  qsizetype total = 0;
  const auto add = [&](const QChar* from, qsizetype n) {
    if (n <= 0) return;
    pieces.push_back({from, n});
    total += n;
  };
  int c = 0;
  for (const std::uint32_t i : order) {
    // Baseline "red cat" with start 4, length 3 and insertion "bird" yields the pieces "red " and
    // "bird", and c moves to 7. Two pure insertions at one place both go in, because c stays equal
    // to their start.
    const ResolvedPatch& r = resolved[i];
    if (r.start < c) continue;  // overlaps one already applied
    const int to = std::min(r.start, size);
    add(text + c, to - c);
    add(r.insertText.constData(), r.insertText.size());
    c = clampInt(qsizetype(r.start) + r.removeLength, 0, size);
  }
  add(text + c, size - c);
  // The buffer starts uninitialized, so `total` must equal the sum of the piece sizes; add() is
  // the one place that changes either.
  QString out(total, Qt::Uninitialized);
  QChar* at = out.data();
  for (const Piece& p : pieces) {
    std::memcpy(at, p.from, std::size_t(p.size) * sizeof(QChar));
    at += p.size;
  }
  return out;
}

QString AsrPatchSegment::_recompose() const { return composition(shownBaseline_); }

std::optional<AsrPatch> AsrPatchSegment::captureUserEdit(const QString& oldComposed, const QString& newComposed) {
  return captureUserEdit(QStringView(oldComposed), QStringView(newComposed), 0, 0);
}

std::optional<AsrPatch> AsrPatchSegment::captureUserEdit(QStringView oldComposed, QStringView newComposed,
                                                         qsizetype knownPrefix, qsizetype knownSuffix) {
  // With no baseline shown there is no text to anchor a patch to.
  if (detached_ || shownBaseline_.isEmpty()) return std::nullopt;
  const asr_patch_detail::Difference d =
      asr_patch_detail::difference(oldComposed, newComposed, knownPrefix, knownSuffix);
  // The caller's known lengths must really be equal text, or the patch would describe the wrong
  // range; debug builds compare again in full.
  Q_ASSERT((knownPrefix == 0 && knownSuffix == 0) || d == asr_patch_detail::difference(oldComposed, newComposed));
  if (d.removed == d.inserted) return std::nullopt;
  int offset = d.prefix;
  // Converts the position from composed text to baseline by undoing the length change of patches
  // before it. If an earlier patch replaced 3 characters with 5, composed position 20 becomes 18.
  for (const ResolvedPatch& r : placements(shownBaseline_)) {
    if (r.start >= offset) break;
    offset += r.removeLength - static_cast<int>(r.insertText.size());
  }
  const int b = clampInt(offset, 0, shownBaseline_.size());
  const int from = std::max(0, b - kAsrPatchContext);
  AsrPatch patch;
  // In "send it to Jon today", changing Jon to John inserts "h" at 13, with "end it to Jo" before
  // and "n today" after. Contexts come from the baseline, not the composed text, because later
  // hypotheses are searched for them.
  patch.contextBefore = shownBaseline_.mid(from, b - from);
  patch.contextAfter = shownBaseline_.mid(b + d.removed.size(), kAsrPatchContext);
  patch.baselineOffset = b;
  patch.removedText = d.removed;
  patch.insertedText = d.inserted;
  // Unlike baselineOffset, this is a position in the composed text.
  patch.endOffset = d.prefix + static_cast<int>(d.inserted.size());
  patches_.push_back(patch);
  return patch;
}

std::optional<AsrDraftSegmentEdit> AsrPatchSegment::captureControllerEdit(const QString& newText,
                                                                          const QString& previousText,
                                                                          int caretOffset) {
  if (detached_) return std::nullopt;
  if (shownBaseline_.isEmpty()) {
    if (newText.isEmpty()) {
      _detach();
      return std::nullopt;
    }
    // Nothing shown yet: the dictation point follows the caret.
    segmentStart_ = segmentEnd_ = clampInt(caretOffset, 0, newText.size());
    fieldSuffix_ = newText.mid(segmentStart_);
    rememberedCaret_ = segmentStart_;
    return std::nullopt;
  }
  {
    const int s = clampInt(segmentStart_, 0, previousText.size());
    const int e = clampInt(segmentEnd_, s, previousText.size());
    // Looser than ownsPlace(): only the segment's own text has to match, not what follows it.
    if (!knownOwned(previousText) && QStringView(previousText).mid(s, e - s) != appliedText_ &&
        !relocate(previousText)) {
      _detach();
      return std::nullopt;
    }
  }
  const asr_patch_detail::Difference d = asr_patch_detail::difference(previousText, newText);
  const int delta = static_cast<int>(d.inserted.size() - d.removed.size());
  // The text is unchanged, so only the caret can have moved.
  if (d.removed == d.inserted) {
    rememberedCaret_ = caretOffset;
    return std::nullopt;
  }
  if (newText.isEmpty()) {
    _detach();
    return std::nullopt;
  }
  const int removedEnd = d.prefix + static_cast<int>(d.removed.size());
  // Tests whether the changed range overlaps the segment. For a segment from 10 to 20, an
  // insertion at 15 is inside, one at 10 counts as before it and one at 20 as after it.
  if (segmentStart_ < removedEnd && d.prefix < segmentEnd_) {
    const int newEnd = clampInt(qsizetype(segmentEnd_) + delta, segmentStart_, newText.size());
    const QStringView userText = QStringView(newText).mid(segmentStart_, newEnd - segmentStart_);
    // The field's own difference already compared what lies before the change, and
    // (when the segment's end moved with the field's) what lies after it; the
    // segment, which the field held, need not be compared there again.
    const qsizetype fieldSame = previousText.size() - d.prefix - d.removed.size();  // equal at the end
    // Take a field of 30, a segment from 10 to 20, and 3 characters at 14 replaced by 5. The new
    // end is 22; 4 characters are known equal at the segment's start, and 13 - 10 = 3 at its end.
    const qsizetype knownPrefix = std::max(0, d.prefix - segmentStart_);
    const qsizetype knownSuffix =
        newEnd == segmentEnd_ + delta ? std::max<qsizetype>(0, fieldSame - (previousText.size() - segmentEnd_)) : 0;
    if (!captureUserEdit(QStringView(appliedText_), userText, knownPrefix, knownSuffix)) return std::nullopt;
    // The segment is rebuilt from baseline and patches rather than copied from the user's text, so
    // appliedText_ agrees with what later reveals and relocate() compute.
    const QString c = composition(shownBaseline_);
    QString next = spliced(newText, segmentStart_, newEnd, c);
    segmentEnd_ = segmentStart_ + static_cast<int>(c.size());
    appliedText_ = c;
    fieldSuffix_ = next.mid(segmentEnd_);
    if (segmentStart_ <= newText.size()) noteOwned(next);  // the segment was written in place
    const int caret = clampInt(caretOffset, 0, next.size());
    rememberedCaret_ = caret;
    return AsrDraftSegmentEdit{next, caret};
  }
  if (d.prefix >= segmentEnd_) {
    // The segment itself did not move; without the new suffix the next ownership check would fail.
    fieldSuffix_ = newText.mid(clampInt(segmentEnd_, 0, newText.size()));
    rememberedCaret_ = caretOffset;
    return std::nullopt;
  }
  // The change lies wholly before the segment, so both ends move by the same amount while its text
  // and suffix stay valid.
  segmentStart_ = clampInt(qsizetype(segmentStart_) + delta, 0, newText.size());
  segmentEnd_ = clampInt(qsizetype(segmentEnd_) + delta, segmentStart_, newText.size());
  rememberedCaret_ = caretOffset;
  return std::nullopt;
}

std::optional<AsrDraftSegmentEdit> AsrPatchSegment::replace(const QString& fieldText, const QString& finalText) {
  if (detached_) return std::nullopt;
  const int s = clampInt(segmentStart_, 0, fieldText.size());
  const int e = clampInt(segmentEnd_, s, fieldText.size());
  const QString t = segmentText(finalText, s, fieldText);
  if (t.isEmpty()) return std::nullopt;
  const QString c = composition(shownBaseline_);
  // Compares with the composition of the baseline still shown, so shownBaseline_ may only take the
  // final text after this check and the possible relocate().
  if (QStringView(fieldText).mid(s, e - s) != c || QStringView(fieldText).mid(e) != fieldSuffix_) {
    if (!relocate(fieldText)) {
      detached_ = true;
      stopReveal();
      return std::nullopt;
    }
  } else {
    segmentStart_ = s;
    segmentEnd_ = e;
  }
  shownBaseline_ = t;
  // The user's patches are placed again on the final text, which may differ from the last
  // hypothesis.
  const QString composed = composition(t);
  const QString next = spliced(fieldText, segmentStart_, segmentEnd_, composed);
  segmentEnd_ = segmentStart_ + static_cast<int>(composed.size());
  appliedText_ = composed;
  // Nothing goes to the sink here; the caller has to write the returned edit into the field.
  return AsrDraftSegmentEdit{next, segmentEnd_};
}

void AsrPatchSegment::noteControllerSelection(int caretOffset) {
  // Before any text is shown the selection is ignored here; captureControllerEdit() moves the
  // dictation point instead.
  if (!detached_ && !shownBaseline_.isEmpty()) rememberedCaret_ = caretOffset;
}

// Goes further than the places that only set detached_: the patches, remembered placements and
// caret are dropped too, so _recompose() then returns the bare baseline.
void AsrPatchSegment::_detach() {
  detached_ = true;
  stopReveal();
  patches_.clear();
  placed_ = {};
  owned_ = {};
  rememberedCaret_.reset();
}

}  // namespace wendrake
