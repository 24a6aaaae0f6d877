/*
 * Reads one suggestion from JSON, keeping the command and its refined flag while the scoring
 * fields pass only through type checks.
 */
#include "app/models/top_command.h"

namespace wendrake {

RecordResult<TopCommand> TopCommand::fromJson(const Json& json) {
  RecordReader r(json);
  TopCommand out;
  out.command = r.text("command");
  out.refined = r.boolean("_refined");
  for (const char* key : {"count", "score", "propensity", "knn", "prior"}) r.expectNumber(key);
  for (const char* key : {"isSlash", "explored"}) r.expectBoolean(key);
  return r.finish(std::move(out));
}

}  // namespace wendrake
