/*
 * Turns channel traffic into share payloads by two roads: events pushed by the host go through
 * onEvent to both streams, while getInitialShare and stageItem ask the host and return the answer
 * to their caller. Both roads convert channel values with jsonOf and leave the shape check to the
 * models' fromJson. The messenger is a plain pointer, so it must outlive the service, whose
 * destructor still uses it.
 */
#include "app/services/file_drops/share_intent_service.h"

#include "runtime/channels/messenger.h"
#include "runtime/core/log.h"

namespace wendrake {
namespace {

// A channel value as JSON; map entries whose key is not a text are dropped, bytes
// become a list of their values.
Json jsonOf(const ChannelValue& value) {
  switch (value.type()) {
    case ChannelValue::Type::null:
      return nullptr;
    case ChannelValue::Type::boolean:
      return *value.boolean();
    case ChannelValue::Type::integer:
      return *value.integer();
    case ChannelValue::Type::real:
      return *value.real();
    case ChannelValue::Type::string:
      return json::toStd(*value.string());
    case ChannelValue::Type::bytes: {
      Json out = Json::array();
      // The cast keeps values in 0 to 255; where char is signed, the byte 0xFF would otherwise
      // come out as -1.
      for (const char byte : *value.bytes()) out.push_back(static_cast<unsigned char>(byte));
      return out;
    }
    case ChannelValue::Type::list: {
      Json out = Json::array();
      for (const ChannelValue& element : *value.list()) out.push_back(jsonOf(element));
      return out;
    }
    case ChannelValue::Type::map: {
      Json out = Json::object();
      for (const auto& [key, element] : *value.map()) {
        if (const QString* name = key.string()) out[json::toStd(*name)] = jsonOf(element);
      }
      return out;
    }
  }
  // Reached only for a type value outside the cases above, as each of them returns.
  return nullptr;
}

}  // namespace

ShareIntentService::ShareIntentService(Messenger* messenger) : messenger_(messenger) {}

ShareIntentService::~ShareIntentService() { dispose(); }

void ShareIntentService::initialize() {
  if (installed_ || !messenger_) return;
  installed_ = true;
  // The service must already be owned by a shared_ptr here, which is why this cannot be done in
  // the constructor; without an owner the pointer is empty and events are dropped. Being weak, it
  // also keeps the messenger's handler from holding the service alive.
  std::weak_ptr<ShareIntentService> weak = weak_from_this();
  messenger_->setMethodHandler(QString::fromLatin1(kShareEventsChannel),
                               [weak](MethodCall call) { return onEvent(weak, std::move(call)); });
}

void ShareIntentService::dispose() {
  // The flag keeps a service that never installed a handler from clearing one set by somebody else
  // on the channel. Once it is reset, initialize() can install again.
  if (installed_ && messenger_) messenger_->setMethodHandler(QString::fromLatin1(kShareEventsChannel), nullptr);
  installed_ = false;
}

QCoro::Task<MethodResult> ShareIntentService::onEvent(std::weak_ptr<ShareIntentService> self, MethodCall call) {
  // Holds the service for the whole call. A service that is gone and an unknown method are both
  // answered with success, so the host sees no error for an event that is ignored.
  std::shared_ptr<ShareIntentService> service = self.lock();
  if (!service || call.method != QLatin1String("onShareIntent")) co_return MethodResult::success();
  RecordResult<std::optional<SharedDropPayload>> payload = SharedDropPayload::fromJson(jsonOf(call.arguments));
  if (!payload) co_return MethodResult::failure(QStringLiteral("bad_payload"), payload.error().describe());
  if (!payload.value() || payload.value()->items.empty()) co_return MethodResult::success();
  // Listeners of the typed stream are served before those of the map stream.
  service->payloads_.add(*payload.value());
  service->payloadMaps_.add(payload.value()->toJson());
  co_return MethodResult::success();
}

QCoro::Task<RecordResult<std::optional<SharedDropPayload>>> ShareIntentService::getInitialShare() {
  // Installs the events handler before asking, so a share that arrives during the wait below is
  // not missed for want of a handler.
  initialize();
  if (!messenger_) co_return std::optional<SharedDropPayload>();
  // Lets the code after the wait notice that the service was destroyed meanwhile; the answer is
  // then dropped as no share.
  const std::weak_ptr<ShareIntentService> alive = weak_from_this();
  auto asking = messenger_->invokeMethod(QString::fromLatin1(kShareChannel), MethodCall{QStringLiteral("getInitialShare"), {}});
  const MethodResult answer = co_await std::move(asking);
  if (answer.isNotImplemented() || alive.expired()) co_return std::optional<SharedDropPayload>();
  if (answer.isError()) {
    co_return fail(JsonRecordError{.message = QStringLiteral("getInitialShare failed: %1").arg(answer.error().message)});
  }
  RecordResult<std::optional<SharedDropPayload>> payload = SharedDropPayload::fromJson(jsonOf(answer.value()));
  // A payload that failed to parse does not match this test and is returned below as the error.
  if (payload && payload.value() && payload.value()->items.empty()) co_return std::optional<SharedDropPayload>();
  co_return payload;
}

// Checks run from the request to the answer, each with its own error text: the address, the
// messenger, the host's reply, its shape, and last the path. No member is used after the wait.
QCoro::Task<Result<StagedSharedDropItem, QString>> ShareIntentService::stageItem(SharedDropItem item) {
  if (!item.uri || item.uri->isEmpty()) co_return fail(QStringLiteral("Bad state: Shared file has no content URI"));
  if (!messenger_) co_return fail(QStringLiteral("MissingPluginException: no share handler"));
  ChannelValue::Map arguments{{ChannelValue("uri"), ChannelValue(*item.uri)},
                              {ChannelValue("displayName"),
                               item.displayName ? ChannelValue(*item.displayName) : ChannelValue()}};
  auto asking = messenger_->invokeMethod(QString::fromLatin1(kShareChannel),
                                         MethodCall{QStringLiteral("stageSharedItem"), ChannelValue(std::move(arguments))});
  const MethodResult answer = co_await std::move(asking);
  // An error here, unlike in getInitialShare: the caller asked for a local copy of a given item,
  // and "none" is not a possible answer.
  if (answer.isNotImplemented()) co_return fail(QStringLiteral("MissingPluginException: no share handler"));
  if (answer.isError()) co_return fail(answer.error().message);
  // Tested before parsing, so a null answer or a bare text gets this message instead of a record
  // error.
  if (!answer.value().map()) co_return fail(QStringLiteral("Bad state: Shared file staging returned no path"));
  RecordResult<StagedSharedDropItem> staged = StagedSharedDropItem::fromJson(jsonOf(answer.value()));
  if (!staged) co_return fail(staged.error().describe());
  if (staged.value().localPath.isEmpty()) co_return fail(QStringLiteral("Bad state: Shared file staging returned an empty path"));
  co_return std::move(staged).value();
}

}  // namespace wendrake
