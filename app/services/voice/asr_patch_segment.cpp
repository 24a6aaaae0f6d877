#include "app/services/voice/asr_patch_segment.h"

#include <algorithm>

#include "runtime/clock/timer.h"

namespace wendrake {
namespace asr_patch_detail {

int clampInt(qsizetype v, qsizetype lo, qsizetype hi) { return static_cast<int>(std::clamp(v, lo, std::max(lo, hi))); }

struct Difference {
  int prefix = 0;
  QString removed;
  QString inserted;
};

// The common prefix, then the common suffix of what remains (never overlapping it).
Difference difference(const QString& before, const QString& after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype p = 0;
  while (p < shorter && before[p] == after[p]) ++p;
  qsizetype q = 0;
  while (q < shorter - p && before[before.size() - 1 - q] == after[after.size() - 1 - q]) ++q;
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

AsrPatchSegment::ResolvedPatch AsrPatchSegment::resolve(const AsrPatch& p, const QString& b) const {
  const int removed = static_cast<int>(p.removedText.size());
  const qsizetype full = b.indexOf(p.contextBefore + p.removedText + p.contextAfter);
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

QString AsrPatchSegment::composition(const QString& baseline) const {
  if (patches_.empty()) return baseline;
  std::vector<ResolvedPatch> resolved;
  resolved.reserve(patches_.size());
  for (const AsrPatch& p : patches_) resolved.push_back(resolve(p, baseline));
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
  for (const AsrPatch& p : patches_) {
    const ResolvedPatch r = resolve(p, shownBaseline_);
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
  rememberedCaret_.reset();
}

}  // namespace wendrake
