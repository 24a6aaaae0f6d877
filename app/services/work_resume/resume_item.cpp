/*
 * Converts the work feed's records between JSON and values: feed items, place matches and ranked
 * plans are read, plan assets are written. Each reader pulls its fields through one RecordReader
 * and leaves success or failure to its finish call. Two small queries on a feed item derive its
 * list section and its repository name from the fields already read.
 */
#include "app/models/resume_item.h"

#include "app/utils/optional_text.h"

namespace wendrake {

namespace {

// Counted in QString's UTF-16 units, so a character outside the basic plane uses two.
constexpr qsizetype kPlanAssetTextLimit = 2000;

}  // namespace

RecordResult<ResumeItem> ResumeItem::fromJson(const Json& json) {
  RecordReader r(json);
  ResumeItem out;
  out.conversationId = r.text("conversationId");
  // Needs conversationId to be read first: without a rowId, conversation "a1" gets the row id
  // "cv:a1".
  out.rowId = r.text("rowId", QStringLiteral("cv:") + out.conversationId);
  out.title = r.text("title");
  out.titleEmoji = trimmedOrNone(r.optionalText("titleEmoji"));
  out.summary = r.optionalText("summary");
  out.machine = r.text("machine");
  out.cwd = r.optionalText("cwd");
  out.paneId = r.optionalText("paneId");
  out.sessionName = r.optionalText("sessionName");
  out.windowIndex = r.optionalText("windowIndex");
  out.paneBinding = r.text("paneBinding");
  out.lastActivityMs = r.optionalWholeNumber("lastActivityMs").value_or(0);
  // These defaults matter to the launch code: an item without liveness counts as "dead", so it is
  // not taken for one with an open pane.
  out.liveness = r.text("liveness", QStringLiteral("dead"));
  out.action = r.text("action", QStringLiteral("resume-fresh"));
  out.resumeCommand = r.optionalText("resumeCommand");
  out.score = r.number("score");
  out.agent = r.optionalText("agent");
  out.sessionId = r.optionalText("sessionId");
  out.forkCommand = r.optionalText("forkCommand");
  out.runState = r.text("runState", QStringLiteral("none"));
  out.unread = r.boolean("unread");
  out.kind = r.text("kind", QStringLiteral("match"));
  out.semScore = r.number("semScore");
  r.expectText("rowKind");
  r.expectText("workItemId");
  return r.finish(std::move(out));
}

// The order decides: an unread item that is also running goes under needsYou, and only a read one
// can appear under running.
WorkFeedSection ResumeItem::section() const {
  if (unread) return WorkFeedSection::needsYou;
  if (runState == QLatin1String("running")) return WorkFeedSection::running;
  return WorkFeedSection::earlier;
}

std::optional<QString> ResumeItem::repo() const {
  if (!cwd) return std::nullopt;
  // Empty parts are skipped, so "/home/dev/site/" gives "site" despite the trailing slash, while
  // "/" leaves no parts and gives none.
  const QStringList parts = cwd->split(u'/', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return std::nullopt;
  return parts.last();
}

RecordResult<PlaceMatch> PlaceMatch::fromJson(const Json& json) {
  RecordReader r(json);
  PlaceMatch out;
  out.machine = r.optionalText("machine");
  out.cwd = r.optionalText("cwd");
  out.repo = r.optionalText("repo");
  out.remote = r.optionalText("remote");
  out.score = r.optionalNumber("score");
  out.matchedOn = json::textItems(r.list("matchedOn"));
  return r.finish(std::move(out));
}

RecordResult<AnchoredStrand> AnchoredStrand::fromJson(const Json& json) {
  RecordReader r(json);
  AnchoredStrand out;
  out.conversationId = r.text("conversationId");
  out.paneId = r.optionalText("paneId");
  // None of these values is kept in the strand; they are only passed through the reader before it
  // finishes.
  for (const char* key : {"sessionId", "sessionName", "windowIndex", "liveness", "action", "resumeCommand",
                          "forkCommand"}) {
    r.expectText(key);
  }
  return r.finish(std::move(out));
}

RecordResult<RankedPlan> RankedPlan::fromJson(const Json& json) {
  RecordReader r(json);
  RankedPlan out;
  out.kind = r.text("kind");
  out.machine = r.text("machine");
  out.cwd = r.optionalText("cwd");
  out.repo = r.optionalText("repo");
  out.anchoredStrand = r.nestedRecord("anchoredStrand", AnchoredStrand::fromJson);
  out.confidence = r.number("confidence");
  r.expectText("agent");
  (void)r.list("signals");
  return r.finish(std::move(out));
}

// Optional fields are left out when unset instead of being written as null. Empty text is omitted
// too, and longer text is cut to its first 2000 units.
Json WorkPlanAsset::toJson() const {
  Json out = Json::object();
  out["kind"] = json::toStd(kind);
  if (displayName) out["displayName"] = json::toStd(*displayName);
  if (contentType) out["contentType"] = json::toStd(*contentType);
  if (text && !text->isEmpty()) out["text"] = json::toStd(text->left(kPlanAssetTextLimit));
  return out;
}

}  // namespace wendrake
