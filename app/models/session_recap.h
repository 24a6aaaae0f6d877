#pragma once
// The recap of a saved conversation that the hub rebuilds from its transcript, and
// the state a recap holder publishes about it.

#include <optional>

#include <QString>

#include "runtime/json/record_reader.h"

namespace wendrake {

struct SessionRecap {
  QString goal;
  QString progress;
  QString stoppedAt;
  std::optional<QString> user;   // "lastExchange"."user"
  std::optional<QString> agent;  // "lastExchange"."agent"

  static RecordResult<SessionRecap> fromJson(const Json& json);
  bool hasExchange() const { return user && !user->isEmpty() && agent && !agent->isEmpty(); }

  bool operator==(const SessionRecap&) const = default;
};

struct SessionRecapState {
  std::optional<SessionRecap> recap;
  bool loading = false;
  bool building = false;
  bool noTranscript = false;  // the last build had nothing to rebuild from
  std::optional<QString> error;  // printable text of the last build failure

  bool operator==(const SessionRecapState&) const = default;
};

}  // namespace wendrake
