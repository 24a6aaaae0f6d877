// Phrases, fades, rate conversion, pane targets and fingerprints, the reply block.
#include <gtest/gtest.h>

#include <QtEndian>

#include "app/models/narration_phase.h"
#include "app/services/narration/narration_manifest.h"
#include "app/services/narration/narration_phrases.h"
#include "app/services/narration/narration_tts_client.h"

namespace wendrake {
namespace {

// Samples are 16-bit little-endian whatever the host's byte order, two bytes each. The buffer can
// start uninitialized because the loop writes every sample.
QByteArray constantPcm(qsizetype samples, qint16 value) {
  QByteArray pcm(samples * 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < samples; ++i) qToLittleEndian<qint16>(value, pcm.data() + 2 * i);
  return pcm;
}

// The index counts samples, not bytes, and must lie inside the buffer.
qint16 sampleOf(const QByteArray& pcm, qsizetype i) { return qFromLittleEndian<qint16>(pcm.constData() + 2 * i); }

// A word counts one and CJK characters count half, rounded up: three ideographs give 2, and two
// kana plus one word give 1 + 1 = 2. Separators add nothing.
TEST(NarrationPhrases, SpokenLengthCountsWordsAndCjkInPairs) {
  struct Case {
    const char16_t* text;
    int length;
  };
  const Case cases[] = {
      {u"", 0},
      {u"one", 1},
      {u"  two   words ", 2},
      {u"\u6f22\u5b57\u6f22\u5b57", 2},         // four ideographs
      {u"\u6f22\u5b57\u6f22", 2},               // three: rounded up
      {u"alpha\uff0cbeta", 2},                  // a full-width comma separates
      {u"\u3053\u3093 hello", 2},               // two kana, one word
  };
  for (const Case& c : cases) {
    EXPECT_EQ(narrationSpokenLength(QString::fromUtf16(c.text)), c.length) << QString::fromUtf16(c.text).toStdString();
  }
}

TEST(NarrationPhrases, TenOneWordSentencesMakePhrasesOfEightAndTwoAndALongSentenceStandsAlone) {
  NarrationPhraseMerger merger;
  std::vector<QString> phrases;
  for (int i = 1; i <= 10; ++i) {
    // The first phrase is released at length 8, so w8 completes it. w9 and w10 stay below the
    // higher bar that follows and come out only through finish(). The pieces are trimmed and
    // joined by single spaces.
    if (auto p = merger.add(QStringLiteral(" w%1. ").arg(i))) phrases.push_back(*p);
  }
  if (auto p = merger.finish()) phrases.push_back(*p);
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(narrationSpokenLength(phrases[0]), 8);
  EXPECT_EQ(phrases[0], QStringLiteral("w1. w2. w3. w4. w5. w6. w7. w8."));
  EXPECT_EQ(narrationSpokenLength(phrases[1]), 2);

  NarrationPhraseMerger later;
  QStringList twenty;
  for (int i = 0; i < 20; ++i) twenty << QStringLiteral("word");
  // Twenty words pass the first bar of 8 at once, so the sentence is released without waiting for
  // another.
  EXPECT_TRUE(later.add(twenty.join(' ')).has_value());
  // After the first phrase the bar is 14: thirteen words wait.
  QStringList thirteen;
  for (int i = 0; i < 13; ++i) thirteen << QStringLiteral("w");
  EXPECT_FALSE(later.add(thirteen.join(' ')).has_value());
  // One more word makes 13 + 1 = 14, which reaches the bar. Nothing is left over, so the blank
  // text and finish() below give no phrase.
  EXPECT_TRUE(later.add(QStringLiteral("last")).has_value());
  EXPECT_FALSE(later.add(QStringLiteral("   ")).has_value());
  EXPECT_FALSE(later.finish().has_value());
}

TEST(NarrationPhrases, FadesLeaveThreeSamplesAndRamp192AtEachEndAt24k) {
  // Three samples are too few to fade, so the buffer must come back unchanged.
  QByteArray three = constantPcm(3, 1000);
  applyNarrationEdgeFades(three, 24000);
  EXPECT_EQ(three, constantPcm(3, 1000));

  // The ramp is 192 samples, or 8 ms at 24 kHz, with gain i / 192: sample 96 gives 10000 * 96 /
  // 192 = 5000 and sample 192 is the first at full level. The end mirrors this, so 2207 is the
  // last full sample and 2208 is already lower.
  QByteArray pcm = constantPcm(2400, 10000);
  applyNarrationEdgeFades(pcm, 24000);
  EXPECT_EQ(sampleOf(pcm, 0), 0);
  EXPECT_EQ(sampleOf(pcm, 2399), 0);
  EXPECT_EQ(sampleOf(pcm, 96), 5000);
  EXPECT_EQ(sampleOf(pcm, 191), qint16(std::lround(10000.0 * 191 / 192)));
  EXPECT_EQ(sampleOf(pcm, 192), 10000);
  EXPECT_EQ(sampleOf(pcm, 2399 - 192), 10000);
  EXPECT_LT(sampleOf(pcm, 2399 - 191), 10000);
  // A short buffer fades over at most half its samples.
  QByteArray shortPcm = constantPcm(10, 100);
  // Ten samples allow a ramp of at most five, so the two fades do not overlap and both ends still
  // reach zero.
  applyNarrationEdgeFades(shortPcm, 24000);
  EXPECT_EQ(sampleOf(shortPcm, 0), 0);
  EXPECT_EQ(sampleOf(shortPcm, 9), 0);
}

TEST(NarrationPhrases, ResamplingKeepsDurationAndLevel) {
  const QByteArray pcm = constantPcm(22050, 4000);  // one second
  // One second stays one second: 22050 samples become 24000, at two bytes each. A constant signal
  // must keep its level, and equal rates return the input as it is.
  const QByteArray out = resampleNarrationPcm(pcm, 22050, 24000);
  EXPECT_EQ(out.size(), 24000 * 2);
  EXPECT_EQ(sampleOf(out, 12000), 4000);
  EXPECT_EQ(resampleNarrationPcm(pcm, 24000, 24000), pcm);
}

TEST(NarrationTargets, PaneTargetAndFingerprint) {
  EXPECT_EQ(narrationPaneTarget(QStringLiteral("c1"), QStringLiteral("%3")), QStringLiteral("pane:c1/%3"));
  // Without a pane the slash stays, so the target keeps its form.
  EXPECT_EQ(narrationPaneTarget(QStringLiteral("c1"), std::nullopt), QStringLiteral("pane:c1/"));
  // Box lines and spinner characters are dropped and runs of white space become one space. A
  // redraw or the next spinner frame therefore keeps the fingerprint, while a changed word such as
  // "tests" alters it.
  const QString a = QString::fromUtf16(u"\u250c\u2500\u2510\n\u2502 make  test \u2502\n\u2834 building\n");
  const QString b = QString::fromUtf16(u"  make test\t\u2807 building ");
  EXPECT_EQ(narrationContentFingerprint(a), QStringLiteral("make test building"));
  EXPECT_EQ(narrationContentFingerprint(a), narrationContentFingerprint(b));
  EXPECT_NE(narrationContentFingerprint(a), narrationContentFingerprint(QStringLiteral("make tests building")));
  EXPECT_EQ(narrationPhaseName(NarrationPhase::synthesizing), QStringLiteral("NarrationPhase.synthesizing"));
}

TEST(NarrationSynthesisRequest, LanguageIsTrimmedAndLeftOutWhenEmpty) {
  // The body is compared byte for byte, so the order of the fields matters as well. A language of
  // spaces only is treated like none at all.
  EXPECT_EQ(ttsRequestBody(QStringLiteral("hi"), QStringLiteral("v"), QStringLiteral(" en ")),
            QByteArray(R"({"text":"hi","voice_id":"v","language":"en"})"));
  EXPECT_EQ(ttsRequestBody(QStringLiteral("hi"), QStringLiteral("v"), QStringLiteral("  ")),
            QByteArray(R"({"text":"hi","voice_id":"v"})"));
  EXPECT_EQ(ttsRequestBody(QStringLiteral("hi"), QStringLiteral("v"), std::nullopt),
            QByteArray(R"({"text":"hi","voice_id":"v"})"));
}

TEST(NarrationManifestBlock, FindsTheFirstWellFormedBlock) {
  const QString fence = QStringLiteral("```jsondoc[wendrake_narration]");
  struct Case {
    QString reply;
    std::optional<QString> text;  // none: no manifest
  };
  // A block needs its closing fence, a JSON object and a voiceId. An optional field may be null,
  // as status is here, but a value of the wrong type, such as the number in conversationId,
  // rejects the block. Of two good blocks the first wins.
  const Case cases[] = {
      {QStringLiteral("plain reply"), std::nullopt},
      {fence + "\n{\"voiceId\":\"v\",\"text\":\"t\"}", std::nullopt},  // no closing fence
      {fence + "\n{\"voiceId\":\"v\",\"text\":\"t\"}\n```", QStringLiteral("t")},
      {"before " + fence + "  \n\n {\"voiceId\":\"v\",\"text\":\"t\"}\n```\nafter", QStringLiteral("t")},
      {fence + "\n{\"text\":\"t\",\"packId\":\"p\"}\n```", std::nullopt},  // no voiceId
      {fence + "\n{\"voiceId\":\"v\",\"text\":\"t\",\"conversationId\":3}\n```", std::nullopt},
      {fence + "\n{\"voiceId\":\"v\",\"text\":\"t\",\"status\":null}\n```", QStringLiteral("t")},
      {fence + "\n[1]\n```", std::nullopt},
      {fence + "\n{\"voiceId\":\"v\",\"text\":\"one\"}\n```\n" + fence + "\n{\"voiceId\":\"v\",\"text\":\"two\"}\n```",
       QStringLiteral("one")},
  };
  for (const Case& c : cases) {
    const auto m = NarrationManifest::tryParse(c.reply);
    // Has to be an ASSERT: it stops before the comparison below could read an empty c.text.
    ASSERT_EQ(m.has_value(), c.text.has_value()) << c.reply.toStdString();
    if (m) {
      EXPECT_EQ(m->text, *c.text);
    }
  }
  const auto m = NarrationManifest::tryParse(fence + "\n{\"voiceId\":\"v\",\"text\":\"t\",\"packId\":\"p\"}\n```");
  ASSERT_TRUE(m);
  // Fields absent from the block get defaults: status becomes "ready", packName falls back to the
  // packId "p", and utteranceId is empty.
  EXPECT_EQ(m->status, QStringLiteral("ready"));
  EXPECT_EQ(m->packName, QStringLiteral("p"));
  EXPECT_EQ(m->utteranceId, QString());
}

}  // namespace
}  // namespace wendrake
