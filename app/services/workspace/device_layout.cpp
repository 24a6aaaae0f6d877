/*
 * Converts a device class's row of pane slots to and from its stored JSON and supplies the default
 * row. Reading goes through the two optional readers, which tell an absent member from one of the
 * wrong type, and then pads the row to minimumSlots, the same count defaultFor starts from.
 */
#include "app/services/workspace/device_layout.h"

#include <stdexcept>

namespace wendrake {

namespace {

// Missing and null both read as none; an empty string is kept as a value.
std::optional<QString> layoutOptionalText(const Json& object, const char* key) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw std::runtime_error(std::string(key) + " is not a text");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<qint64> layoutOptionalInt(const Json& object, const char* key) {
  const Json* value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  // A fractional form such as 2.0 is refused as well, not rounded.
  if (!value->is_number_integer()) throw std::runtime_error(std::string(key) + " is not an integer");
  return value->get<qint64>();
}

}  // namespace

Json LayoutSlot::toJson() const {
  Json out = Json::object();
  if (connectionId) out["connectionId"] = connectionId->toStdString();
  if (sessionName) out["sessionName"] = sessionName->toStdString();
  if (windowIndex) out["windowIndex"] = *windowIndex;
  if (paneId) out["paneId"] = paneId->toStdString();
  return out;
}

int DeviceLayout::minimumSlots(DeviceClass deviceClass) {
  switch (deviceClass) {
    case DeviceClass::phonePortrait:
    case DeviceClass::phoneLandscape:
      return 1;
    case DeviceClass::tablet:
      return 2;
    case DeviceClass::desktop:
      return 4;
  }
  // Reached only by a value outside the enumerators.
  return 1;
}

DeviceLayout DeviceLayout::defaultFor(DeviceClass deviceClass) {
  return DeviceLayout{std::vector<LayoutSlot>(static_cast<size_t>(minimumSlots(deviceClass)))};
}

DeviceLayout DeviceLayout::fromJson(DeviceClass deviceClass, const Json& object) {
  DeviceLayout out;
  const Json* slotList = json::member(object, "slots");
  if (slotList && !slotList->is_null()) {
    if (!slotList->is_array()) throw std::runtime_error("slots is not a list");
    for (const Json& entry : *slotList) {
      // Skipped before the padding: a desktop list of three entries, one of them a number, yields
      // two slots read and two empty ones. A list longer than the minimum is kept whole.
      if (!entry.is_object()) continue;
      out.slotList.push_back(LayoutSlot{layoutOptionalText(entry, "connectionId"), layoutOptionalText(entry, "sessionName"),
                                     layoutOptionalInt(entry, "windowIndex"), layoutOptionalText(entry, "paneId")});
    }
  }
  while (static_cast<int>(out.slotList.size()) < minimumSlots(deviceClass)) out.slotList.emplace_back();
  return out;
}

Json DeviceLayout::toJson() const {
  Json list = Json::array();
  // An empty slot is written as an empty object, so the slots after it keep their positions.
  for (const LayoutSlot& slot : slotList) list.push_back(slot.toJson());
  Json out = Json::object();
  out["slots"] = std::move(list);
  return out;
}

int DeviceLayout::occupied() const {
  int n = 0;
  // Only the connection counts; a slot with just a session name is not occupied.
  for (const LayoutSlot& slot : slotList) n += slot.connectionId ? 1 : 0;
  return n;
}

}  // namespace wendrake
