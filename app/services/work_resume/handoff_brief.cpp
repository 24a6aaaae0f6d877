/*
 * Reads a handoff brief and a session recap from JSON, flattening a nested section of each into
 * one plain value. Both parse the top-level fields first and return early if those fail, then open
 * a second reader on the nested object. An error found there is handed to the outer reader under
 * the section's key, so the caller deals with a single result.
 */
#include "app/models/handoff_brief.h"
#include "app/models/session_recap.h"

namespace wendrake {

namespace {

// A nested object read as empty when it is missing or not an object.
const Json& briefSection(const Json& record, std::string_view key) {
  // Static because the function returns a reference: a local object would be destroyed on return.
  // The other result refers into `record`, which must therefore outlive its use.
  static const Json empty = Json::object();
  const Json* value = json::member(record, key);
  return value && value->is_object() ? *value : empty;
}

// The reader's error of a nested record, as the outer record sees it.
template <class T>
RecordResult<T> briefWithin(RecordReader& outer, const RecordReader& inner, std::string_view key, T value) {
  if (inner.error()) outer.failWith(inner.error()->within(key));
  return outer.finish(std::move(value));
}

}  // namespace

RecordResult<HandoffBrief> HandoffBrief::fromJson(const Json& json) {
  RecordReader r(json);
  HandoffBrief out;
  out.brief = r.text("brief");
  out.block = r.text("block");
  if (!r.ok()) return r.finish(std::move(out));
  RecordReader provenance(briefSection(json, "provenance"));
  out.generator = provenance.text("generator", QStringLiteral("template"));
  // Both times fall back to 0, so 0 here means that no time was given.
  out.composedAtMs = provenance.optionalWholeNumber("composedAtMs").value_or(0);
  out.sourceActivityAtMs = provenance.optionalWholeNumber("sourceActivityAtMs").value_or(0);
  // Done by hand because briefWithin also finishes the record, and the source section is still to
  // be read.
  if (provenance.error()) r.failWith(provenance.error()->within("provenance"));
  RecordReader source(briefSection(json, "source"));
  out.machine = source.text("machine");
  out.paneId = source.text("paneId");
  out.title = source.text("title");
  return briefWithin(r, source, "source", std::move(out));
}

RecordResult<SessionRecap> SessionRecap::fromJson(const Json& json) {
  RecordReader r(json);
  SessionRecap out;
  out.goal = r.text("goal");
  out.progress = r.text("progress");
  out.stoppedAt = r.text("stoppedAt");
  r.expectNumber("confidence");
  r.expectText("model");
  if (!r.ok()) return r.finish(std::move(out));
  RecordReader exchange(briefSection(json, "lastExchange"));
  out.user = exchange.optionalText("user");
  out.agent = exchange.optionalText("agent");
  return briefWithin(r, exchange, "lastExchange", std::move(out));
}

}  // namespace wendrake
