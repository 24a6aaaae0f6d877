#include "app/services/voice/asr_patch_segment.h"

#include <algorithm>

#include "runtime/clock/timer.h"

namespace wendrake {

QString AsrPatchSegment::Patch::applyTo(const QString& text) const {
  // The fullest context that still matches wins; a patch whose place is gone (the
  // recogniser revised those words) waits for a later text where it fits again.
  const QString anchors[] = {left + removed + right, left + removed, removed + right};
  for (const QString& anchor : anchors) {
    if (anchor.isEmpty()) continue;
    const qsizetype at = text.indexOf(anchor);
    if (at < 0) continue;
    const qsizetype from = anchor.startsWith(left + removed) ? at + left.size() : at;
    QString out = text;
    out.replace(from, removed.size(), inserted);
    return out;
  }
  return text;
}

AsrPatchSegment::AsrPatchSegment() : reveal_(std::make_unique<Timer>()) {}

AsrPatchSegment::~AsrPatchSegment() = default;

void AsrPatchSegment::begin(const QString& fieldText, int caret) {
  reveal_->stop();
  live_ = true;
  start_ = std::clamp(caret, 0, static_cast<int>(fieldText.size()));
  shown_.clear();
  target_.clear();
  suffix_ = fieldText.mid(start_);
  patches_.clear();
  userCaret_.reset();
}

void AsrPatchSegment::attachAnimation(TextGetter text, EditSink sink) {
  text_ = std::move(text);
  sink_ = std::move(sink);
}

void AsrPatchSegment::detachAnimation() {
  reveal_->stop();
  text_ = nullptr;
  sink_ = nullptr;
}

void AsrPatchSegment::detach() {
  live_ = false;
  reveal_->stop();
  patches_.clear();
  userCaret_.reset();
  shown_.clear();
  target_.clear();
}

bool AsrPatchSegment::isRevealing() const { return reveal_->isActive(); }

QString AsrPatchSegment::displayed() const {
  QString out = shown_;
  for (const Patch& p : patches_) out = p.applyTo(out);
  return out;
}

bool AsrPatchSegment::locate(const QString& field) {
  if (!live_) return false;
  const QString disp = displayed();
  const qsizetype spanEnd = start_ + disp.size();
  if (spanEnd <= field.size() && QStringView(field).mid(start_, disp.size()) == disp &&
      QStringView(field).mid(spanEnd) == suffix_) {
    return true;
  }
  const QString tail = disp + suffix_;
  if (field.endsWith(tail)) {
    start_ = static_cast<int>(field.size() - tail.size());
    return true;
  }
  detach();
  return false;
}

QString AsrPatchSegment::prepared(const QString& text, const QString& field) const {
  QString t = text.trimmed();
  if (t.isEmpty()) return t;
  if (start_ > 0 && start_ <= field.size() && !field.at(start_ - 1).isSpace()) t.prepend(QLatin1Char(' '));
  return t;
}

AsrDraftSegmentEdit AsrPatchSegment::compose(const QString& field) const {
  const QString disp = displayed();
  AsrDraftSegmentEdit edit;
  edit.text = field.left(start_) + disp + suffix_;
  const int size = static_cast<int>(edit.text.size());
  if (userCaret_) {
    edit.caret = std::clamp(userCaret_->fromEnd ? size - userCaret_->offset : userCaret_->offset, 0, size);
  } else {
    edit.caret = start_ + static_cast<int>(disp.size());
  }
  return edit;
}

void AsrPatchSegment::remember(int caret, const QString& text) {
  const int spanEnd = start_ + static_cast<int>(displayed().size());
  const int size = static_cast<int>(text.size());
  caret = std::clamp(caret, 0, size);
  // A caret past the span stays with the text after it as the span grows.
  if (caret >= spanEnd) {
    userCaret_ = RememberedCaret{size - caret, true};
  } else {
    userCaret_ = RememberedCaret{caret, false};
  }
}

void AsrPatchSegment::startReveal() {
  if (reveal_->isActive()) return;
  reveal_->startPeriodic(Millis(kAsrRevealStepMs), [this] {
    if (!revealStep()) reveal_->stop();
  });
}

bool AsrPatchSegment::revealStep() {
  if (!live_ || !text_ || !sink_ || shown_ == target_) return false;
  const QString field = text_();
  if (!locate(field)) return false;
  if (!target_.startsWith(shown_)) {
    shown_ = target_;
  } else {
    const qsizetype remaining = target_.size() - shown_.size();
    const qsizetype step = std::max<qsizetype>(1, (remaining + kAsrRevealDivisor - 1) / kAsrRevealDivisor);
    shown_ = target_.left(shown_.size() + step);
  }
  if (shown_ == target_) reveal_->stop();
  sink_(compose(field));
  return true;
}

bool AsrPatchSegment::setTarget(const QString& text) {
  if (!live_ || !text_ || !sink_) return false;
  const QString field = text_();
  if (!locate(field)) return false;
  target_ = prepared(text, field);
  if (target_.size() > shown_.size() && target_.startsWith(shown_)) {
    startReveal();
  } else if (target_ != shown_) {
    reveal_->stop();
    shown_ = target_;
    sink_(compose(field));
  }
  return true;
}

void AsrPatchSegment::flush() {
  if (!live_ || shown_ == target_ || !text_ || !sink_) return;
  const QString field = text_();
  if (!locate(field)) return;
  reveal_->stop();
  shown_ = target_;
  sink_(compose(field));
}

std::optional<AsrDraftSegmentEdit> AsrPatchSegment::replace(const QString& fieldText, const QString& finalText) {
  if (!locate(fieldText)) return std::nullopt;
  reveal_->stop();
  target_ = prepared(finalText, fieldText);
  shown_ = target_;
  return compose(fieldText);
}

std::optional<AsrDraftSegmentEdit> AsrPatchSegment::captureControllerEdit(const QString& newText,
                                                                          const QString& previousText, int caret) {
  if (!live_) return std::nullopt;
  const int newSize = static_cast<int>(newText.size());
  caret = std::clamp(caret, 0, newSize);
  if (newText == previousText) {
    if (!shown_.isEmpty()) remember(caret, newText);
    return std::nullopt;
  }
  if (displayed().isEmpty()) {
    // Nothing dictated yet: the dictation point follows the caret.
    if (newText.isEmpty()) {
      detach();
      return std::nullopt;
    }
    start_ = caret;
    suffix_ = newText.mid(start_);
    return std::nullopt;
  }
  if (!locate(previousText)) return std::nullopt;

  // The changed range, placed so that it ends at the caret where the texts alone
  // cannot tell (a letter typed next to the same letter).
  const int prevSize = static_cast<int>(previousText.size());
  int p = 0;
  const int maxPrefix = std::min({prevSize, newSize, caret});
  while (p < maxPrefix && previousText.at(p) == newText.at(p)) ++p;
  int s = 0;
  const int maxSuffix = std::min({prevSize - p, newSize - p, newSize - caret});
  while (s < maxSuffix && previousText.at(prevSize - 1 - s) == newText.at(newSize - 1 - s)) ++s;
  const int a = p;
  const int b = prevSize - s;
  const QString inserted = newText.mid(p, newSize - s - p);

  const QString disp = displayed();
  const int spanStart = start_;
  const int spanEnd = start_ + static_cast<int>(disp.size());
  if (b <= spanStart) {
    start_ += static_cast<int>(inserted.size()) - (b - a);
    remember(caret, newText);
    return std::nullopt;
  }
  if (a >= spanEnd) {
    suffix_ = newText.mid(spanEnd);
    remember(caret, newText);
    return std::nullopt;
  }
  if (a < spanStart || b > spanEnd) {
    // The user rewrote across the span's edge: it can no longer be told apart.
    detach();
    return std::nullopt;
  }
  const int la = a - spanStart;
  const int lb = b - spanStart;
  const int leftFrom = std::max(0, la - kAsrPatchContext);
  patches_.push_back(Patch{disp.mid(leftFrom, la - leftFrom), disp.mid(la, lb - la), inserted,
                           disp.mid(lb, kAsrPatchContext)});
  remember(caret, newText);
  return compose(newText);
}

void AsrPatchSegment::noteControllerSelection(int caret) {
  if (!live_ || shown_.isEmpty() || !text_) return;
  remember(caret, text_());
}

}  // namespace wendrake
