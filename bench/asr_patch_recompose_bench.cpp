// A dictated segment of 2,000 characters carrying 20 of the user's patches: one
// keystroke inside it (captured as a patch, the segment recomposed and written) and
// one 22 ms reveal tick (the next hypothesis recomposed with every patch), each
// against a plain copy of the same field text in the same loop. "ratio" is the
// segment's time per call over the copy's.
#include <benchmark/benchmark.h>

#include <memory>

#include "paired_ratio.h"

#include "app/services/voice/asr_patch_segment.h"

namespace wendrake {
namespace {

QString baselineOf(int size) {
  QString text;
  for (int i = 0; text.size() < size; ++i) text += QStringLiteral("token%1 ").arg(i);
  text.truncate(size);
  return text.trimmed();
}

struct PatchedField {
  QString field;
  AsrPatchSegment segment;

  PatchedField() {
    segment.attachAnimation([this] { return field; }, [this](const AsrDraftSegmentEdit& e) { field = e.text; });
    segment.begin(field, 0);
    segment.setTarget(baselineOf(2000));
    segment.flush();
    // Twenty corrections spread over the segment.
    for (int k = 0; k < 20; ++k) {
      const int at = 40 + k * 95;
      const QString previous = field;
      QString next = field;
      next.replace(at, 1, QStringLiteral("X"));
      if (const auto edit = segment.captureControllerEdit(next, previous, at + 1)) field = edit->text;
    }
  }
};

void BM_AsrPatchKeystrokeAgainstCopy(benchmark::State& state) {
  auto f = std::make_unique<PatchedField>();
  int turn = 0;
  QString copy;
  wendrake::bench::pairedLoop(
      state,
      [&] {
        // Type a letter inside the segment, then take it back: two patches' worth of work.
        const int at = 1000 + (turn++ % 7);
        const QString previous = f->field;
        QString next = f->field;
        next.insert(at, u'y');
        if (const auto edit = f->segment.captureControllerEdit(next, previous, at + 1)) f->field = edit->text;
        benchmark::DoNotOptimize(f->field.constData());
      },
      [&] {
        copy = f->field;
        copy.detach();
        benchmark::DoNotOptimize(copy.constData());
      },
      1, [&] {
        // Keep the segment near its twenty patches.
        if (f->segment.patches().size() > 30) f = std::make_unique<PatchedField>();
      });
}
BENCHMARK(BM_AsrPatchKeystrokeAgainstCopy);

void BM_AsrPatchRevealTickAgainstCopy(benchmark::State& state) {
  PatchedField f;
  const QString longer = baselineOf(2000) + QStringLiteral(" and more words to reveal here");
  const QString shorter = baselineOf(2000);
  int turn = 0;
  QString copy;
  wendrake::bench::pairedLoop(
      state,
      [&] {
        f.segment.setTarget((turn++ & 1) ? longer : shorter);
        f.segment.revealTick();
        benchmark::DoNotOptimize(f.field.constData());
      },
      [&] {
        copy = f.field;
        copy.detach();
        benchmark::DoNotOptimize(copy.constData());
      },
      1, [] {});
}
BENCHMARK(BM_AsrPatchRevealTickAgainstCopy);

}  // namespace
}  // namespace wendrake
