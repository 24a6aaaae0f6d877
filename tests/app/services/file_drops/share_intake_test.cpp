// Shares reaching the app: over the share channel from the desktop's share source
// (the command line and drops on the window), and from the in-app picker into the
// outbox.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "app/main/my_app.h"
#include "app/providers/platform_channels_provider.h"
#include "app/providers/shared_upload_intent_provider.h"
#include "app/services/device/file_picker.h"
#include "app/services/file_drops/in_app_file_drop_picker.h"
#include "app/services/file_drops/share_intent_service.h"
#include "app/services/lifecycle/external_activity_guard.h"
#include "host/plugins/share_source_plugin.h"
#include "runtime/channels/messenger.h"
#include "runtime/clock/fake_clock.h"
#include "runtime/platform/app_folders.h"
#include "runtime/providers/provider_container.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::start;
using testing::waitFor;

// Runs a task to its end while the event loop turns, and moves the result out.
template <class T>
T awaited(QCoro::Task<T> task) {
  auto out = start(std::move(task));
  EXPECT_TRUE(waitFor([&] { return out->has_value(); }));
  return std::move(**out);
}

// A host that answers "getInitialShare" with a scripted value.
void answerInitialShare(Messenger& messenger, std::optional<ChannelValue> answer) {
  // The handler keeps its own copy of the answer, because it runs after this function has
  // returned. Without an answer, or for another method, it replies notImplemented, which is how
  // the rows below play a host that does not know the call.
  messenger.setMethodHandler(QString::fromLatin1(kShareChannel), [answer](MethodCall call) -> QCoro::Task<MethodResult> {
    if (!answer || call.method != QLatin1String("getInitialShare")) co_return MethodResult::notImplemented();
    co_return MethodResult::success(*answer);
  });
}

// Two ways in share one rule, that a payload without items is no share: the question asked once at
// the start, and the events that arrive later.
TEST(ShareIntake, InitialShareAndArrivingSharesNeedItems) {
  FakeClock clock(1'700'000'000'000);
  struct Case {
    const char* what;
    std::optional<ChannelValue> answer;  // none: no handler
    std::optional<QString> payloadId;    // none: no share
  };
  // The smallest list that passes the rule on items; it names neither a payload id nor a time.
  const ChannelValue::List oneText{ChannelValue::Map{{"kind", "text"}, {"text", "hi"}}};
  const Case cases[] = {
      {"no handler on this host", std::nullopt, std::nullopt},
      {"a null answer", ChannelValue(), std::nullopt},
      {"no items", ChannelValue::Map{{"payloadId", "p"}, {"items", ChannelValue::List{}}}, std::nullopt},
      {"a missing payload id is made from the time", ChannelValue::Map{{"items", oneText}},
       QStringLiteral("share-1700000000000")},
      {"the host's id", ChannelValue::Map{{"payloadId", "p7"}, {"items", oneText}}, QStringLiteral("p7")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh messenger per row, so that no handler of the row before can answer.
    Messenger messenger;
    answerInitialShare(messenger, c.answer);
    auto service = std::make_shared<ShareIntentService>(&messenger);
    const auto initial = awaited(service->getInitialShare());
    // Having no share is a normal outcome: the result is ok and the optional inside it is empty.
    ASSERT_TRUE(initial.ok());
    EXPECT_EQ(initial.value() ? std::optional<QString>(initial.value()->payloadId) : std::nullopt, c.payloadId);
  }

  // Arriving shares: only those with items reach the stream, once each.
  Messenger messenger;
  auto service = std::make_shared<ShareIntentService>(&messenger);
  // Comes before the sends below, since the service has to be listening on the events channel for
  // them to count.
  service->initialize();
  std::vector<SharedDropPayload> seen;
  std::vector<Json> maps;
  // The same arrivals are watched in two forms, parsed here and as JSON maps in the next line,
  // because the service offers a stream for each.
  Subscription a = service->payloads().listen([&](const SharedDropPayload& p) { seen.push_back(p); });
  Subscription b = service->payloadMaps().listen([&](const Json& p) { maps.push_back(p); });
  // Of the three sends, the first has no items and the second an unknown method; just the third
  // may reach the streams.
  messenger.send(QString::fromLatin1(kShareEventsChannel), MethodCall{"onShareIntent", ChannelValue::Map{{"items", ChannelValue::List{}}}});
  messenger.send(QString::fromLatin1(kShareEventsChannel), MethodCall{"somethingElse", ChannelValue::Map{{"items", oneText}}});
  messenger.send(QString::fromLatin1(kShareEventsChannel), MethodCall{"onShareIntent", ChannelValue::Map{{"items", oneText}}});
  // Invoked rather than sent, because the reply is what matters: a kind that is a number comes
  // back to the sender as an error and adds nothing to either stream.
  auto bad = start(messenger.invokeMethod(QString::fromLatin1(kShareEventsChannel),
                                          MethodCall{"onShareIntent", ChannelValue::Map{{"items", ChannelValue::List{ChannelValue::Map{{"kind", 3}}}}}}));
  ASSERT_TRUE(waitFor([&] { return bad->has_value(); }));
  EXPECT_TRUE((*bad)->isError());
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(seen[0].items[0].text, "hi");
  // The map form has to parse back into the payload of the other stream, so a listener may use
  // either.
  EXPECT_EQ(SharedDropPayload::fromJson(maps[0]).value(), seen[0]);

  // Staging needs a content address; the desktop host serves none.
  SharedDropItem local;
  local.localPath = QStringLiteral("/tmp/x");
  // The item has a local path but no content address, so staging ends in an error result with a
  // fixed text.
  const auto noUri = awaited(service->stageItem(local));
  ASSERT_FALSE(noUri.ok());
  EXPECT_EQ(noUri.error(), "Bad state: Shared file has no content URI");
}

// Follows a share from the desktop through the messenger to the hooks the root component uses,
// first for the command line and then for drops. Source and container must use the same messenger,
// or the hooks would ask a channel nobody serves.
TEST(ShareIntake, DesktopSourcesReachTheRootsShareHooks) {
  QTemporaryDir dir;
  // A second folder for the app's own files keeps them apart from the shared sample.
  QTemporaryDir appFolders;
  // The override is static and outlives this test, so the earlier root is noted here and put back
  // at the end.
  const QString previousRoot = AppFolders::overriddenRoot();
  AppFolders::overrideRoot(appFolders.path());
  const QString sample = dir.path() + "/receipt.pdf";
  {
    QFile f(sample);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 15 bytes, the size expected below. The block closes the file, so they are on disk before the
    // path is shared.
    f.write("%PDF-1.4 sample");
  }
  // Takes the path both as the next argument and after "=". The file missing.txt does not exist
  // and is left out, and "--share-text" is not mistaken for "--share".
  const CommandLineShare line = commandLineShareArguments(
      {"Wendrake", "--share", sample, "--share=" + dir.path() + "/missing.txt", "--share-text", "call the bank"});
  EXPECT_EQ(line.files, QStringList{sample});
  EXPECT_EQ(line.texts, QStringList{"call the bank"});

  Messenger messenger;
  DesktopShareSource source(messenger, line);
  // The container holds a plain pointer to the messenger, which is therefore declared first and
  // destroyed after it.
  ProviderContainer container({overrideWithValue(platformChannelsProvider, PlatformChannels{.messenger = &messenger})});
  const RootComponentHooks hooks = container.read(rootComponentHooksProvider);
  const std::optional<Json> initial = awaited(hooks.initialShare());
  ASSERT_TRUE(initial.has_value());
  const auto payload = SharedDropPayload::fromJson(*initial);
  ASSERT_TRUE(payload.ok());
  // The existing file and the text travel in one payload, files before texts.
  ASSERT_EQ(payload.value()->items.size(), 2u);
  EXPECT_EQ(payload.value()->items[0].localPath, sample);
  EXPECT_EQ(payload.value()->items[0].displayName, "receipt.pdf");
  EXPECT_EQ(payload.value()->items[0].sizeBytes, 15);
  EXPECT_EQ(payload.value()->items[1].kind, "text");

  // A drop on the window arrives on the root's stream once.
  Stream<Json>* shares = hooks.sharePayloads();
  ASSERT_NE(shares, nullptr);
  std::vector<Json> arrived;
  Subscription sub = shares->listen([&](const Json& p) { arrived.push_back(p); });
  QMimeData files;
  // Two addresses, but one item below: the web address is not a local file and is passed over. The
  // text set beside them adds no item either.
  files.setUrls({QUrl::fromLocalFile(sample), QUrl("https://example.com/x")});
  files.setText(QUrl::fromLocalFile(sample).toString());
  ASSERT_TRUE(DesktopShareSource::accepts(files));
  ASSERT_TRUE(source.shareDropped(files));
  QMimeData text;
  // The blanks around the text must arrive untouched; trimming is left to later steps.
  text.setText("  a thought  ");
  ASSERT_TRUE(source.shareDropped(text));
  QMimeData nothing;
  EXPECT_FALSE(DesktopShareSource::accepts(nothing));
  // Nothing usable means false and no message, so the stream holds just the two drops before it.
  EXPECT_FALSE(source.shareDropped(nothing));
  ASSERT_TRUE(waitFor([&] { return arrived.size() >= 2; }));
  const auto dropped = SharedDropPayload::fromJson(arrived[0]);
  ASSERT_EQ(dropped.value()->items.size(), 1u);
  EXPECT_EQ(dropped.value()->items[0].localPath, sample);
  EXPECT_EQ(SharedDropPayload::fromJson(arrived[1]).value()->items[0].text, "  a thought  ");
  AppFolders::overrideRoot(previousRoot);
}

// Stands in for the system's file dialog: it returns whatever the test put into answer, and notes
// whether the external-activity guard was on at that moment.
class ScriptedPicker final : public FilePicker {
 public:
  std::optional<std::vector<PickedFile>> answer;
  bool activeWhilePicking = false;
  QCoro::Task<std::optional<std::vector<PickedFile>>> pickFiles(QWidget*) override {
    activeWhilePicking = ExternalActivityGuard::isActive();
    co_return answer;
  }
};

TEST(ShareIntake, PickedFilesAreCopiedUnderFreeNames) {
  QTemporaryDir dir;
  FakeClock clock(1'700'000'000'000);
  // Creates missing parent folders, so two files can share one name in different places. The file
  // closes on return, before anything reads it.
  const auto write = [&](const QString& rel, const QByteArray& bytes) {
    const QString path = dir.path() + "/" + rel;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  };
  auto picker = std::make_shared<ScriptedPicker>();
  InAppFileDropPicker inApp(picker, dir.path() + "/outbox");

  // An empty answer is a dialog closed without a choice: the result is ok and holds no payload.
  picker->answer = std::nullopt;
  auto none = awaited(inApp.pickFiles());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  // Its openRead gives no source. Such a file is left out while the rest are still copied, hence 3
  // items from 4 picks.
  PickedFile unreadable{.name = "gone.txt", .size = 3, .path = {}, .openRead = [] { return std::shared_ptr<ByteSource>(); }};
  picker->answer = std::vector<PickedFile>{pickedLocalFile(write("one/a.txt", "first")),
                                           pickedLocalFile(write("two/a.txt", "second!")), unreadable,
                                           pickedLocalFile(write("three/x", "z"))};
  // A name of blanks is no name; the copy is called "selected-file" instead.
  picker->answer->back().name = "   ";
  auto picked = awaited(inApp.pickFiles());
  ASSERT_TRUE(picked.ok());
  ASSERT_TRUE(picked.value().has_value());
  EXPECT_TRUE(picker->activeWhilePicking);
  // The guard was on during the dialog and must be off again after it, or the app would go on
  // believing that an outside activity is running.
  EXPECT_FALSE(ExternalActivityGuard::isActive());
  const SharedDropPayload& p = *picked.value();
  EXPECT_EQ(p.payloadId, "in-app-1700000000000");
  EXPECT_EQ(p.sourcePackage, "wendrake.in_app_picker");
  ASSERT_EQ(p.items.size(), 3u);
  // The folder is named in microseconds: 1700000000000 ms * 1000.
  const QString folder = dir.path() + "/outbox/1700000000000000";
  EXPECT_EQ(p.items[0].localPath, folder + "/a.txt");
  // Both picks were called a.txt. The second takes the next free name on disk, but its displayName
  // remains the one the user saw.
  EXPECT_EQ(p.items[1].localPath, folder + "/a-2.txt");
  EXPECT_EQ(p.items[2].localPath, folder + "/selected-file");
  EXPECT_EQ(p.items[1].sizeBytes, 7);
  EXPECT_EQ(p.items[1].displayName, "a.txt");

  // The pulse of a pane opened for a share counts every request.
  ProviderContainer container;
  SharedUploadIntentNotifier& pulses = container.read(sharedUploadIntentProvider);
  int told = 0;
  auto sub = container.listen(sharedUploadIntentProvider, [&](const auto&) { ++told; });
  pulses.request();
  pulses.request();
  EXPECT_EQ(pulses.sequence(), 2);
  // The sequence rises at once, while listeners may hear of it later, so this waits. Two requests
  // in a row must not merge into one notification.
  EXPECT_TRUE(waitFor([&] { return told == 2; }));
  EXPECT_TRUE(pulses.state().has_value());
}

}  // namespace
}  // namespace wendrake
