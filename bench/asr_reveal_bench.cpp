// One dictation reveal step plus one partial through the draft segment, on a field
// of 1,000 and of 10,000 characters, against a plain QString replace of the same
// span in the same field, in the same loop. The partial alternates between a
// revision (the segment jumps) and an extension (one 22 ms step), so every call
// writes one whole-field edit as the composer would. "ratio" is the segment's time
// per call over the replace's; it should not grow with the field.
#include <benchmark/benchmark.h>

#include "paired_ratio.h"

#include "app/services/voice/asr_patch_segment.h"

namespace wendrake {
namespace {

void BM_AsrRevealStepAgainstReplace(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  QString field;
  field.reserve(size + 64);
  for (int i = 0; field.size() < size; ++i) field += QStringLiteral("word%1 ").arg(i % 97);
  field.truncate(size);
  const int at = size / 2;
  AsrPatchSegment segment;
  segment.attachAnimation([&] { return field; }, [&](const AsrDraftSegmentEdit& e) { field = e.text; });
  segment.begin(field, at);
  // A user's correction inside the span, re-applied to every later text.
  segment.setTarget(QStringLiteral("hello wor"));
  segment.flush();
  {
    const QString previous = field;
    QString next = field;
    next.replace(at + 1, 1, QStringLiteral("H"));
    if (const auto edit = segment.captureControllerEdit(next, previous, at + 2)) field = edit->text;
  }
  const QString partials[] = {QStringLiteral("hello world"), QStringLiteral("hello wor")};
  int turn = 0;

  QString plain = field;
  const int spanStart = segment.segmentStart();
  int plainSpan = static_cast<int>(segment._recompose().size());
  const QString plainTexts[] = {QStringLiteral(" Hello worl"), QStringLiteral(" Hello wor")};
  int plainTurn = 0;

  wendrake::bench::pairedLoop(
      state,
      [&] {
        segment.setTarget(partials[turn]);
        segment.revealTick();
        turn ^= 1;
        benchmark::DoNotOptimize(field.constData());
      },
      [&] {
        QString next = plain;
        next.replace(spanStart, plainSpan, plainTexts[plainTurn]);
        plainSpan = static_cast<int>(plainTexts[plainTurn].size());
        plainTurn ^= 1;
        plain = std::move(next);
        benchmark::DoNotOptimize(plain.constData());
      },
      16);
  state.counters["field_chars"] = size;
}
BENCHMARK(BM_AsrRevealStepAgainstReplace)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace wendrake
