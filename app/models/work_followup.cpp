/*
 * Converts a follow-up to and from JSON and hashes it over the fields its equality compares.
 */
#include "app/models/work_followup.h"

#include <QHashFunctions>

namespace wendrake {

RecordResult<WorkFollowup> WorkFollowup::fromJson(const Json& json) {
  RecordReader r(json);
  WorkFollowup out;
  out.candidateId = r.text("candidateId");
  out.title = r.text("title");
  out.body = r.optionalText("body");
  out.reason = r.text("reason");
  return r.finish(std::move(out));
}

Json WorkFollowup::toJson() const {
  Json out = Json::object();
  out["candidateId"] = json::toStd(candidateId);
  out["title"] = json::toStd(title);
  if (body) out["body"] = json::toStd(*body);
  out["reason"] = json::toStd(reason);
  return out;
}

size_t qHash(const WorkFollowup& f, size_t seed) noexcept {
  // Presence is hashed beside the text because a missing body and an empty one are unequal, yet
  // value_or() turns both into an empty string.
  return qHashMulti(seed, f.candidateId, f.title, f.body.has_value(), f.body.value_or(QString()), f.reason);
}

}  // namespace wendrake
