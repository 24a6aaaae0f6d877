/*
 * Turns the fleet state into stored JSON text and back, and decides when each happens. attach
 * keeps the holder and queues load, which reads the preference, decodes it, merges it into the
 * holder's current machines and hands the result back. Saving goes the other way: scheduleSave
 * waits, then saveNow encodes the holder's state and writes it. Neither load nor saveNow touches
 * the store before attach has run. When the v2 key is absent, load turns to migrateFromV1, which
 * restores machines from the old list and saves them before the old keys are removed.
 */
#include "app/services/mesh/mesh_state_persistence.h"

#include "app/models/pane_state_projection_text.h"
#include "app/services/hub/hub_limits.h"
#include "app/services/tmux/tmux_parser.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/json/json_append.h"
#include "runtime/json/json_text_writer.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {

namespace {

// Room for a typical stored fleet at once; a larger one grows a few times.
constexpr std::size_t kMeshStateTextReserve = 64 * 1024;

void meshStateLog(const QString& message) { consoleLog(u"MeshState", message); }

QString storedKeyText(const std::string& key) { return QString::fromStdString(key); }

// A text whose UTF-8 form no other text shares: without surrogates the encoding is
// one to one, while a lone surrogate is written as a replacement that another text
// may also give.
bool meshKeyStaysDistinct(const QString& key) {
  for (const QChar c : key) {
    // Stricter than needed: a valid surrogate pair, such as an emoji, is turned down too. That
    // costs only the slower path, never a wrong text.
    if (c.isSurrogate()) return false;
  }
  return true;
}

// Pane ids are unique in the map, and so are their UTF-8 texts unless a lone
// surrogate makes two ids one text: only then does the stored object need the
// builder's check for a repeated key.
bool meshKeysStayDistinct(const InsertionMap<QString, PaneStateProjection>& briefings) {
  for (const auto& [paneId, projection] : briefings) {
    if (!meshKeyStaysDistinct(paneId)) return false;
  }
  return true;
}

// Every key of the stored text (machine ids, session names, pane ids) distinct in
// UTF-8, so the text can be written straight without merging repeated keys.
bool meshStateKeysStayDistinct(const MeshState& state) {
  for (const auto& [id, machine] : state.machines) {
    if (!meshKeyStaysDistinct(id) || !meshKeysStayDistinct(machine.hubData.briefings)) return false;
    for (const auto& [name, entry] : machine.sessionMeta) {
      if (!meshKeyStaysDistinct(name)) return false;
    }
  }
  return true;
}

Json storedSessionMeta(const MachineState& machine) {
  // Builders, not operator[]: the ordered object searches every member per insert.
  Json meta;
  json::ObjectBuilder metaMembers(meta, static_cast<std::size_t>(machine.sessionMeta.size()));
  for (const auto& [name, entry] : machine.sessionMeta) {
    // Internal sessions are left out here and again on load, so an entry already in a stored text
    // does not come back either.
    if (TmuxParser::isInternalWendrakeSession(name)) continue;
    metaMembers.slot(json::toStd(name)) = entry.toJson();
  }
  return meta;
}

Json storedMachine(const MachineState& machine) {
  // Builders, not operator[]: the ordered object searches every member per insert,
  // which is quadratic over thousands of briefings.
  Json meta = storedSessionMeta(machine);
  Json briefings;
  const auto briefingCount = static_cast<std::size_t>(machine.hubData.briefings.size());
  if (meshKeysStayDistinct(machine.hubData.briefings)) {
    // appendNew adds a member without looking for an equal key, so this branch depends on the
    // check above; a repeated key would end up in the object twice.
    json::startObject(briefings, briefingCount);
    for (const auto& [paneId, projection] : machine.hubData.briefings) {
      json::appendNew(briefings, json::utf8Text(paneId)) = projection.toStoredJson();
    }
  } else {
    json::ObjectBuilder briefingMembers(briefings, briefingCount);
    for (const auto& [paneId, projection] : machine.hubData.briefings) {
      briefingMembers.slot(json::utf8Text(paneId)) = projection.toStoredJson();
    }
  }
  // encodeMeshStateV2Text writes the same three members in the same order. A member added, renamed
  // or moved here must change there too, or the two encoders give different texts for one state.
  Json out = Json::object();
  out["sessionMeta"] = std::move(meta);
  // A machine without a cursor stores null, which loadedMachine reads the same way as a missing
  // member.
  out["cursor"] = machine.cursor ? machine.cursor->toJson() : Json();
  out["briefings"] = std::move(briefings);
  return out;
}

// One stored machine, member by member; what cannot be read is logged and left out.
MachineState loadedMachine(const QString& connectionId, const Json& stored, bool& resave) {
  // resave is shared by all machines of one load: it is set to true here and never reset, so one
  // briefing that needs rewriting is enough.
  MachineState machine{.connectionId = connectionId};
  if (const Json* meta = json::member(stored, "sessionMeta"); meta && !meta->is_null()) {
    if (!meta->is_object()) {
      meshStateLog(QStringLiteral("Load skipped sessionMeta of %1: not an object").arg(connectionId));
    } else {
      for (auto it = meta->begin(); it != meta->end(); ++it) {
        const QString name = storedKeyText(it.key());
        if (TmuxParser::isInternalWendrakeSession(name)) continue;
        auto entry = SessionMeta::fromJson(it.value());
        if (!entry) {
          meshStateLog(QStringLiteral("Load skipped session %1 of %2: %3")
                           .arg(name, connectionId, entry.error().describe()));
          // Only this session is lost; the remaining metadata, the cursor and the briefings are
          // still read.
          continue;
        }
        machine.sessionMeta.insert(name, std::move(entry).value());
      }
    }
  }
  if (const Json* cursor = json::member(stored, "cursor"); cursor && !cursor->is_null()) {
    if (!cursor->is_object()) {
      meshStateLog(QStringLiteral("Load skipped cursor of %1: not an object").arg(connectionId));
    } else if (auto read = TmuxCursor::fromJson(*cursor)) {
      machine.cursor = std::move(read).value();
    } else {
      meshStateLog(QStringLiteral("Load skipped cursor of %1: %2").arg(connectionId, read.error().describe()));
    }
  }
  if (const Json* briefings = json::member(stored, "briefings"); briefings && briefings->is_object()) {
    // No more than a hub's push may hold for one machine.
    qsizetype leftOut = 0;
    for (auto it = briefings->begin(); it != briefings->end(); ++it) {
      // Counts the briefings kept so far, not the entries visited, so an unreadable one takes no
      // room. If the limit were 3 and five good briefings were stored, the first three would stay
      // and leftOut would end at 2.
      if (machine.hubData.briefings.size() >= kHubListMaxPerMachine) {
        ++leftOut;
        continue;
      }
      if (!it.value().is_object()) continue;
      // The member's key, not an id inside the projection, becomes the map key.
      const QString paneId = storedKeyText(it.key());
      auto projection = PaneStateProjection::fromJson(it.value());
      if (!projection) {
        meshStateLog(QStringLiteral("Load skipped briefing %1 of %2: %3")
                         .arg(paneId, connectionId, projection.error().describe()));
        continue;
      }
      PaneStateProjection read = std::move(projection).value();
      // The history stays in the loaded projection; only the flag asks for the text to be written
      // again.
      if (!read.history.isEmpty()) resave = true;
      // The command is cut in memory at once, and the flag makes the next save store the shorter
      // one, so later loads need no cut.
      if (read.command && read.command->size() > kProjectionCommandMaxLength) {
        resave = true;
        read.command = truncateProjectionCommand(read.command);
      }
      machine.hubData.briefings.insert(paneId, std::move(read));
    }
    if (leftOut > 0) {
      resave = true;
      meshStateLog(QStringLiteral("Load kept %1 briefings of %2, left out %3").arg(kHubListMaxPerMachine).arg(connectionId).arg(leftOut));
    }
  }
  return machine;
}

}  // namespace

Json encodeMeshStateV2(const MeshState& state) {
  Json machines;
  json::ObjectBuilder machineMembers(machines, static_cast<std::size_t>(state.machines.size()));
  for (const auto& [id, machine] : state.machines) machineMembers.slot(json::toStd(id)) = storedMachine(machine);
  Json out = Json::object();
  out["machines"] = std::move(machines);
  return out;
}

std::string encodeMeshStateV2Text(const MeshState& state) {
  // The writer below cannot merge repeated keys. A single surrogate in any machine id, session
  // name or pane id therefore sends the whole state through the value encoder.
  if (!meshStateKeysStayDistinct(state)) return json::dump(encodeMeshStateV2(state));
  // Briefings are most of the text: written straight, without a value per briefing.
  std::string text;
  text.reserve(kMeshStateTextReserve);
  json::TextWriter out(text);
  out.beginObject();
  out.key("machines");
  out.beginObject();
  for (const auto& [id, machine] : state.machines) {
    out.key(id);
    out.beginObject();
    out.key("sessionMeta");
    // Session metadata still goes through a value, which keeps the filter for internal sessions in
    // one place for both encoders.
    out.value(storedSessionMeta(machine));
    out.key("cursor");
    if (machine.cursor) {
      out.value(machine.cursor->toJson());
    } else {
      out.null();
    }
    out.key("briefings");
    out.beginObject();
    for (const auto& [paneId, projection] : machine.hubData.briefings) {
      out.key(paneId);
      writeStoredProjectionJson(projection, out);
    }
    out.endObject();
    out.endObject();
  }
  out.endObject();
  out.endObject();
  return text;
}

Result<LoadedMeshState, QString> decodeMeshStateV2(const QString& text) {
  std::string parseError;
  const std::optional<Json> parsed = json::parse(text.toUtf8(), &parseError);
  if (!parsed) return fail(QString::fromStdString(parseError));
  if (!parsed->is_object()) return fail(QStringLiteral("expected a JSON object"));
  LoadedMeshState out;
  const Json* machines = json::member(*parsed, "machines");
  // An object without machines is a valid empty state, not an error, so the load goes on with
  // nothing to add.
  if (!machines || machines->is_null()) return out;
  if (!machines->is_object()) return fail(QStringLiteral("machines: expected object"));
  for (auto it = machines->begin(); it != machines->end(); ++it) {
    const QString connectionId = storedKeyText(it.key());
    if (!it.value().is_object()) {
      meshStateLog(QStringLiteral("Load skipped machine %1: not an object").arg(connectionId));
      continue;
    }
    out.machines.insert(connectionId, loadedMachine(connectionId, it.value(), out.resave));
  }
  return out;
}

InsertionMap<QString, MachineState> mergeLoadedMachines(const InsertionMap<QString, MachineState>& current,
                                                        const InsertionMap<QString, MachineState>& loaded) {
  // Starting from the current machines keeps those the stored text does not know; the loop then
  // touches only ids found in the loaded map.
  InsertionMap<QString, MachineState> merged = current;
  for (const auto& [id, stored] : loaded) {
    const MachineState* live = current.find(id);
    if (!live) {
      merged.insert(id, stored);
      continue;
    }
    MachineState next = *live;
    if (!next.cursor) next.cursor = stored.cursor;
    // All or nothing: a single current entry keeps the whole stored metadata out, with no merging
    // by session name.
    if (next.sessionMeta.empty()) next.sessionMeta = stored.sessionMeta;
    // The stored briefings are the base and the live ones are laid over them, so panes known to
    // only one side stay.
    InsertionMap<QString, PaneStateProjection> briefings = stored.hubData.briefings;
    for (const auto& [paneId, projection] : live->hubData.briefings) {
      const PaneStateProjection* old = stored.hubData.briefings.find(paneId);
      // With a stored updatedAt of 100, a live projection at 100 or 120 replaces it, while one at
      // 90 leaves the stored one in place.
      if (!old || projection.updatedAt >= old->updatedAt) briefings.insert(paneId, projection);
    }
    next.hubData.briefings = std::move(briefings);
    // Attention items are not part of the stored state, and a machine present on both sides comes
    // out without its live ones. A machine that was not stored keeps its own.
    next.hubData.attentionItems.clear();
    merged.insert(id, std::move(next));
  }
  return merged;
}

MeshStatePersistence::MeshStatePersistence(PreferenceStore* prefs) : prefs_(prefs) {}

// A pending save is dropped, not written; an owner that wants the last changes stored has to call
// saveNow first.
MeshStatePersistence::~MeshStatePersistence() { cancelPending(); }

void MeshStatePersistence::attach(Holder holder) {
  notifier_ = std::move(holder);
  // The load waits until the caller's current work is done. This object may be gone by then, so
  // the token is tested before anything is reached through this.
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) load();
  });
}

void MeshStatePersistence::scheduleSave() {
  // The callback uses this without a token: the timer is a member, and the destructor stops it.
  saveTimer_.start(kMeshStateSaveDebounce, [this] { (void)saveNow(); });
}

void MeshStatePersistence::cancelPending() { saveTimer_.stop(); }

bool MeshStatePersistence::saveNow() {
  // This write covers whatever the pending save would have stored, so the timer is stopped to
  // avoid a second one. After a failure nothing is rescheduled; the next scheduleSave or saveNow
  // tries again.
  saveTimer_.stop();
  if (!notifier_) return false;
  if (!prefs_) {
    meshStateLog(QStringLiteral("Save error: preference store unavailable"));
    return false;
  }
  // The state is read at the moment of writing, so changes made during the debounce are included.
  const std::string text = encodeMeshStateV2Text(notifier_->state());
  auto written = prefs_->setString(QString::fromLatin1(kMeshStateKey), QString::fromStdString(text));
  if (!written) {
    meshStateLog(QStringLiteral("Save error: ") + written.error().message);
    return false;
  }
  return true;
}

void MeshStatePersistence::load() {
  if (!notifier_) return;
  if (!prefs_) {
    meshStateLog(QStringLiteral("Load error: preference store unavailable"));
    return;
  }
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kMeshStateKey));
  if (!text) {
    // No text can mean an absent key or a value of another type. Only an absent key starts the
    // migration; a value of another type is logged and left as it is.
    if (!prefs_->contains(QString::fromLatin1(kMeshStateKey))) {
      migrateFromV1();
    } else {
      meshStateLog(QStringLiteral("Load error: mesh_state_v2 is not a text"));
    }
    return;
  }
  auto decoded = decodeMeshStateV2(*text);
  // The current machines stay untouched when the text cannot be decoded.
  if (!decoded) {
    meshStateLog(QStringLiteral("Load error: ") + decoded.error());
    return;
  }
  // Changes may have arrived between attach and this microtask, so the state is fetched now and
  // merged instead of being replaced by the stored one.
  notifier_->restoreMachines(mergeLoadedMachines(notifier_->state().machines, decoded.value().machines));
  if (decoded.value().resave) scheduleSave();
}

// Uses the store and the holder without checking them: load, its caller, has already returned if
// either is missing.
void MeshStatePersistence::migrateFromV1() {
  const std::optional<QString> text = prefs_->getString(QString::fromLatin1(kMeshStateV1SessionsKey));
  if (!text) return;
  InsertionMap<QString, MachineState> machines;
  try {
    std::string parseError;
    const std::optional<Json> parsed = json::parse(text->toUtf8(), &parseError);
    if (!parsed) throw std::runtime_error(parseError);
    if (!parsed->is_array()) throw std::runtime_error("expected a JSON list");
    for (const Json& entry : *parsed) {
      const Json* connection = json::member(entry, "connectionId");
      if (!connection || !connection->is_string()) throw std::runtime_error("connectionId: expected text");
      auto meta = SessionMeta::fromJson(entry);
      if (!meta) throw std::runtime_error(meta.error().describe().toStdString());
      if (TmuxParser::isInternalWendrakeSession(meta.value().sessionName)) continue;
      const QString connectionId = QString::fromStdString(connection->get<std::string>());
      // The old list has one entry per session, so the machine gathered so far is taken up again
      // and put back. Entries for main and logs on one connection and main on another give two
      // machines, the first with two sessions.
      MachineState machine =
          machines.contains(connectionId) ? *machines.find(connectionId) : MachineState{.connectionId = connectionId};
      machine.sessionMeta.insert(meta.value().sessionName, meta.value());
      machines.insert(connectionId, std::move(machine));
    }
  } catch (const std::exception& e) {
    meshStateLog(QStringLiteral("Migration error (active_sessions): ") + QString::fromUtf8(e.what()));
  }
  // With nothing gathered, no v2 text is written and the old keys stay.
  if (machines.empty()) return;
  // Counted before the move below, after which the map's size can no longer be relied on.
  const auto count = machines.size();
  notifier_->restoreMachines(std::move(machines));
  // The old keys go only once the new form is stored.
  if (!saveNow()) return;
  (void)prefs_->remove(QString::fromLatin1(kMeshStateV1SessionsKey));
  (void)prefs_->remove(QString::fromLatin1(kMeshStateV1PanesKey));
  meshStateLog(QStringLiteral("Migrated %1 machines from v1").arg(count));
}

}  // namespace wendrake
