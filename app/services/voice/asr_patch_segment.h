#pragma once
// The dictated segment of one text field: where it sits, what has been revealed of
// the latest hypothesis (typed out one step every 22 ms, a sixth of what is still
// hidden, rounded up), and the user's own edits inside it as patches re-applied to
// every later hypothesis and to the final. It never touches a widget: it reads the
// field through a getter and writes whole-field edits into a sink. When it cannot
// find itself in the field it detaches and leaves the field alone until the next
// begin(). Offsets are UTF-16 code units; comparisons are exact.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/services/voice/asr_draft_segment.h"
#include "app/services/voice/asr_patch.h"

namespace wendrake {

class Timer;

inline constexpr int kAsrRevealStepMs = 22;
inline constexpr int kAsrRevealDivisor = 6;

class AsrPatchSegment {
 public:
  using TextGetter = std::function<QString()>;
  using EditSink = std::function<void(const AsrDraftSegmentEdit&)>;

  AsrPatchSegment();
  ~AsrPatchSegment();
  AsrPatchSegment(const AsrPatchSegment&) = delete;
  AsrPatchSegment& operator=(const AsrPatchSegment&) = delete;

  void attachAnimation(TextGetter text, EditSink sink);
  // Stops the reveal and unbinds; the segment stays (not detached).
  void detachAnimation();
  // A new empty segment at `caret` (clamped to the text).
  void begin(const QString& fieldText, int caret);
  // A new hypothesis; false when the segment is (or becomes) detached.
  bool setTarget(const QString& hypothesis);
  // Reveals the whole pending target now.
  void flush();
  // The field text with the final in the segment's place (the user's patches kept)
  // and the caret at its end; none when the segment cannot be found.
  std::optional<AsrDraftSegmentEdit> replace(const QString& fieldText, const QString& finalText);
  // A change of the field during dictation: inside the segment it becomes a patch and
  // the recomposed edit is given; before it the segment shifts; after it only the
  // suffix follows; none then.
  std::optional<AsrDraftSegmentEdit> captureControllerEdit(const QString& newText, const QString& previousText,
                                                           int caretOffset);
  // A user edit of the segment's own composed text, recorded as a patch.
  std::optional<AsrPatch> captureUserEdit(const QString& oldComposed, const QString& newComposed);
  void noteControllerSelection(int caretOffset);
  void _detach();
  // The shown baseline with the patches applied.
  QString _recompose() const;
  // The same without the remembered placements: every patch searched for again. The
  // tests hold the remembered path to it.
  QString _recomposeFromScratch(const QString& baseline) const;
  // Whether the field holds the segment's text at its place with the suffix after
  // it; the first answer may come from the last text found so, the second always
  // compares. The tests hold the first to the second.
  bool _ownsPlace(const QString& field) const { return ownsPlace(field); }
  bool _ownsPlaceFromScratch(const QString& field) const;

  // One reveal tick now, as the timer makes it.
  void revealTick();

  bool isLive() const { return begun_ && !detached_; }
  bool isDetached() const { return detached_; }
  bool isRevealing() const;
  int segmentStart() const { return segmentStart_; }
  int segmentEnd() const { return segmentEnd_; }
  const QString& appliedText() const { return appliedText_; }
  const QString& fieldSuffix() const { return fieldSuffix_; }
  const QString& shownBaseline() const { return shownBaseline_; }
  const QString& pendingTarget() const { return pendingTarget_; }
  const std::vector<AsrPatch>& patches() const { return patches_; }
  std::optional<int> rememberedCaret() const { return rememberedCaret_; }

 private:
  struct ResolvedPatch {
    int start = 0;
    int removeLength = 0;
    QString insertText;
  };
  // `wholeEnd` is set to the end of the patch's whole context match when that match
  // placed it, else -1.
  ResolvedPatch resolve(const AsrPatch& patch, const QString& baseline, int* wholeEnd = nullptr) const;
  // Every patch placed on the baseline, in patch order. Placements are remembered for
  // the last baseline: a keystroke keeps the baseline, and a reveal step changes only
  // its end, so most patches keep their place without searching the text again.
  const std::vector<ResolvedPatch>& placements(const QString& baseline) const;
  QString composition(const QString& baseline) const;
  static QString assemble(const QString& baseline, const std::vector<ResolvedPatch>& resolved);
  std::optional<AsrPatch> captureUserEdit(QStringView oldComposed, QStringView newComposed, qsizetype knownPrefix,
                                          qsizetype knownSuffix);
  QString segmentText(const QString& hypothesis, int start, const QString& field) const;
  bool ownsPlace(const QString& field) const;
  bool knownOwned(const QString& field) const;
  void noteOwned(const QString& field) const;
  bool relocate(const QString& field);
  void applyDisplay();
  void startReveal();
  void stopReveal();

  int segmentStart_ = 0;
  int segmentEnd_ = 0;
  QString appliedText_;
  QString fieldSuffix_;
  QString shownBaseline_;
  QString pendingTarget_;
  std::vector<AsrPatch> patches_;
  struct Placements {
    QString baseline;
    std::vector<ResolvedPatch> resolved;
    std::vector<int> wholeEnds;
  };
  mutable Placements placed_;
  // The last field text found (or written) with the segment in place, with the
  // segment text and suffix it was checked against; held, so that the same buffers
  // mean the same texts and a tick or keystroke on the text it wrote need not compare.
  struct Owned {
    QString field;
    QString applied;
    QString suffix;
    int start = -1;
    int end = -1;
  };
  mutable Owned owned_;
  std::optional<int> rememberedCaret_;
  bool detached_ = false;
  bool begun_ = false;
  std::unique_ptr<Timer> reveal_;
  TextGetter text_;
  EditSink sink_;
};

}  // namespace wendrake
