#pragma once
// One command suggestion of the hub ("commands" message and its HTTP fallback).

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct TopCommand {
  QString command;
  bool refined = false;  // "_refined"

  // The hub's scoring fields are not kept, but each must have its JSON type.
  static RecordResult<TopCommand> fromJson(const Json& json);

  bool operator==(const TopCommand&) const = default;
};

}  // namespace wendrake
