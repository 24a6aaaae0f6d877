// The file-drop records as the hub sends them: strict types, camel over snake keys,
// truncated integers, the built-in set, destinations and folder slugs; and the
// share payloads as the host sends them.
#include <gtest/gtest.h>

#include "app/models/file_drop.h"
#include "app/models/shared_drop_payload.h"
#include "runtime/clock/fake_clock.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::parseJson;

// Each row is raw JSON as it would come over the wire, parsed by the whole settings record, so one
// bad field inside a set shows up as the failure of the entire result.
TEST(FileDropRecords, SettingsSetsAndBatchesReadStrictly) {
  struct Case {
    const char* what;
    const char* json;
    // Checked on a parse that succeeds; a null check means the parse must fail.
    std::function<void(const FileDropSettings&)> check;
  };
  // Two kinds of leniency stand against one strict rule. A missing or null field takes its
  // fallback, and a container of the wrong shape counts as missing. A single value of the wrong
  // type fails the parse, even where the record does not keep that value.
  const Case cases[] = {
      {"empty sets give the one built-in set", R"({"sets": []})",
       [](const FileDropSettings& s) {
         // Fatal on purpose: the checks below index the first set.
         ASSERT_EQ(s.sets.size(), 1u);
         EXPECT_EQ(s.sets[0].name, "Tax receipts");
         EXPECT_EQ(s.sets[0].folderSlug, "tax-receipts");
         EXPECT_EQ(s.sets[0].destinationPath(), "~/wendrake-drops/tax-receipts");
         EXPECT_TRUE(s.defaults.enabled);
         EXPECT_EQ(s.defaults.defaultBasePath, "~/wendrake-drops");
       }},
      {"sets that are not a list, no defaults", R"({"sets": {"a": 1}, "defaults": 3})",
       [](const FileDropSettings& s) {
         // The map under "sets" is treated like an empty list, so the built-in set appears here as
         // well.
         ASSERT_EQ(s.sets.size(), 1u);
         EXPECT_EQ(s.defaults, FileDropDefaults::defaultValue());
       }},
      {"setId wins over set_id; a null setId falls back",
       R"({"sets": [{"setId": "camel", "set_id": "snake", "name": "A"}, {"setId": null, "set_id": "snake"}, 7]})",
       [](const FileDropSettings& s) {
         // Three entries came in, and the bare 7 is skipped without failing the list. Null does
         // not count as a value, so the second set takes its snake key.
         ASSERT_EQ(s.sets.size(), 2u);
         EXPECT_EQ(s.sets[0].setId, "camel");
         EXPECT_EQ(s.sets[1].setId, "snake");
       }},
      {"sortOrder 2.9 is 2; null acceptsFiles is true; missing ask flag false",
       R"({"sets": [{"sort_order": 2.9, "acceptsFiles": null, "accepts_text": false, "default_machine_id": "m1"}]})",
       [](const FileDropSettings& s) {
         // The fraction is cut, not rounded: 2.9 would otherwise give 3.
         EXPECT_EQ(s.sets[0].sortOrder, 2);
         EXPECT_TRUE(s.sets[0].acceptsFiles);
         // An explicit false survives; the fallback to true is for null or missing values.
         EXPECT_FALSE(s.sets[0].acceptsText);
         EXPECT_FALSE(s.sets[0].askDestinationEveryTime);
         EXPECT_EQ(s.sets[0].defaultMachineId, "m1");
       }},
      {"negative fraction truncates toward zero", R"({"sets": [{"sortOrder": -2.9}]})",
       [](const FileDropSettings& s) { EXPECT_EQ(s.sets[0].sortOrder, -2); }},
      {"sortOrder as text fails", R"({"sets": [{"sortOrder": "2"}]})", nullptr},
      {"a name that is a number fails", R"({"sets": [{"name": 5}]})", nullptr},
      {"name has no snake fallback", R"({"sets": [{"setId": "a", "name_": "x"}]})",
       [](const FileDropSettings& s) { EXPECT_EQ(s.sets[0].name, ""); }},
      {"a generatedAt number fails although not kept", R"({"generatedAt": 5})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordResult<FileDropSettings> parsed = FileDropSettings::fromJson(parseJson(c.json));
    // The row expects a failure. The continue matters, because calling an empty std::function
    // throws std::bad_function_call.
    if (!c.check) {
      EXPECT_FALSE(parsed.ok());
      continue;
    }
    // The record's own description of the error is printed if a row fails to parse, next to the
    // row's name from the trace.
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe().toStdString();
    c.check(parsed.value());
  }
}

TEST(FileDropRecords, BatchesAndHistory) {
  struct Case {
    const char* what;
    const char* json;
    std::function<void(const FileDropBatch&)> check;
  };
  // Statuses are lenient in their text but not in their type: an unknown or empty word reads as
  // accepted, while fields such as createdAt and transportMode fail the batch when they hold a
  // number. An item's error fails the batch it belongs to.
  const Case cases[] = {
      {"defaults of a bare batch", R"({"batchId": "b1"})",
       [](const FileDropBatch& b) {
         // A batch that names no folder or base path takes the same values as the built-in set.
         EXPECT_EQ(b.selectedFolderSlug, "tax-receipts");
         EXPECT_EQ(b.selectedBasePath, "~/wendrake-drops");
         EXPECT_EQ(b.status, FileDropBatchStatus::accepted);
         EXPECT_TRUE(b.items.empty());
       }},
      {"unknown or empty statuses read as accepted", R"({"status": "", "items": [{"status": "weird"}]})",
       [](const FileDropBatch& b) {
         EXPECT_EQ(b.status, FileDropBatchStatus::accepted);
         EXPECT_EQ(b.items[0].status, FileDropItemStatus::accepted);
       }},
      {"known statuses", R"({"status": "needs_attention", "items": [{"status": "dropped"}, {"status": "failed"}]})",
       [](const FileDropBatch& b) {
         EXPECT_EQ(b.status, FileDropBatchStatus::needsAttention);
         EXPECT_EQ(b.items[1].status, FileDropItemStatus::failed);
       }},
      {"items as a map give none; non-maps skipped", R"({"items": {"itemId": "x"}})",
       [](const FileDropBatch& b) { EXPECT_TRUE(b.items.empty()); }},
      {"a number and one map give one item", R"({"items": [3, {"itemId": "i1", "sizeBytes": 4.5}]})",
       [](const FileDropBatch& b) {
         // The 3 is skipped and the map kept. Its sizeBytes of 4.5 passes because it is a number;
         // the same field as text fails in a row below.
         ASSERT_EQ(b.items.size(), 1u);
         EXPECT_EQ(b.items[0].itemId, "i1");
       }},
      {"createdAt as a number fails", R"({"createdAt": 17})", nullptr},
      {"an item's unkept sizeBytes as text fails", R"({"items": [{"sizeBytes": "4"}]})", nullptr},
      {"transportMode must be text", R"({"transportMode": 1})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordResult<FileDropBatch> parsed = FileDropBatch::fromJson(parseJson(c.json));
    if (!c.check) {
      EXPECT_FALSE(parsed.ok());
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe().toStdString();
    c.check(parsed.value());
  }
  const auto history = FileDropHistory::fromJson(parseJson(R"({"batches": [{"batchId": "b2"}, {"batchId": "b1"}]})"));
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history.value().batches.size(), 2u);
  // The batches stay in the order they arrived; nothing sorts "b1" to the front.
  EXPECT_EQ(history.value().batches[0].batchId, "b2");
  // One wrongly typed setId fails the whole history, rather than dropping that batch from the
  // list.
  EXPECT_FALSE(FileDropHistory::fromJson(parseJson(R"({"batches": [{"setId": 1}]})")).ok());
}

TEST(FileDropRecords, DestinationsSlugsAndWireNames) {
  // At most one trailing slash is cut from the base, then "/" and the slug are added. "~/drops//"
  // becomes "~/drops/" and so ends as "~/drops//tax". Neither part may be assumed present: an
  // empty base gives a path from the root, and an empty slug leaves the slash at the end.
  const std::pair<std::pair<const char*, const char*>, const char*> destinations[] = {
      {{"~/drops/", "tax"}, "~/drops/tax"},
      {{"~/drops//", "tax"}, "~/drops//tax"},
      {{"", "tax"}, "/tax"},
      {{"~/drops", ""}, "~/drops/"},
  };
  for (const auto& [in, out] : destinations) {
    EXPECT_EQ(fileDropDestinationPath(in.first, in.second), out) << in.first;
  }
  // Letters are lowered, each run of characters outside a-z and 0-9 becomes one dash, and dashes
  // at the ends go. In "Ünïcode Notes" the first letter turns into a dash that is cut, while the ï
  // leaves one between "n" and "code". If nothing remains, the name is "file-drop". Dots and
  // slashes do not survive, so "../.ssh" cannot lead out of the base folder.
  const std::pair<const char*, const char*> slugs[] = {
      {"  Tax Receipts 2024!!  ", "tax-receipts-2024"},
      {"___", "file-drop"},
      {"Ünïcode Notes", "n-code-notes"},
      {"../.ssh", "ssh"},
      {"a--b", "a-b"},
  };
  for (const auto& [in, out] : slugs) EXPECT_EQ(slugifyFileDropFolder(QString::fromUtf8(in)), out) << in;

  EXPECT_EQ(fileDropTransportModeName(FileDropTransportMode::directDaemon), "direct_daemon");
  EXPECT_EQ(fileDropTransportModeName(FileDropTransportMode::hubProxy), "hub_proxy");
  EXPECT_EQ(fileDropContentKindFromWire(QStringLiteral("url")), FileDropContentKind::url);
  // A kind without an entry of its own reads as a file.
  EXPECT_EQ(fileDropContentKindFromWire(QStringLiteral("image")), FileDropContentKind::file);
  EXPECT_EQ(fileDropBatchStatusFromWire(QStringLiteral("ticket_pending")), FileDropBatchStatus::ticketPending);
  // No status at all is read like an unknown one.
  EXPECT_EQ(fileDropItemStatusFromWire(std::nullopt), FileDropItemStatus::accepted);

  FileDropSet set = FileDropSet::defaultTaxReceipts();
  set.sortOrder = 3;
  const Json written = set.toJson();
  // Optional fields that are not set are left out of the written set, not written as null.
  EXPECT_FALSE(written.contains("defaultMachineId"));
  EXPECT_FALSE(written.contains("archivedAt"));
  // The order of writing is held to as well, not just the content.
  EXPECT_EQ(written.begin().key(), "setId");
  // Reading back what was written must give an equal set, so a field written under a key that the
  // reader does not know would show here if its value differs from the fallback.
  EXPECT_EQ(FileDropSet::fromJson(written).value(), set);
}

TEST(SharedDropPayloads, ReadAsTheHostSendsThem) {
  // It is not passed to fromJson, yet the ids and times expected below come from it, so it has to
  // exist before the first parse.
  FakeClock clock(1'700'000'000'000);
  struct Case {
    const char* what;
    Json value;
    std::function<void(const std::optional<SharedDropPayload>&)> check;
  };
  // An answer has two layers: the result tells whether the shape was right, and the optional
  // inside tells whether there was a payload. A null value is right in shape and holds none.
  const Case cases[] = {
      {"not a map gives none", Json(nullptr), [](const auto& p) { EXPECT_FALSE(p.has_value()); }},
      {"missing id and time are made now", parseJson(R"({"items": [{"text": "hi", "kind": "text"}]})"),
       [](const auto& p) {
         ASSERT_TRUE(p.has_value());
         // The id is "share-" followed by the clock's milliseconds, the same moment that
         // receivedAt takes.
         EXPECT_EQ(p->payloadId, "share-1700000000000");
         EXPECT_EQ(p->receivedAt.toMSecsSinceEpoch(), 1'700'000'000'000);
       }},
      {"an item without kind is a file; non-maps skipped",
       parseJson(R"({"payloadId": "p", "receivedAt": 5.7, "items": [1, {"localPath": "/x", "sizeBytes": 9.9}]})"),
       [](const auto& p) {
         ASSERT_EQ(p->items.size(), 1u);
         EXPECT_EQ(p->items[0].kind, "file");
         // Sizes and times are cut to whole numbers like the hub's integers: 9.9 gives 9 and 5.7
         // gives 5 ms.
         EXPECT_EQ(p->items[0].sizeBytes, 9);
         EXPECT_EQ(p->receivedAt.toMSecsSinceEpoch(), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = SharedDropPayload::fromJson(c.value);
    ASSERT_TRUE(parsed.ok());
    c.check(parsed.value());
  }
  // A wrong type fails the payload, whether it sits in an item or at the top.
  EXPECT_FALSE(SharedDropPayload::fromJson(parseJson(R"({"items": [{"kind": 3}]})")).ok());
  EXPECT_FALSE(SharedDropPayload::fromJson(parseJson(R"({"mimeType": false})")).ok());
  // Id and time are given here, so neither is made from the clock and the comparison rests on the
  // fields alone.
  const auto roundTrip = SharedDropPayload::fromJson(parseJson(R"({"payloadId": "p", "receivedAt": 42,
      "sourcePackage": "pkg", "items": [{"kind": "text", "text": "t", "subject": "s"}]})"));
  EXPECT_EQ(SharedDropPayload::fromJson(roundTrip.value()->toJson()).value(), roundTrip.value());
}

}  // namespace
}  // namespace wendrake
