#include "app/services/voice/asr_patch_segment.h"

#include <algorithm>
#include <cstring>

#include "runtime/clock/timer.h"

namespace wendrake {
namespace asr_patch_detail {

int clampInt(qsizetype v, qsizetype lo, qsizetype hi) { return static_cast<int>(std::clamp(v, lo, std::max(lo, hi))); }

struct Difference {
  int prefix = 0;
  QString removed;
  QString inserted;
};

// Blocks are compared with memcmp first: a keystroke in a long dictated field
// compares two near-equal texts of thousands of characters.
constexpr qsizetype kCompareBlock = 64;

qsizetype commonPrefix(const char16_t* a, const char16_t* b, qsizetype n) {
  qsizetype i = 0;
  while (i + kCompareBlock <= n && std::memcmp(a + i, b + i, kCompareBlock * sizeof(char16_t)) == 0) i += kCompareBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Of the last `n` characters before `aEnd` and `bEnd`.
qsizetype commonSuffix(const char16_t* aEnd, const char16_t* bEnd, qsizetype n) {
  qsizetype i = 0;
  while (i + kCompareBlock <= n &&
         std::memcmp(aEnd - i - kCompareBlock, bEnd - i - kCompareBlock, kCompareBlock * sizeof(char16_t)) == 0) {
    i += kCompareBlock;
  }
  while (i < n && aEnd[-1 - i] == bEnd[-1 - i]) ++i;
  return i;
}

// The common prefix, then the common suffix of what remains (never overlapping it).
Difference difference(const QString& before, const QString& after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  const auto* a = reinterpret_cast<const char16_t*>(before.constData());
  const auto* b = reinterpret_cast<const char16_t*>(after.constData());
  const qsizetype p = commonPrefix(a, b, shorter);
  const qsizetype q = commonSuffix(a + before.size(), b + after.size(), shorter - p);
  return Difference{static_cast<int>(p), before.mid(p, before.size() - q - p), after.mid(p, after.size() - q - p)};
}

}  // namespace asr_patch_detail

using asr_patch_detail::clampInt;

AsrPatchSegment::AsrPatchSegment() : reveal_(std::make_unique<Timer>()) {}

AsrPatchSegment::~AsrPatchSegment() = default;

void AsrPatchSegment::attachAnimation(TextGetter text, EditSink sink) {
  text_ = std::move(text);
  sink_ = std::move(sink);
}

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

void AsrPatchSegment::begin(const QString& fieldText, int caret) {
  const int p = clampInt(caret, 0, fieldText.size());
  segmentStart_ = segmentEnd_ = p;
  appliedText_.clear();
  shownBaseline_.clear();
  pendingTarget_.clear();
  fieldSuffix_ = fieldText.mid(p);
  patches_.clear();
  placed_ = {};
  rememberedCaret_.reset();
  detached_ = false;
  begun_ = true;
  stopReveal();
}

QString AsrPatchSegment::segmentText(const QString& hypothesis, int start, const QString& field) const {
  const QString t = hypothesis.trimmed();
  if (t.isEmpty()) return t;
  if (start > 0 && start <= field.size() && !field[start - 1].isSpace() && !t.front().isSpace()) {
    return QLatin1Char(' ') + t;
  }
  return t;
}

bool AsrPatchSegment::ownsPlace(const QString& field) const {
  const int s = clampInt(segmentStart_, 0, field.size());
  const int e = clampInt(segmentEnd_, s, field.size());
  return QStringView(field).mid(s, e - s) == appliedText_ && QStringView(field).mid(e) == fieldSuffix_;
}

bool AsrPatchSegment::relocate(const QString& field) {
  const QString c = composition(shownBaseline_);
  if (c.isEmpty()) return false;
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
  if (text_ && !ownsPlace(field) && !relocate(field)) {
    detached_ = true;
    stopReveal();
    return false;
  }
  const QString t = segmentText(hypothesis, segmentStart_, field);
  if (!t.isEmpty()) {
    pendingTarget_ = t;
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
  if (!ownsPlace(field) && !relocate(field)) {
    detached_ = true;
    stopReveal();
    return;
  }
  QString next = field;
  const int s = clampInt(segmentStart_, 0, field.size());
  next.replace(s, clampInt(segmentEnd_, s, field.size()) - s, c);
  segmentStart_ = s;
  segmentEnd_ = s + static_cast<int>(c.size());
  appliedText_ = c;
  const int caret = rememberedCaret_ ? clampInt(*rememberedCaret_, 0, next.size()) : segmentEnd_;
  sink_(AsrDraftSegmentEdit{next, caret});
}

AsrPatchSegment::ResolvedPatch AsrPatchSegment::resolve(const AsrPatch& p, const QString& b, int* wholeEnd) const {
  const int removed = static_cast<int>(p.removedText.size());
  const QString whole = p.contextBefore + p.removedText + p.contextAfter;
  const qsizetype full = b.indexOf(whole);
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
      if (j >= 0 && j - i <= removed + 20) return {static_cast<int>(i), static_cast<int>(j - i), p.insertedText};
    }
  }
  return {clampInt(p.baselineOffset, 0, b.size()), removed, p.insertedText};
}

const std::vector<AsrPatchSegment::ResolvedPatch>& AsrPatchSegment::placements(const QString& baseline) const {
  Placements& m = placed_;
  if (m.resolved.size() > patches_.size()) m = {};  // patches were cleared since
  qsizetype kept = 0;  // the first match of a text ending before here cannot have moved
  if (m.baseline.constData() == baseline.constData() && m.baseline.size() == baseline.size()) {
    kept = baseline.size();
  } else {
    const qsizetype shorter = std::min(m.baseline.size(), baseline.size());
    while (kept < shorter && m.baseline[kept] == baseline[kept]) ++kept;
  }
  const bool same = kept == baseline.size() && m.baseline.size() == baseline.size();
  for (std::size_t i = 0; i < m.resolved.size(); ++i) {
    // Only a placement by the whole context survives a change of the text after it;
    // the fallbacks look for the last occurrence, which any change can move.
    if (same || (m.wholeEnds[i] >= 0 && m.wholeEnds[i] <= kept)) continue;
    m.resolved[i] = resolve(patches_[i], baseline, &m.wholeEnds[i]);
  }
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
  return assemble(baseline, std::move(resolved));
}

QString AsrPatchSegment::assemble(const QString& baseline, std::vector<ResolvedPatch> resolved) {
  std::stable_sort(resolved.begin(), resolved.end(),
                   [](const ResolvedPatch& a, const ResolvedPatch& b) { return a.start < b.start; });
  QString out;
  out.reserve(baseline.size() + 16);
  const int size = static_cast<int>(baseline.size());
  int c = 0;
  for (const ResolvedPatch& r : resolved) {
    if (r.start < c) continue;  // overlaps one already applied
    const int to = std::min(r.start, size);
    out += QStringView(baseline).mid(c, to - c);
    out += r.insertText;
    c = clampInt(qsizetype(r.start) + r.removeLength, 0, size);
  }
  out += QStringView(baseline).mid(std::clamp(c, 0, size));
  return out;
}

QString AsrPatchSegment::_recompose() const { return composition(shownBaseline_); }

std::optional<AsrPatch> AsrPatchSegment::captureUserEdit(const QString& oldComposed, const QString& newComposed) {
  if (detached_ || shownBaseline_.isEmpty()) return std::nullopt;
  const asr_patch_detail::Difference d = asr_patch_detail::difference(oldComposed, newComposed);
  if (d.removed == d.inserted) return std::nullopt;
  int offset = d.prefix;
  for (const ResolvedPatch& r : placements(shownBaseline_)) {
    if (r.start >= offset) break;
    offset += r.removeLength - static_cast<int>(r.insertText.size());
  }
  const int b = clampInt(offset, 0, shownBaseline_.size());
  const int from = std::max(0, b - kAsrPatchContext);
  AsrPatch patch;
  patch.contextBefore = shownBaseline_.mid(from, b - from);
  patch.contextAfter = shownBaseline_.mid(b + d.removed.size(), kAsrPatchContext);
  patch.baselineOffset = b;
  patch.removedText = d.removed;
  patch.insertedText = d.inserted;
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
    if (QStringView(previousText).mid(s, e - s) != appliedText_ && !relocate(previousText)) {
      _detach();
      return std::nullopt;
    }
  }
  const asr_patch_detail::Difference d = asr_patch_detail::difference(previousText, newText);
  const int delta = static_cast<int>(d.inserted.size() - d.removed.size());
  if (d.removed == d.inserted) {
    rememberedCaret_ = caretOffset;
    return std::nullopt;
  }
  if (newText.isEmpty()) {
    _detach();
    return std::nullopt;
  }
  const int removedEnd = d.prefix + static_cast<int>(d.removed.size());
  if (segmentStart_ < removedEnd && d.prefix < segmentEnd_) {
    const int newEnd = clampInt(qsizetype(segmentEnd_) + delta, segmentStart_, newText.size());
    const QString userText = newText.mid(segmentStart_, newEnd - segmentStart_);
    if (!captureUserEdit(appliedText_, userText)) return std::nullopt;
    const QString c = composition(shownBaseline_);
    QString next = newText;
    next.replace(segmentStart_, newEnd - segmentStart_, c);
    segmentEnd_ = segmentStart_ + static_cast<int>(c.size());
    appliedText_ = c;
    fieldSuffix_ = next.mid(segmentEnd_);
    const int caret = clampInt(caretOffset, 0, next.size());
    rememberedCaret_ = caret;
    return AsrDraftSegmentEdit{next, caret};
  }
  if (d.prefix >= segmentEnd_) {
    fieldSuffix_ = newText.mid(clampInt(segmentEnd_, 0, newText.size()));
    rememberedCaret_ = caretOffset;
    return std::nullopt;
  }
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
  const QString composed = composition(t);
  QString next = fieldText;
  next.replace(segmentStart_, segmentEnd_ - segmentStart_, composed);
  segmentEnd_ = segmentStart_ + static_cast<int>(composed.size());
  appliedText_ = composed;
  return AsrDraftSegmentEdit{next, segmentEnd_};
}

void AsrPatchSegment::noteControllerSelection(int caretOffset) {
  if (!detached_ && !shownBaseline_.isEmpty()) rememberedCaret_ = caretOffset;
}

void AsrPatchSegment::_detach() {
  detached_ = true;
  stopReveal();
  patches_.clear();
  placed_ = {};
  rememberedCaret_.reset();
}

}  // namespace wendrake
