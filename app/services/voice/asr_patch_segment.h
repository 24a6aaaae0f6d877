#pragma once
// The dictated span of a text field while speech is recognised: it starts empty at
// the dictation point, remembers the text after that point (the suffix), reveals
// each new transcript like typing (one step every 22 ms, a sixth of what remains,
// rounded up), and keeps the user's own edits inside the span as patches that are
// re-applied to every later partial and to the final. It never touches a widget:
// it reads the field through a getter and writes whole-field edits into a sink.
// Once it cannot find its span in the field it gives up (detaches) for good.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

namespace wendrake {

class Timer;

inline constexpr int kAsrRevealStepMs = 22;
inline constexpr int kAsrRevealDivisor = 6;
inline constexpr int kAsrPatchContext = 12;

// The whole field text with the span replaced, and where the caret goes.
struct AsrDraftSegmentEdit {
  QString text;
  int caret = 0;
  bool operator==(const AsrDraftSegmentEdit&) const = default;
};

class AsrPatchSegment {
 public:
  using TextGetter = std::function<QString()>;
  using EditSink = std::function<void(const AsrDraftSegmentEdit&)>;

  AsrPatchSegment();
  ~AsrPatchSegment();
  AsrPatchSegment(const AsrPatchSegment&) = delete;
  AsrPatchSegment& operator=(const AsrPatchSegment&) = delete;

  // Starts an empty span at `caret` (clamped to the text); forgets patches, the
  // remembered caret and a running reveal.
  void begin(const QString& fieldText, int caret);
  // Binds the field. Unbinding stops the reveal but keeps the span and its patches,
  // so that replace() still merges a late final into the text taken at a flush.
  void attachAnimation(TextGetter text, EditSink sink);
  void detachAnimation();

  // False when no span is live or no field is bound. Otherwise the span shows
  // `text` (trimmed, one leading space after a non-blank character), revealed in
  // steps while it extends what is shown, else at once.
  bool setTarget(const QString& text);
  // Shows the whole target now.
  void flush();
  // The edit that puts `finalText` into the span of `fieldText` with the user's
  // patches; none when the span is not found there.
  std::optional<AsrDraftSegmentEdit> replace(const QString& fieldText, const QString& finalText);
  // A change of the field the user made: inside the span it becomes a patch and the
  // re-composed edit is returned; before it the span shifts; after it the suffix
  // follows; a caret move is remembered. None in those cases.
  std::optional<AsrDraftSegmentEdit> captureControllerEdit(const QString& newText, const QString& previousText,
                                                           int caret);
  void noteControllerSelection(int caret);
  // Gives the span up for the rest of this dictation.
  void detach();

  // One reveal step now, as the timer would make it; false when nothing was left.
  bool revealStep();

  bool isLive() const { return live_; }
  bool isRevealing() const;
  int start() const { return start_; }
  const QString& shown() const { return shown_; }
  const QString& target() const { return target_; }
  const QString& suffix() const { return suffix_; }
  // What the span holds in the field: the shown text with the patches applied.
  QString displayed() const;
  std::size_t patchCount() const { return patches_.size(); }

 private:
  struct Patch {
    QString left;
    QString removed;
    QString inserted;
    QString right;
    QString applyTo(const QString& text) const;
  };

  // Finds the span and suffix in `field`: at start_, else ending the field. False
  // (after detaching) when neither holds.
  bool locate(const QString& field);
  AsrDraftSegmentEdit compose(const QString& field) const;
  QString prepared(const QString& text, const QString& field) const;
  void startReveal();
  // Where the user's caret is, kept from the end of the field once it is past the
  // span, so that it stays with the text typed after the dictation.
  void remember(int caret, const QString& text);

  TextGetter text_;
  EditSink sink_;
  bool live_ = false;
  int start_ = 0;
  QString shown_;
  QString target_;
  QString suffix_;
  std::vector<Patch> patches_;
  struct RememberedCaret {
    int offset = 0;
    bool fromEnd = false;
  };
  std::optional<RememberedCaret> userCaret_;
  std::unique_ptr<Timer> reveal_;
};

}  // namespace wendrake
