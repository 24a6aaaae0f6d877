/*
 * Converts shares between JSON and records, and reads the answer to staging an item. A payload
 * reads its items through the item reader and writes them through the item writer, so a change to
 * an item's keys has to be made in both. Each reader collects its members first and settles
 * success or failure at the end.
 */
#include "app/models/shared_drop_payload.h"

#include <utility>

#include "runtime/clock/clock.h"

namespace wendrake {

RecordResult<SharedDropItem> SharedDropItem::fromJson(const Json& map) {
  RecordReader r(map);
  SharedDropItem item;
  item.kind = r.text("kind", QStringLiteral("file"));
  item.uri = r.optionalText("uri");
  item.localPath = r.optionalText("localPath");
  item.text = r.optionalText("text");
  item.subject = r.optionalText("subject");
  item.displayName = r.optionalText("displayName");
  item.contentType = r.optionalText("contentType");
  item.sizeBytes = r.optionalWholeNumber("sizeBytes");
  return r.finish(std::move(item));
}

Json SharedDropItem::toJson() const {
  Json out = Json::object();
  out["kind"] = json::toStd(kind);
  // An unset member leaves its key out instead of writing null; a set but empty text is still
  // written.
  const auto put = [&out](const char* key, const std::optional<QString>& value) {
    if (value) out[key] = json::toStd(*value);
  };
  put("uri", uri);
  put("localPath", localPath);
  put("text", text);
  put("subject", subject);
  put("displayName", displayName);
  put("contentType", contentType);
  if (sizeBytes) out["sizeBytes"] = *sizeBytes;
  return out;
}

RecordResult<std::optional<SharedDropPayload>> SharedDropPayload::fromJson(const Json& value) {
  // A value that is not a map is a success holding none, so callers check for failure first and
  // for a payload second.
  if (!value.is_object()) return std::optional<SharedDropPayload>();
  RecordReader r(value);
  // Read once so that both fallbacks agree: at 1000 ms, a map with neither key gets the id
  // "share-1000" and a receipt time of 1000 ms.
  const qint64 nowMs = Clock::current().wallMillis();
  SharedDropPayload payload;
  payload.payloadId = r.text("payloadId", QStringLiteral("share-%1").arg(nowMs));
  payload.receivedAt = QDateTime::fromMSecsSinceEpoch(r.optionalWholeNumber("receivedAt").value_or(nowMs));
  payload.sourcePackage = r.optionalText("sourcePackage");
  r.expectText("mimeType");
  // An "items" member that is not an array is passed over, leaving the list empty without failing
  // the payload.
  if (const Json* items = r.present("items"); items && items->is_array()) {
    payload.items = r.records("items", &SharedDropItem::fromJson);
  }
  if (!r.ok()) return fail(*r.error());
  return std::optional<SharedDropPayload>(std::move(payload));
}

Json SharedDropPayload::toJson() const {
  Json out = Json::object();
  out["payloadId"] = json::toStd(payloadId);
  out["receivedAt"] = receivedAt.toMSecsSinceEpoch();
  if (sourcePackage) out["sourcePackage"] = json::toStd(*sourcePackage);
  Json list = Json::array();
  for (const SharedDropItem& item : items) list.push_back(item.toJson());
  out["items"] = std::move(list);
  return out;
}

RecordResult<StagedSharedDropItem> StagedSharedDropItem::fromJson(const Json& map) {
  RecordReader r(map);
  StagedSharedDropItem staged;
  staged.localPath = r.text("localPath");
  staged.displayName = r.text("displayName", QStringLiteral("shared-file"));
  staged.contentType = r.optionalText("contentType");
  // Checked for its type only; the staged record has no size.
  r.expectNumber("sizeBytes");
  return r.finish(std::move(staged));
}

}  // namespace wendrake
