// The composer's model without a widget: what each button hands over, the history
// with its scopes and cursor, snippets and newlines, the offline and dictating looks,
// the upload lane, and a failed commit that keeps the text.
#include <gtest/gtest.h>

#include "app/screens/terminal/terminal_composer_model.h"
#include "app/services/operations/operation_journal_notifier.h"
#include "runtime/storage/memory_preference_backend.h"
#include "runtime/storage/preference_store.h"
#include "app/services/session/session_capabilities.h"
#include "app/services/voice/asr_patch_segment.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

// The last field is 0 for each entry, so the expectations built on it rest on list order, not on
// time.
TerminalHistoryEntry entry(const QString& command, const QString& paneKey) { return {command, paneKey, 0}; }

// Builds models without a widget and plays the recogniser through one shared AsrState. A test
// edits asr after the model exists, and both the model's callback and lookOf read the edited
// value. The changes list is shared too: two models made in one test append to the same list.
class TerminalComposerModelTest : public ::testing::Test {
 protected:
  // Without a pane, paneId and paneKey stay at their defaults, which is the case of a composer
  // with no pane scope. The intent id is fixed at intent-1; the dictation tests put the same id
  // into asr to mark a capture as belonging to this sheet.
  std::unique_ptr<TerminalComposerModel> make(const QString& initial = {}, bool withPane = true) {
    TerminalComposerModel::Inputs in;
    in.connectionId = QStringLiteral("c1");
    if (withPane) {
      in.paneId = QStringLiteral("%1");
      in.paneKey = QStringLiteral("c1:main:%1");
    }
    in.inputIntentId = QStringLiteral("intent-1");
    in.initialText = initial;
    // The callback returns the fixture's state at the time of the call, not a snapshot from
    // construction.
    auto m = std::make_unique<TerminalComposerModel>(std::move(in), [this] { return asr; });
    m->onChanged = [this](const QString& t) { changes << t; };
    return m;
  }
  // The inputs are put together again on each call, so changing asr and calling once more is
  // enough to see the next look.
  ComposerLook lookOf(TerminalComposerModel& m, CapabilityState input = CapabilityState::ready) {
    return m.look(ComposerLookInputs{input, 0, AsrUiState::of(asr), false});
  }

  // Stepped by hand between writes, so that entries and operations made one after the other get
  // different times.
  FakeClock clock;
  AsrState asr;
  QStringList changes;
};

// Takes each row through the whole hand-over: beginFlush marks the model busy and returns what to
// send, finishFlush reports the result and clears the field. Between those two calls any further
// flush or upload is refused.
TEST_F(TerminalComposerModelTest, EachActionHandsOverWhatTheTableSays) {
  struct Row {
    const char* name;
    QString text;
    bool pressEnter;
    bool handsOver;
    QString handed;
  };
  const Row rows[] = {
      {"Enter with text", QStringLiteral("ls -la"), true, true, QStringLiteral("ls -la")},
      {"Flush with text", QStringLiteral("ls -la"), false, true, QStringLiteral("ls -la")},
      {"Enter on an empty field is a bare Enter", QString(), true, true, QString()},
      {"Flush on an empty field does nothing", QString(), false, false, QString()},
      {"two lines stay two lines", QStringLiteral("a\nb"), true, true, QStringLiteral("a\nb")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh model for each row, because a finished hand-over changes what takeAbandon answers.
    auto m = make(row.text);
    const auto flush = m->beginFlush(row.pressEnter, asr, std::nullopt);
    ASSERT_EQ(flush.has_value(), row.handsOver);
    // A refused flush leaves no trace: the model is not busy and its intent can still be
    // abandoned.
    if (!flush) {
      EXPECT_FALSE(m->busy().has_value()) << "the sheet stays usable";
      EXPECT_TRUE(m->takeAbandon()) << "nothing was handed over";
      continue;
    }
    EXPECT_EQ(flush->text, row.handed);
    EXPECT_EQ(flush->pressEnter, row.pressEnter);
    EXPECT_EQ(flush->source, UserOperationSource::modalInput);
    // The merge function is there for a recogniser's final text; asr is idle in this test, so it
    // stays empty.
    EXPECT_FALSE(static_cast<bool>(flush->merge)) << "no final awaited";
    EXPECT_EQ(m->busy(), ComposerAction::flush);
    EXPECT_FALSE(m->beginFlush(true, asr, std::nullopt).has_value()) << "a second flush is ignored";
    EXPECT_FALSE(m->beginUpload().has_value()) << "so is an upload";
    // True means that the hand-over went through. The same call returns false for a failed result,
    // as the next test shows.
    EXPECT_TRUE(m->finishFlush(*flush, InputCommitResult::confirmed()));
    EXPECT_EQ(m->text(), QString()) << "the field is cleared";
    // Clearing the field is reported through onChanged like any other change, which is how a
    // stored draft gets emptied as well.
    EXPECT_EQ(changes.last(), QString());
    EXPECT_FALSE(m->takeAbandon()) << "a hand-over is not abandoned";
    // Without this, the empty text recorded here would satisfy the check on the last change in the
    // following row.
    changes.clear();
  }
}

// Two ways for text to survive. Cancelling leaves the draft alone and reports no change; a failed
// commit reports the unsent text again and gives the intent back, so that a later close can still
// abandon it.
TEST_F(TerminalComposerModelTest, CancelHandsNothingAndAFailedCommitKeepsTheTextAsTheDraft) {
  {
    auto m = make(QStringLiteral("half typed"));
    EXPECT_TRUE(m->takeAbandon());
    EXPECT_FALSE(m->takeAbandon()) << "abandoned once";
    EXPECT_TRUE(changes.isEmpty()) << "the draft is not touched";
  }
  auto m = make(QStringLiteral("make deploy"));
  const auto flush = m->beginFlush(true, asr, std::nullopt);
  ASSERT_TRUE(flush.has_value());
  // The reason given to the failed result is what errorMessage returns afterwards.
  EXPECT_FALSE(m->finishFlush(*flush, InputCommitResult::failed(QStringLiteral("Press Esc to take control"))));
  EXPECT_EQ(m->text(), QStringLiteral("make deploy"));
  EXPECT_EQ(changes.last(), QStringLiteral("make deploy")) << "written back as the draft";
  EXPECT_EQ(m->errorMessage(), QStringLiteral("Press Esc to take control"));
  EXPECT_FALSE(m->busy().has_value());
  EXPECT_TRUE(m->takeAbandon()) << "closing now abandons the intent again";
}

TEST_F(TerminalComposerModelTest, EnterAndShiftEnterInsertALineBreakInPlaceOfTheSelection) {
  auto m = make(QStringLiteral("echo one two"));
  // Offsets 5 to 8 cover "one" in "echo one two". The line break takes its place and the caret
  // lands behind it, at 5 + 1 = 6.
  m->controller().setValue(TextEditingValue{QStringLiteral("echo one two"), 5, 8, -1, -1});
  m->insertNewline();
  EXPECT_EQ(m->text(), QStringLiteral("echo \n two"));
  EXPECT_EQ(m->caret(), 6);
  EXPECT_EQ(changes.last(), QStringLiteral("echo \n two")) << "an ordinary change";
}

// Three cases: a selection is replaced, a missing selection means the end of the text, and an
// empty snippet leaves everything as it was.
TEST_F(TerminalComposerModelTest, ASnippetReplacesTheSelectionOrGoesAtTheEnd) {
  auto m = make(QStringLiteral("git X now"));
  // The selection from 4 to 5 is the X. "status" has six characters, so the caret ends at 4 + 6 =
  // 10.
  m->controller().setValue(TextEditingValue{QStringLiteral("git X now"), 4, 5, -1, -1});
  m->insertSnippet(QStringLiteral("status"));
  EXPECT_EQ(m->text(), QStringLiteral("git status now"));
  EXPECT_EQ(m->caret(), 10);
  // Offsets of -1 stand for a field without a caret; the snippet is then appended.
  m->controller().setValue(TextEditingValue{QStringLiteral("git status now"), -1, -1, -1, -1});
  m->insertSnippet(QStringLiteral(" --short"));
  EXPECT_EQ(m->text(), QStringLiteral("git status now --short"));
  m->insertSnippet(QString());
  EXPECT_EQ(m->text(), QStringLiteral("git status now --short")) << "an empty snippet changes nothing";
}

// setHistory takes the pane's own list first and the whole list second. The scope starts at the
// pane, and the chips switch between the two lists. The second half walks the cursor, which sits
// at -1 while the user's own text is shown.
TEST_F(TerminalComposerModelTest, HistoryScopesChipsAndCursor) {
  auto m = make(QStringLiteral("typed"));
  EXPECT_FALSE(m->historyButtonShown()) << "not before loading";
  m->setHistory({}, {});
  EXPECT_FALSE(m->historyButtonShown()) << "nothing to show";

  // An empty pane history with a whole history: the chips stay reachable.
  m->setHistory({}, {entry(QStringLiteral("make"), QStringLiteral("c1:main:%2"))});
  EXPECT_TRUE(m->historyButtonShown());
  m->toggleHistory();
  // The pane's own list is the one selected at first, and it is empty; the entry belongs to pane
  // %2.
  EXPECT_TRUE(m->visibleHistory().empty());
  EXPECT_TRUE(m->scopeChipsShown());
  EXPECT_TRUE(m->historyPanelShown()) << "so that All work items can be chosen";
  m->selectHistoryScope(true);
  ASSERT_EQ(m->visibleHistory().size(), 1u);
  // The index counts in the visible list. The picked command replaces "typed" and the caret goes
  // to its end, 4 for "make".
  m->pickHistory(0);
  EXPECT_EQ(m->text(), QStringLiteral("make"));
  EXPECT_EQ(m->caret(), 4);

  // Without a pane there are no chips and the whole history is listed.
  auto noPane = make(QString(), false);
  noPane->setHistory({}, {entry(QStringLiteral("uptime"), QStringLiteral("c1::"))});
  EXPECT_FALSE(noPane->scopeChipsShown());
  EXPECT_EQ(noPane->visibleHistory().size(), 1u);

  // The cursor steps older and newer through the visible list and back to the stash.
  auto c = make(QStringLiteral("draft"));
  // The list is newest first, so the first step back lands on "three".
  c->setHistory({entry(QStringLiteral("three"), {}), entry(QStringLiteral("two"), {}), entry(QStringLiteral("one"), {})},
                {});
  c->historyOlder();
  EXPECT_EQ(c->text(), QStringLiteral("three"));
  // Three more steps with two entries left: "two", "one", and a last step that has no effect.
  c->historyOlder();
  c->historyOlder();
  c->historyOlder();
  EXPECT_EQ(c->text(), QStringLiteral("one")) << "stops at the oldest";
  c->historyNewer();
  EXPECT_EQ(c->text(), QStringLiteral("two"));
  // From "two" the first step reaches "three" and the second leaves the list, which restores the
  // text stashed on entry.
  c->historyNewer();
  c->historyNewer();
  EXPECT_EQ(c->text(), QStringLiteral("draft")) << "the typed text comes back";
  EXPECT_EQ(c->historyCursor(), -1);
  c->historyOlder();
  // Writing while an old command is shown drops the cursor back to -1, so the edited text counts
  // as the user's own.
  c->writeOrdinary(QStringLiteral("edited"), 6);
  EXPECT_EQ(c->historyCursor(), -1) << "an edit leaves the history";
}

// 230 additions over 210 names: "cmd 0" to "cmd 19" are added twice, and the 210 distinct commands
// exceed the limit of 200. Odd numbers go to pane %1, which gives that pane 115 additions and 105
// distinct commands.
TEST_F(TerminalComposerModelTest, HistoryFromTheStoreIsDeduplicatedPerScopeAndCappedAt200) {
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  TerminalCommandHistory history(*prefs);
  for (int i = 0; i < 230; ++i) {
    // One millisecond per entry gives each addition its own time, on which the newest-first order
    // depends.
    clock.advance(Millis(1));
    // The "%1" in the command is filled by arg; the one in the pane key is the literal pane id and
    // must stay as it is.
    auto added = testing::start(history.add(QStringLiteral("cmd %1").arg(i % 210),
                                            i % 2 ? QStringLiteral("c1:main:%1") : QStringLiteral("c1:main:%2")));
    ASSERT_TRUE(testing::waitFor([&] { return *added; }));
  }
  auto pane = testing::start(history.forPane(QStringLiteral("c1:main:%1")));
  auto all = testing::start(history.all());
  ASSERT_TRUE(testing::waitFor([&] { return pane->has_value() && all->has_value(); }));
  auto m = make();
  m->setHistory(**pane, **all);
  EXPECT_LE(m->visibleHistory().size(), 200u);
  m->selectHistoryScope(true);
  EXPECT_LE(m->visibleHistory().size(), 200u);
  // Looks for duplicates in the whole scope, where the twenty repeated commands would show up.
  QStringList seen;
  for (const auto& e : m->visibleHistory()) {
    EXPECT_FALSE(seen.contains(e.command)) << e.command.toStdString();
    seen << e.command;
  }
  EXPECT_EQ(m->visibleHistory().front().command, QStringLiteral("cmd 19")) << "newest first (229 % 210)";
}

// Walks one model through its looks by changing the capability and then the recogniser state.
// Pending and unavailable both count as offline, while degraded still counts as online.
TEST_F(TerminalComposerModelTest, OfflineAndDictatingLooks) {
  auto m = make(QStringLiteral("x"));
  const ComposerLook online = lookOf(*m);
  EXPECT_FALSE(online.offline);
  EXPECT_EQ(online.hint, QStringLiteral("Type text to send..."));
  EXPECT_FALSE(online.accent.has_value());
  EXPECT_FALSE(online.enterQueues);
  EXPECT_EQ(online.uploadTooltip.key, QStringLiteral("uploadInsertPathAfterDraft"));
  for (CapabilityState offlineState : {CapabilityState::pending, CapabilityState::unavailable}) {
    const ComposerLook off = lookOf(*m, offlineState);
    EXPECT_TRUE(off.offline);
    EXPECT_EQ(off.hint, QStringLiteral("Offline \u2014 input will be queued"));
    EXPECT_EQ(off.accent, QColor::fromRgba(kComposerAmber));
    EXPECT_TRUE(off.enterQueues) << "Queue \u21b5 on amber";
  }
  EXPECT_FALSE(lookOf(*m, CapabilityState::degraded).offline);

  // The capture belongs to this sheet because the source is the dialog and the intent id equals
  // the one that make gives the model.
  asr.recording = true;
  asr.mode = AsrCaptureMode::starting;
  asr.source = UserOperationSource::asrDialog;
  asr.inputIntentId = QStringLiteral("intent-1");
  ComposerLook starting = lookOf(*m);
  EXPECT_TRUE(starting.micSpinner);
  EXPECT_EQ(starting.accent, QColor::fromRgba(kComposerAmber));
  EXPECT_EQ(starting.fixedLines, kComposerDictationLines);
  EXPECT_EQ(starting.hint, QStringLiteral("Starting microphone\u2026"));
  asr.mode = AsrCaptureMode::streaming;
  asr.captureActive = true;
  asr.transportConnected = true;
  EXPECT_EQ(lookOf(*m).hint, QStringLiteral("Listening..."));
  EXPECT_EQ(lookOf(*m).accent, QColor::fromRgba(kComposerRed));
  EXPECT_TRUE(lookOf(*m).micStops);
  // Once there is partial text, it takes the place of the listening hint.
  asr.partialText = QStringLiteral("hello wor");
  EXPECT_EQ(lookOf(*m).hint, QStringLiteral("hello wor"));
  asr.transportConnected = false;
  asr.partialText.clear();
  EXPECT_EQ(lookOf(*m).hint, QStringLiteral("Listening \u2014 saving locally"));
  asr.source = UserOperationSource::asrQuick;
  EXPECT_EQ(lookOf(*m).hint, QStringLiteral("Voice input active")) << "another source's capture";
  // With a different intent id the capture is another sheet's, so this model does not regard the
  // dictation as its own.
  asr.inputIntentId = QStringLiteral("other-sheet");
  EXPECT_FALSE(lookOf(*m).dictation.activeHere);
  // Starts again from a blank state: nothing is recording, and a requested submission from the
  // dialog alone brings up the waiting hint.
  asr = AsrState{};
  asr.source = UserOperationSource::asrDialog;
  asr.submission = SubmissionState::requested;
  EXPECT_EQ(lookOf(*m).hint, QStringLiteral("Waiting for transcript\u2026"));
}

TEST_F(TerminalComposerModelTest, AHandOffGoesInFrontOfTypedTextOnlyAndOnlyForItsPane) {
  PendingHandoffIntent h{QStringLiteral("c1"), std::nullopt, QStringLiteral("Plan: fix the tests"),
                         QStringLiteral("w1.p0"), QStringLiteral("mac"), QStringLiteral("%7")};
  auto m = make(QStringLiteral("go"));
  auto f = m->beginFlush(true, asr, h);
  ASSERT_TRUE(f.has_value());
  // The hand-off text, a blank line, then what was typed.
  EXPECT_EQ(f->text, QStringLiteral("Plan: fix the tests\n\ngo"));
  EXPECT_TRUE(f->handoff.has_value());

  auto empty = make();
  f = empty->beginFlush(true, asr, h);
  // The hand-off matches this pane too, but an empty field sends a bare Enter and returns no
  // hand-off, so the caller has none to mark as used.
  EXPECT_EQ(f->text, QString()) << "an empty Enter leaves the hand-off";
  EXPECT_FALSE(f->handoff.has_value());

  // The models made here have pane %1, so a hand-off for %9 is passed over and the typed text goes
  // alone.
  h.paneId = QStringLiteral("%9");
  auto other = make(QStringLiteral("go"));
  f = other->beginFlush(true, asr, h);
  EXPECT_EQ(f->text, QStringLiteral("go")) << "aimed at another pane";
}

// Follows a dictated segment placed in the middle of typed text, a correction by hand inside it,
// and a flush before the final text has arrived. The merge function returned by the flush then has
// to combine the final with that correction.
TEST_F(TerminalComposerModelTest, DictationMakesTheSourceAsrDialogAndTheMergeKeepsTheUsersEdits) {
  auto m = make(QStringLiteral("AB"));
  // The segment reads the field through the first function and writes through the second. It uses
  // writeProgrammatic, so its writes stay apart from the user's edits.
  m->segment().attachAnimation([&] { return m->text(); },
                               [&](const AsrDraftSegmentEdit& e) { m->writeProgrammatic(e.text, e.caretOffset); });
  // The caret at 1 lies between A and B, where the dictated text will go.
  m->controller().setValue(TextEditingValue{QStringLiteral("AB"), 1, 1, -1, -1});
  m->markVoiceUsed();
  m->beginDictation();
  asr.recording = true;
  asr.mode = AsrCaptureMode::streaming;
  asr.source = UserOperationSource::asrDialog;
  asr.inputIntentId = QStringLiteral("intent-1");
  ASSERT_TRUE(m->segment().setTarget(QStringLiteral("hello wor")));
  m->segment().flush();
  // A space is put in after the A, since the segment starts right behind a letter; none is added
  // before the B.
  EXPECT_EQ(m->text(), QStringLiteral("A hello worB"));
  // The user corrects a word while the capture runs.
  m->controller().setValue(TextEditingValue{QStringLiteral("A hello WorB"), 9, 9, -1, -1});
  EXPECT_EQ(m->segment().patches().size(), 1u);
  const auto f = m->beginFlush(true, asr, std::nullopt);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->source, UserOperationSource::asrDialog);
  // The capture is still running, so what was handed over may yet change.
  EXPECT_TRUE(f->awaitsFinal);
  ASSERT_TRUE(static_cast<bool>(f->merge));
  EXPECT_TRUE(m->finishFlush(*f, InputCommitResult::queued()));
  m->segment().detachAnimation();
  // Called after the flush is finished and the animation detached, so the merge cannot depend on
  // either. "hello world" brings the missing "ld" and the patch keeps the capital W.
  EXPECT_EQ(f->merge(QStringLiteral("hello world")), QStringLiteral("A hello WorldB"));
}

// Accepts an upload of the single file a.png into /srv for the given pane. A total of 0 means that
// the size is not known.
UserOperation upload(OperationJournalNotifier& j, const QString& pane, qint64 total) {
  return j.acceptFileUpload(QStringLiteral("c1"), QStringLiteral("/srv"), {QStringLiteral("a.png")},
                            Json::array(), pane, std::nullopt, std::nullopt, total);
}

// The lane is computed in two steps: composerActiveUploads picks this pane's uploads from the
// journal with the one to show in front, and composerUploadLane describes that one. No uploads
// means no lane.
TEST_F(TerminalComposerModelTest, TheUploadLaneShowsTheNewestOfTwoUploadsOfThisPane) {
  auto prefs = std::move(PreferenceStore::open(std::make_unique<MemoryPreferenceBackend>()).value());
  OperationJournalNotifier j(*prefs);
  EXPECT_FALSE(composerUploadLane(composerActiveUploads(j.state(), "c1", QStringLiteral("%1"), std::nullopt)));
  const UserOperation older = upload(j, QStringLiteral("%1"), 0);
  clock.advance(Millis(5));
  const UserOperation newer = upload(j, QStringLiteral("%1"), 2048);
  clock.advance(Millis(5));
  (void)upload(j, QStringLiteral("%2"), 10);  // another pane
  j.markSending(newer.id);
  // 1024 of 2048 bytes gives a progress of 0.5, and one of three files gives the title 1/3.
  j.updatePayload(newer.id, Json{{"uploadedBytes", 1024}, {"totalCount", 3}, {"uploadedCount", 1}});
  const auto uploads = composerActiveUploads(j.state(), "c1", QStringLiteral("%1"), std::nullopt);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads.front().id, newer.id);
  const auto lane = composerUploadLane(uploads);
  ASSERT_TRUE(lane.has_value());
  EXPECT_EQ(lane->title, QStringLiteral("Uploading 1/3"));
  // The "+1 more" is the pane's other upload; this one names a single file.
  EXPECT_EQ(lane->detail, QStringLiteral("a.png +1 more \u00b7 1.0 KB / 2.0 KB"));
  EXPECT_EQ(lane->progress, 0.5);
  EXPECT_TRUE(lane->cancellable) << "a sending upload can be cancelled";
  const QString key = composerActiveUploadsKey(uploads);
  // The key holds the id and the status, so it differs once the upload moves from sending to
  // another state.
  EXPECT_TRUE(key.startsWith(newer.id + QStringLiteral(":sending:"))) << key.toStdString();

  // A failed upload remains in the lane, ahead of the older one that has not begun, with its
  // reason as the detail.
  j.markFailed(newer.id, QStringLiteral("Disk full"));
  const auto failed = composerUploadLane(composerActiveUploads(j.state(), "c1", QStringLiteral("%1"), std::nullopt));
  EXPECT_EQ(failed->title, QStringLiteral("Upload failed"));
  EXPECT_EQ(failed->detail, QStringLiteral("Disk full"));
  EXPECT_TRUE(failed->amber);
  clock.advance(Millis(5));
  // The older upload starts sending and takes over the lane. It has no counts in its payload, so
  // the title falls back to its one file.
  j.markSending(older.id);
  const auto indeterminate =
      composerUploadLane(composerActiveUploads(j.state(), "c1", QStringLiteral("%1"), std::nullopt));
  EXPECT_EQ(indeterminate->operationId, older.id);
  EXPECT_FALSE(indeterminate->progress.has_value()) << "sending with no known size";
  EXPECT_EQ(indeterminate->title, QStringLiteral("Uploading 0/1"));

  // 1023 is the last value written in bytes; from 1024 on there is one decimal, and 1048576 is
  // 1024 * 1024.
  EXPECT_EQ(formatCompactBytes(1023), QStringLiteral("1023 B"));
  EXPECT_EQ(formatCompactBytes(1024), QStringLiteral("1.0 KB"));
  EXPECT_EQ(formatCompactBytes(1048576), QStringLiteral("1.0 MB"));
}

}  // namespace
}  // namespace wendrake
