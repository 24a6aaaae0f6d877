/*
 * Serves the hub's work requests from what runs in a tmux server, and builds the routines that
 * change that server. A request first meets the script set for its path, if there is one; without
 * a scripted answer the index of strands is refreshed and the handler reads it. Work item sync is
 * apart from this: it keeps one store of items per account and never touches the index. The
 * routines check their input, run one tmux command and then call back, so that the caller can push
 * a new tree. installTmuxWorkService connects all of it to one hub and daemon.
 */
#include "tests/peers/hub_work_routes.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <set>

#include "tests/peers/test_hub_requests.h"
#include "tests/peers/tmux_pane_states.h"
#include "tests/peers/tmux_hub_fleet.h"
#include "tests/peers/tmux_server.h"
#include "tests/peers/tmux_test_daemon.h"
#include "tests/peers/tmux_work_index.h"

namespace wendrake::peers {
namespace {

// These paths are also the keys of the script map, so a script takes effect only when set under
// exactly the same string.
const QString kWorkResumePath = QStringLiteral("/v1/work/resume");
const QString kWorkPlanPath = QStringLiteral("/v1/work/plan");
const QString kWorkBriefPath = QStringLiteral("/v1/work/handoff-brief");
const QString kWorkRecapPath = QStringLiteral("/v1/work/recap");
const QString kWorkAcceptPath = QStringLiteral("/v1/work/followups/accept");
const QString kWorkDismissPath = QStringLiteral("/v1/work/followups/dismiss");
const QString kWorkSyncPath = QStringLiteral("/v1/work-items/sync");

// Lower-cased here and in strandHaystack, so that matching ignores case. Blank text gives an empty
// list, which a resume request takes as "no filter" and a plan request as "nothing matches".
QStringList workWords(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.toLower().split(blanks, Qt::SkipEmptyParts);
}

// The fields are joined with a space, and a search word holds no blanks, so a word can't match
// across the end of one field and the start of the next.
QString strandHaystack(const TmuxStrand& s) { return (s.title + u' ' + s.summary + u' ' + s.cwd).toLower(); }

// The share of `words` found in the strand's title, summary and folder.
double wordShare(const TmuxStrand& s, const QStringList& words) {
  if (words.isEmpty()) return 0;
  const QString hay = strandHaystack(s);
  int found = 0;
  // A word counts when it occurs anywhere, even inside a longer one: "go" is found in "cargo".
  // With the words "fix parser" and a strand that mentions only the parser, the share is 1 / 2 =
  // 0.5. A repeated word counts each time.
  for (const QString& w : words) found += hay.contains(w) ? 1 : 0;
  return double(found) / double(words.size());
}

// The last part of the path that isn't empty, so "/srv/proj" and "/srv/proj/" both give "proj";
// the root folder gives an empty name.
QString strandFolderName(const QString& cwd) { return cwd.section(u'/', -1, -1, QString::SectionSkipEmpty); }

Json strandPlaceMatchJson(const TmuxStrand& s, double score) {
  Json out = Json::object();
  out["machine"] = json::toStd(s.machine);
  out["cwd"] = json::toStd(s.cwd);
  out["repo"] = json::toStd(strandFolderName(s.cwd));
  out["score"] = score;
  out["matchedOn"] = Json::array({"cwd"});
  return out;
}

// Takes the time as a number or as a string of digits. A missing or unreadable time counts as 0,
// the oldest, so it loses to any item with a positive time.
std::int64_t workSyncTime(const Json& item, std::string_view key) {
  const Json* value = json::member(item, key);
  if (!value) return 0;
  if (value->is_number()) return value->get<std::int64_t>();
  if (value->is_string()) return QString::fromStdString(value->get<std::string>()).toLongLong();
  return 0;
}

// A line that begins with the prompt; tmux drops the blank after a bare prompt.
bool strandPromptLine(const QString& line, const QString& prompt) {
  return line.startsWith(prompt) || line == prompt.trimmed();
}

// The last command line after the prompt, and what it printed until the next prompt.
std::optional<std::pair<QString, QString>> strandLastExchange(const QStringList& lines, const QString& prompt) {
  // Searches from the bottom up, since the newest command is wanted. With the prompt "$ " and the
  // lines "$ ls", "a", "b", "$", the last line is a bare prompt with no command and is passed
  // over; "$ ls" then gives the command "ls" and the output "a\nb".
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    if (!strandPromptLine(lines[i], prompt)) continue;
    const QString command = lines[i].mid(prompt.size()).trimmed();
    if (command.isEmpty()) continue;
    QStringList output;
    // Stops at the next prompt line, even a bare one, so the waiting prompt doesn't become part of
    // the output.
    for (qsizetype k = i + 1; k < lines.size() && !strandPromptLine(lines[k], prompt); ++k) output << lines[k];
    return std::make_pair(command, output.join(u'\n').trimmed());
  }
  return std::nullopt;
}

// The account named by an access token of the test hub that has not expired. The
// test hub's tokens are unsigned, so the claims are all there is to read.
std::optional<QString> workSyncAccount(const HubRequest& request) {
  const QByteArray header = request.header("Authorization");
  if (!header.startsWith("Bearer ")) return std::nullopt;
  // 7 is the length of "Bearer ". The token must have exactly three parts split by dots, and the
  // claims are the middle one.
  const QList<QByteArray> parts = header.mid(7).split('.');
  if (parts.size() != 3) return std::nullopt;
  const auto payload = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding);
  if (!payload) return std::nullopt;
  const std::optional<Json> claims = json::parse(*payload);
  if (!claims) return std::nullopt;
  const std::optional<qint64> expires = json::readInt(*claims, "exp");
  // "exp" is in seconds, and a token that expires in the current second is already refused. One
  // without "exp" is refused too.
  if (!expires || *expires <= Clock::current().wallSeconds()) return std::nullopt;
  // A token without an "acct" string also ends as nullopt, which the sync answers with 401.
  return json::readQString(*claims, "acct");
}

}  // namespace

// Installs the routes first, through the other constructor, and only then makes its own index. The
// index is kept behind a shared_ptr so that the daemon's callback can watch its lifetime.
HubWorkRoutes::HubWorkRoutes(TestHub& hub, TmuxTestDaemon& daemon)
    : HubWorkRoutes(hub, nullptr) {
  ownIndex_ = std::make_shared<TmuxWorkIndex>(daemon.tmux(), daemon.daemonId(), daemon.tmux().options().prompt);
  index_ = ownIndex_.get();
  index_->refresh();
  // A pane that starts and ends between two requests still leaves its dead strand.
  daemon.onTreeChanged([weak = std::weak_ptr<TmuxWorkIndex>(ownIndex_)] {
    if (auto index = weak.lock()) index->refresh();
  });
}

HubWorkRoutes::~HubWorkRoutes() = default;

void HubWorkRoutes::setPaneStates(std::unique_ptr<TmuxPaneStates> states) { paneStates_ = std::move(states); }

// Uses an index owned by the caller, which must outlive the routes. It may be null: lists then
// come out empty, a brief is answered 404 and a recap with an empty object, while sync works as
// usual.
HubWorkRoutes::HubWorkRoutes(TestHub& hub, TmuxWorkIndex* index) : index_(index) {
  const auto install = [&](const QByteArray& method, const QString& path,
                           HubResponse (HubWorkRoutes::*derived)(const HubRequest&)) {
    // The handler holds `this`, so the routes must outlive the requests the hub passes to them.
    hub.route(method, path, [this, path, derived](const HubRequest& r) { return _answer(path, r, derived); });
  };
  install("GET", kWorkResumePath, &HubWorkRoutes::_resume);
  install("POST", kWorkPlanPath, &HubWorkRoutes::_plan);
  install("GET", kWorkBriefPath, &HubWorkRoutes::_handoffBrief);
  // Takes any method, because the handler itself tells a build (POST) from a fetch.
  install("*", kWorkRecapPath, &HubWorkRoutes::_recap);
  install("POST", kWorkAcceptPath, &HubWorkRoutes::_followups);
  install("POST", kWorkDismissPath, &HubWorkRoutes::_followups);
  install("POST", kWorkSyncPath, &HubWorkRoutes::_sync);
}

// An empty function removes the script, and the path goes back to its derived answer.
void HubWorkRoutes::script(const QString& path, HubWorkScript answer) {
  if (answer) {
    scripts_[path] = std::move(answer);
  } else {
    scripts_.erase(path);
  }
}

// The answer is copied out on each call, so it serves every later request on the path until the
// script is replaced or removed.
void HubWorkRoutes::scriptAnswer(const QString& path, HubResponse answer) {
  script(path, [answer](const HubRequest&) { return std::optional<HubResponse>(answer); });
}

// An account not seen before gets an empty store here, so the returned reference is valid for any
// id.
const std::map<QString, Json>& HubWorkRoutes::workItems(const QString& accountId) { return items_[accountId]; }

// Puts the item in place whatever its "updatedAt" says, unlike a sync, which keeps the newer of
// the two.
void HubWorkRoutes::setWorkItem(const QString& accountId, const Json& item) {
  items_[accountId][json::readQString(item, "itemId").value_or(QString())] = item;
}

void HubWorkRoutes::onSync(std::function<void(const QString&, const Json&)> handler) { onSync_ = std::move(handler); }

HubResponse HubWorkRoutes::_answer(const QString& path, const HubRequest& request,
                                   HubResponse (HubWorkRoutes::*derived)(const HubRequest&)) {
  if (auto it = scripts_.find(path); it != scripts_.end()) {
    // A script may return nullopt to let a request through, so it can watch requests or change
    // just some of them.
    if (std::optional<HubResponse> scripted = it->second(request)) return *scripted;
  }
  // Refreshed before each derived answer, so that the handlers see the panes as they are now. Sync
  // reads only the account stores and skips that work.
  if (index_ && path != kWorkSyncPath) index_->refresh();
  return (this->*derived)(request);
}

HubResponse HubWorkRoutes::_resume(const HubRequest& request) {
  QElapsedTimer handling;
  handling.start();
  const QStringList words = workWords(request.queryItem(QStringLiteral("q")));
  bool limitOk = false;
  int limit = request.queryItem(QStringLiteral("limit")).toInt(&limitOk);
  // A missing, malformed or negative limit becomes 50, while an explicit 0 is kept and gives an
  // empty list.
  if (!limitOk || limit < 0) limit = 50;
  const QString exclude = request.queryItem(QStringLiteral("exclude"));
  const bool unified = request.queryItem(QStringLiteral("unified")) == QLatin1String("1");
  std::vector<const TmuxStrand*> listed;
  if (index_) {
    for (const TmuxStrand& s : index_->strands()) {
      // "exclude" has the form machine:pane, such as "atlas:%3". A strand without a pane can't be
      // excluded this way.
      if (!exclude.isEmpty() && s.paneId && exclude == s.machine + u':' + *s.paneId) continue;
      // Each word has to be found, as a share below 1.0 drops the strand. A plan request is looser
      // and takes any share above 0.
      if (!words.isEmpty() && wordShare(s, words) < 1.0) continue;
      // Keeps pointers to the index's strands, so the index must not be refreshed until the items
      // below are written.
      listed.push_back(&s);
    }
  }
  // Newest activity first, and strands with equal times stay in the index's order. The cut to the
  // limit has to come after this, or it could drop the newest ones.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const TmuxStrand* a, const TmuxStrand* b) { return a->lastActivityMs > b->lastActivityMs; });
  if (static_cast<int>(listed.size()) > limit) listed.resize(static_cast<std::size_t>(limit));
  Json items = Json::array();
  Json places = Json::array();
  std::set<QString> folders;
  for (const TmuxStrand* s : listed) {
    items.push_back(s->toJson(words.isEmpty() ? QStringLiteral("suggestion") : QStringLiteral("match"),
                              words.isEmpty() ? 0.0 : 1.0));
    // Several strands can share a folder; only the first one listed, the most recent, gives a
    // place match. The set goes by folder alone, not by machine.
    if (unified && folders.insert(s->cwd).second) places.push_back(strandPlaceMatchJson(*s, 1.0));
  }
  Json body = Json::object();
  body["items"] = std::move(items);
  if (unified) body["placeMatches"] = std::move(places);
  return HubResponse::json(body).withHeader("server-timing",
                                            "app;dur=" + QByteArray::number(handling.elapsed()));
}

HubResponse HubWorkRoutes::_plan(const HubRequest& request) {
  const std::optional<Json> asked = request.json();
  // A body that isn't JSON or has no description gives no words. Every share is then 0, and the
  // answer has empty plans and items.
  const QStringList words =
      workWords(asked ? json::readQString(*asked, "description").value_or(QString()) : QString());
  const TmuxStrand* best = nullptr;
  double bestShare = 0;
  Json items = Json::array();
  if (index_) {
    for (const TmuxStrand& s : index_->strands()) {
      const double share = wordShare(s, words);
      if (share <= 0) continue;
      items.push_back(s.toJson(QStringLiteral("match"), share));
      // Strands that aren't live are still listed as items but can't carry a plan. The comparison
      // is strict, so of two equal shares the earlier strand stays: shares of 0.5, 1.0 and 1.0
      // choose the second.
      if (s.liveness == QLatin1String("live") && share > bestShare) {
        best = &s;
        bestShare = share;
      }
    }
  }
  Json plans = Json::array();
  if (best) {
    Json anchored = Json::object();
    anchored["conversationId"] = json::toStd(best->conversationId);
    if (best->paneId) anchored["paneId"] = json::toStd(*best->paneId);
    anchored["sessionName"] = json::toStd(best->sessionName);
    anchored["windowIndex"] = json::toStd(best->windowIndex);
    anchored["liveness"] = json::toStd(best->liveness);
    anchored["action"] = json::toStd(best->action);
    // Two plans come from the same strand: first going on in its pane, then a new session in its
    // folder. Both have the same confidence, so only their order ranks them.
    Json cont = Json::object();
    cont["kind"] = "continue";
    cont["machine"] = json::toStd(best->machine);
    cont["cwd"] = json::toStd(best->cwd);
    cont["repo"] = json::toStd(strandFolderName(best->cwd));
    cont["anchoredStrand"] = std::move(anchored);
    cont["confidence"] = bestShare;
    plans.push_back(std::move(cont));
    Json fresh = Json::object();
    fresh["kind"] = "new-session";
    fresh["machine"] = json::toStd(best->machine);
    fresh["cwd"] = json::toStd(best->cwd);
    fresh["repo"] = json::toStd(strandFolderName(best->cwd));
    fresh["confidence"] = bestShare;
    plans.push_back(std::move(fresh));
  }
  Json body = Json::object();
  body["plans"] = std::move(plans);
  body["items"] = std::move(items);
  return HubResponse::json(body);
}

HubResponse HubWorkRoutes::_handoffBrief(const HubRequest& request) {
  const QString paneId = request.queryItem(QStringLiteral("paneId"));
  const TmuxStrand* s = index_ ? index_->byPane(paneId) : nullptr;
  const QString text = s ? s->lastLines.join(u'\n').trimmed() : QString();
  // An unknown pane and one whose kept lines are all blank get the same 404, so a brief always has
  // some text to quote.
  if (!s || text.isEmpty()) return HubResponse::error(404, QStringLiteral("no_brief"));
  Json provenance = Json::object();
  provenance["generator"] = "template";
  provenance["composedAtMs"] = QDateTime::currentMSecsSinceEpoch();
  provenance["sourceActivityAtMs"] = s->lastActivityMs;
  Json source = Json::object();
  source["machine"] = json::toStd(s->machine);
  // The strand was looked up by its pane, which is why paneId is read here without a check.
  source["paneId"] = json::toStd(*s->paneId);
  source["title"] = json::toStd(s->title);
  Json brief = Json::object();
  // The three texts go in with one arg() call, so a "%2" inside a title stays as it is and isn't
  // taken for a placeholder.
  brief["brief"] = json::toStd(QStringLiteral("%1 in %2: %3").arg(s->title, s->cwd, s->summary));
  brief["block"] = json::toStd(QStringLiteral("```\n%1\n```").arg(text));
  brief["provenance"] = std::move(provenance);
  brief["source"] = std::move(source);
  return HubResponse::json(Json{{"brief", std::move(brief)}});
}

HubResponse HubWorkRoutes::_recap(const HubRequest& request) {
  QString id = request.queryItem(QStringLiteral("conversationId"));
  const bool building = request.method == "POST";
  if (building) {
    const std::optional<Json> asked = request.json();
    // A build names the conversation in its body; the id from the query is replaced even when the
    // body has none.
    id = asked ? json::readQString(*asked, "conversationId").value_or(QString()) : QString();
  }
  const TmuxStrand* s = index_ ? index_->byConversation(id) : nullptr;
  // Only a build makes a recap; a fetch answers none until then, as a fresh hub does.
  if (!building || !s || s->lastLines.join(QString()).trimmed().isEmpty()) return HubResponse::json(Json::object());
  Json recap = Json::object();
  recap["goal"] = json::toStd(s->title);
  recap["progress"] = json::toStd(s->summary);
  recap["stoppedAt"] = json::toStd(s->summary);
  // Without a command line after a prompt there is no "lastExchange" key at all, while goal,
  // progress and stoppedAt are still sent.
  if (const auto exchange = strandLastExchange(s->lastLines, index_->prompt())) {
    recap["lastExchange"] = Json{{"user", json::toStd(exchange->first)}, {"agent", json::toStd(exchange->second)}};
  }
  return HubResponse::json(Json{{"recap", std::move(recap)}});
}

// Accepting and dismissing share this handler: both are acknowledged with an empty object and
// change nothing.
HubResponse HubWorkRoutes::_followups(const HubRequest&) { return HubResponse::json(Json::object()); }

HubResponse HubWorkRoutes::_sync(const HubRequest& request) {
  const std::optional<QString> account = workSyncAccount(request);
  // The account is checked before the body, so a bad token with a bad body gets 401 and not 400.
  if (!account) return HubResponse::error(401, QStringLiteral("unauthorized"));
  const std::optional<Json> body = request.json();
  if (!body || !body->is_object()) return HubResponse::error(400, QStringLiteral("bad_body"));
  std::map<QString, Json>& store = items_[*account];
  // Deletions come before the incoming items. An id in both lists is therefore stored anew,
  // whatever the time of the item it replaces.
  if (const Json* deleted = json::readArray(*body, "deletedIds")) {
    for (const Json& id : *deleted) {
      if (id.is_string()) store.erase(QString::fromStdString(id.get<std::string>()));
    }
  }
  if (const Json* incoming = json::readArray(*body, "items")) {
    for (const Json& item : *incoming) {
      const QString id = json::readQString(item, "itemId").value_or(QString());
      if (id.isEmpty()) continue;
      auto it = store.find(id);
      // The newer item wins, and on a tie the incoming one does: a stored time of 200 is kept
      // against 150 but replaced by another 200. Two items without a time both count as 0, so the
      // incoming one is taken.
      if (it == store.end() || workSyncTime(item, "updatedAt") >= workSyncTime(it->second, "updatedAt")) store[id] = item;
    }
  }
  Json items = Json::array();
  // Answers the account's whole store in order of id, not just the changes, so the client also
  // learns what others synced.
  for (const auto& [id, item] : store) items.push_back(item);
  // Called after the store has been updated, so a handler that looks at workItems() sees the
  // result of this sync.
  if (onSync_) onSync_(*account, *body);
  return HubResponse::json(Json{{"items", std::move(items)}});
}

// The routine holds the daemon and the index by reference, so both must outlive it. Failures are
// answered as a routine result with the message in two places, "error" and "result.message".
std::function<std::vector<Json>(const Json& request)> tmuxKillPaneRoutine(TmuxTestDaemon& daemon, TmuxWorkIndex& index,
                                                                         std::function<void()> afterKill) {
  return [&daemon, &index, afterKill = std::move(afterKill)](const Json& request) {
    const Json* input = json::readObject(request, "input");
    const Json none = Json::object();
    const Json& in = input ? *input : none;
    const QString paneId = json::readQString(in, "paneId").value_or(QString());
    const std::optional<QString> expected = json::readQString(in, "expectConversationId");
    const auto failed = [&](const QString& message) {
      return std::vector<Json>{routineResult(request, false,
                                             Json{{"error", json::toStd(message)},
                                                  {"result", Json{{"message", json::toStd(message)}}}})};
    };
    // Only a pane id such as "%3" is accepted. tmux's -t also takes session and window names, and
    // an empty or other target could close a pane nobody named.
    if (!paneId.startsWith(u'%')) return failed(QStringLiteral("no pane named"));
    // The pane may have changed hands since the last refresh, and the check below has to compare
    // against what it holds now.
    index.refresh();
    if (expected) {
      const TmuxStrand* holder = index.byPane(paneId);
      // A pane that is gone fails here as well, but only when the request names an expected
      // conversation; without one, the decision is left to tmux.
      if (!holder || holder->conversationId != *expected) return failed(QStringLiteral("pane holds other work"));
    }
    const TmuxCall call = daemon.tmux().run({QStringLiteral("kill-pane"), QStringLiteral("-t"), paneId});
    if (!call.ok) return failed(call.err.trimmed().isEmpty() ? QStringLiteral("kill-pane failed") : call.err.trimmed());
    // Refreshed before the callback, so that whatever it triggers already sees the index without
    // the live pane.
    index.refresh();
    if (afterKill) afterKill();
    return std::vector<Json>{
        routineResult(request, true, Json{{"result", Json{{"message", json::toStd(QStringLiteral("Closed ") + paneId)}}}})};
  };
}

namespace {

// The common frame of the session routines: `argv` turns the input into tmux arguments, or returns
// nullopt and writes the reason into `refusal`, in which case tmux isn't run. `after` is called
// only when the command succeeded.
std::function<std::vector<Json>(const Json& request)> tmuxSessionRoutine(
    TmuxTestDaemon& daemon, std::function<void()> after,
    std::function<std::optional<QStringList>(const Json& in, QString* refusal)> argv) {
  return [&daemon, after = std::move(after), argv = std::move(argv)](const Json& request) {
    const Json* input = json::readObject(request, "input");
    const Json none = Json::object();
    QString refusal;
    const std::optional<QStringList> args = argv(input ? *input : none, &refusal);
    const auto failed = [&](const QString& message) {
      return std::vector<Json>{routineResult(
          request, false, Json{{"error", json::toStd(message)}, {"result", Json{{"message", json::toStd(message)}}}})};
    };
    if (!args) return failed(refusal);
    const TmuxCall call = daemon.tmux().run(*args);
    // Prefers tmux's own message; when that is blank, the subcommand's name is used, as in
    // "kill-session failed".
    if (!call.ok) return failed(call.err.trimmed().isEmpty() ? args->first() + QStringLiteral(" failed") : call.err.trimmed());
    if (after) after();
    return std::vector<Json>{routineResult(request, true, Json{{"result", Json{{"message", "ok"}}}})};
  };
}

// In a tmux target ':' and '.' separate session, window and pane, so a name holding them could
// point at something else. The length counts UTF-16 units: 64 pass, 65 don't.
bool plainSessionName(const QString& name) {
  if (name.isEmpty() || name.size() > 64) return false;
  for (const QChar ch : name) {
    if (ch == u':' || ch == u'.' || ch.category() == QChar::Other_Control) return false;
  }
  return true;
}

}  // namespace

std::function<std::vector<Json>(const Json& request)> tmuxKillSessionRoutine(TmuxTestDaemon& daemon,
                                                                            std::function<void()> after) {
  return tmuxSessionRoutine(daemon, std::move(after), [](const Json& in, QString* refusal) -> std::optional<QStringList> {
    const QString name = json::readQString(in, "sessionName").value_or(QString());
    if (!plainSessionName(name)) {
      *refusal = QStringLiteral("no session named");
      return std::nullopt;
    }
    // The '=' asks tmux for an exact match. Without it "ma" could also find the session "main" by
    // its beginning.
    return QStringList{QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + name};
  });
}

std::function<std::vector<Json>(const Json& request)> tmuxRenameSessionRoutine(TmuxTestDaemon& daemon,
                                                                              std::function<void()> after) {
  return tmuxSessionRoutine(daemon, std::move(after), [](const Json& in, QString* refusal) -> std::optional<QStringList> {
    const QString from = json::readQString(in, "oldName").value_or(QString());
    const QString to = json::readQString(in, "newName").value_or(QString());
    if (!plainSessionName(from) || !plainSessionName(to)) {
      *refusal = QStringLiteral("not a session name");
      return std::nullopt;
    }
    // Only the old name is a target and takes the '='; on the new one it would become part of the
    // name.
    return QStringList{QStringLiteral("rename-session"), QStringLiteral("-t"), u'=' + from, to};
  });
}

std::function<std::vector<Json>(const Json& request)> tmuxLaunchAgentRoutine(TmuxTestDaemon& daemon,
                                                                            TmuxWorkIndex& index,
                                                                            QStringList agentProgram,
                                                                            std::function<void()> afterLaunch) {
  return [&daemon, &index, agentProgram = std::move(agentProgram), afterLaunch = std::move(afterLaunch),
          forks = std::make_shared<int>(0)](const Json& request) {
    const Json* input = json::readObject(request, "input");
    const Json none = Json::object();
    const Json& in = input ? *input : none;
    const auto failed = [&](const QString& message) {
      return std::vector<Json>{routineResult(request, false, Json{{"error", json::toStd(message)}})};
    };
    const QString cwd = json::readQString(in, "cwd").value_or(QString());
    const QString runner = json::readQString(in, "runner").value_or(QString());
    const QString mode = json::readQString(in, "mode").value_or(QString());
    const QString sessionId = json::readQString(in, "sessionId").value_or(QString());
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    if (agentProgram.isEmpty()) return failed(QStringLiteral("no agent program"));
    // The runner becomes an argument of the agent program, so a leading '-' is refused although
    // the pattern allows it elsewhere; it would read as an option.
    if (!plainName.match(runner).hasMatch() || runner.startsWith(u'-')) return failed(QStringLiteral("bad runner"));
    if (mode != u"resume" && mode != u"fork") return failed(QStringLiteral("bad mode"));
    if (sessionId.isEmpty()) return failed(QStringLiteral("no session id"));
    // Checked here because the folder is passed to tmux with -c; a relative path or a missing
    // folder fails before any window is made.
    if (!QDir::isAbsolutePath(cwd) || !QFileInfo(cwd).isDir()) return failed(QStringLiteral("no such folder"));
    // -d leaves the current window selected, and -P with -F prints where the new pane is, as three
    // fields split by tabs. The ':' after the session name leaves the window index to tmux, and
    // "--" ends tmux's own options, so what follows is the command.
    QStringList args{QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-P"), QStringLiteral("-F"),
                     QStringLiteral("#{session_name}\t#{window_index}\t#{pane_id}"), QStringLiteral("-t"),
                     daemon.sessionName() + u':', QStringLiteral("-c"), cwd, QStringLiteral("--")};
    args += agentProgram;
    args << runner << (mode == u"fork" ? QStringLiteral("--fork") : QStringLiteral("--resume")) << sessionId;
    const TmuxCall call = daemon.tmux().run(args);
    const QStringList fields = call.out.trimmed().split(u'\t');
    // Success needs all three fields too, since the answer and the index both rely on the printed
    // pane id.
    if (!call.ok || fields.size() != 3) {
      return failed(call.err.trimmed().isEmpty() ? QStringLiteral("new-window failed") : call.err.trimmed());
    }
    const QString agentSession =
        mode == u"fork" ? sessionId + QStringLiteral("-fork-") + QString::number(++*forks) : sessionId;
    // Recorded before the refresh, so that the refresh already knows which agent the new pane
    // belongs to.
    index.recordAgent(fields[2], runner, agentSession);
    index.refresh();
    if (afterLaunch) afterLaunch();
    Json pane = Json::object();
    pane["sessionName"] = json::toStd(fields[0]);
    pane["windowIndex"] = fields[1].toLongLong();
    pane["paneId"] = json::toStd(fields[2]);
    return std::vector<Json>{routineResult(request, true, Json{{"result", Json{{"pane", std::move(pane)}}}})};
  };
}

// The caller must keep the returned routes: the index belongs to them, and the handlers set here
// go on using it through a plain pointer or reference. The daemon and the fleet are held by
// reference and must last as long.
std::unique_ptr<HubWorkRoutes> installTmuxWorkService(
    TestHub& hub, TmuxTestDaemon& daemon, TmuxHubFleet& fleet, std::function<void(const QString&)> log,
    std::map<QString, std::function<std::vector<Json>(const Json& request)>> more, TmuxWorkServiceOptions options) {
  auto routes = std::make_unique<HubWorkRoutes>(hub, daemon);
  TmuxWorkIndex* index = routes->index();
  daemon.onMessage(QStringLiteral("ResumeList"), [index](const Json& request) -> std::optional<Json> {
    index->refresh();
    Json candidates = Json::array();
    for (const TmuxStrand& s : index->strands()) candidates.push_back(s.toCandidateJson());
    return Json{{"type", "ResumeListResult"},
                {"request_id", request.value("request_id", Json(0))},
                {"candidates", std::move(candidates)}};
  });
  // Replaces an entry of the same name in `more`, as the pane kill does further down. The two
  // session routines give way to the caller's own.
  more[QStringLiteral("launch_agent_pane")] =
      tmuxLaunchAgentRoutine(daemon, *index, options.agentProgram, [&fleet] { fleet.pushSnapshot(); });
  if (options.paneStates) routes->setPaneStates(std::make_unique<TmuxPaneStates>(hub, daemon, *index));
  // The routes have one sync handler, so a later onSync() call by the caller takes the place of
  // this logging.
  routes->onSync([log](const QString& account, const Json& body) {
    const Json* items = json::readArray(body, "items");
    const Json* deleted = json::readArray(body, "deletedIds");
    if (log) {
      log(QStringLiteral("work-items-sync account=%1 items=%2 deleted=%3")
              .arg(account)
              .arg(items ? items->size() : 0)
              .arg(deleted ? deleted->size() : 0));
    }
  });
  more[QStringLiteral("kill_tmux_pane")] = tmuxKillPaneRoutine(daemon, *routes->index(), [&fleet] { fleet.pushSnapshot(); });
  if (!more.contains(QStringLiteral("kill_tmux_session")))
    more[QStringLiteral("kill_tmux_session")] = tmuxKillSessionRoutine(daemon, [&fleet] { fleet.pushSnapshot(); });
  if (!more.contains(QStringLiteral("rename_tmux_session")))
    more[QStringLiteral("rename_tmux_session")] = tmuxRenameSessionRoutine(daemon, [&fleet] { fleet.pushSnapshot(); });
  // Built last, since the map is moved away here and a routine added to it afterwards would not be
  // found.
  auto routines = routineRepliesById(std::move(more));
  hub.onMessage(QStringLiteral("run_routine"), [routines](const HubWsMessage& m) {
    // A message that isn't JSON gets no frames in reply.
    return m.json ? routines(*m.json) : std::vector<Json>{};
  });
  return routes;
}

}  // namespace wendrake::peers
