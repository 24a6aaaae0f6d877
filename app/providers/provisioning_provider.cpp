#include "app/providers/provisioning_provider.h"

#include <QSysInfo>
#include <QUuid>

#include <stdexcept>

#include "app/models/connection.h"
#include "app/models/iso_date_time.h"
#include "app/providers/connections_provider.h"
#include "app/providers/preferences_provider.h"
#include "app/services/connections/connection_field_checks.h"
#include "runtime/async/microtask.h"
#include "runtime/core/log.h"
#include "runtime/providers/provider_container.h"
#include "runtime/storage/preference_store.h"

namespace wendrake {
namespace {

constexpr auto kIdentityTag = u"ClientIdentity";

QString readOrCreate(PreferenceStore& prefs, const char* key, const std::function<QString()>& make) {
  const QString name = QString::fromLatin1(key);
  if (auto stored = prefs.getString(name); stored && !stored->isEmpty()) return *stored;
  const QString value = make();
  // A failed write still gives this run an identity; the next start tries again.
  if (auto written = prefs.setString(name, value); !written) {
    consoleLog(kIdentityTag, QStringLiteral("could not store %1: %2").arg(name, written.error().message), LogLevel::warn);
  }
  return value;
}

}  // namespace

ClientIdentityNotifier::ClientIdentityNotifier(PreferenceStore& prefs, HostName hostName)
    : Notifier(std::nullopt), prefs_(prefs), hostName_(std::move(hostName)) {
  scheduleMicrotask([this, alive = alive_.token()] {
    if (alive) load();
  });
}

QString ClientIdentityNotifier::defaultName(const HostName& hostName) {
  const QString name = hostName ? hostName() : QSysInfo::machineHostName();
  return name.isEmpty() ? QStringLiteral("wendrake-client") : name;
}

void ClientIdentityNotifier::load() {
  ClientIdentity identity;
  identity.clientId =
      readOrCreate(prefs_, kClientIdKey, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
  identity.clientName = readOrCreate(prefs_, kClientNameKey, [this] { return defaultName(hostName_); });
  setState(std::move(identity));
}

NotifierProvider<ClientIdentityNotifier> clientIdentityProvider(
    "clientIdentity",
    [](Ref& ref) { return std::make_unique<ClientIdentityNotifier>(*ref.read(preferenceStoreProvider)); },
    Lifetime::keepAlive);

}  // namespace wendrake

// --- provisioning proposals ---------------------------------------------------

namespace wendrake {
namespace {

[[noreturn]] void provisionFail(const QString& message) {
  throw std::runtime_error((QStringLiteral("Exception: ") + message).toStdString());
}

[[noreturn]] void provisionTypeError(const char* key, const char* expected) {
  throw std::runtime_error(std::string("type error: \"") + key + "\" is not " + expected);
}

const Json* provisionMember(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<QString> provisionText(const Json& object, const char* key) {
  const Json* v = provisionMember(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) provisionTypeError(key, "a text");
  return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> provisionPort(const Json& object, const char* key) {
  const Json* v = provisionMember(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) provisionTypeError(key, "a number");
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!(d > -9e18 && d < 9e18)) provisionTypeError(key, "a finite number");
    return static_cast<qint64>(d);
  }
  return v->get<qint64>();
}

// One "save_connection" as read and checked before anything is applied.
struct ProvisionSave {
  QString name;
  // Present keys only: none = the action leaves the field alone.
  std::optional<std::optional<QString>> hubNodeName, daemonId, directDaemonWsUrl, deepLinkId;
  std::optional<std::optional<qint64>> daemonPort;
};

std::optional<std::optional<QString>> provisionField(const Json& action, const char* key) {
  if (!action.contains(key)) return std::nullopt;
  std::optional<QString> text = provisionText(action, key);
  if (text) *text = text->trimmed();
  if (text && text->isEmpty()) text.reset();
  return text;
}

struct ProvisionStep {
  QString type;
  QString importName;
  std::optional<ProvisionSave> save;
};

ProvisionStep provisionCheck(const Json& action) {
  ProvisionStep step;
  const std::optional<QString> type = provisionText(action, "type");
  step.type = type.value_or(QString());
  if (type == QStringLiteral("import_key")) {
    step.importName = provisionText(action, "name").value_or(QString()).trimmed();
    return step;
  }
  if (type == QStringLiteral("save_connection")) {
    ProvisionSave save;
    save.name = provisionText(action, "name").value_or(QString()).trimmed();
    if (save.name.isEmpty()) provisionFail(QStringLiteral("save_connection requires name"));
    save.hubNodeName = provisionField(action, "hubNodeName");
    save.daemonId = provisionField(action, "daemonId");
    save.directDaemonWsUrl = provisionField(action, "directDaemonWsUrl");
    save.deepLinkId = provisionField(action, "deepLinkId");
    if (action.contains("daemonPort")) save.daemonPort = provisionPort(action, "daemonPort");
    // The same checks as the connection form: the hub cannot save what a user could not.
    auto checked = [](const char* key, const std::optional<std::optional<QString>>& field,
                      std::optional<QString> (*check)(const QString&)) {
      if (!field || !*field) return;
      if (const std::optional<QString> problem = check(**field)) {
        provisionFail(QString::fromLatin1(key) + QStringLiteral(": ") + *problem);
      }
    };
    checked("directDaemonWsUrl", save.directDaemonWsUrl, checkDirectDaemonWsUrl);
    checked("hubNodeName", save.hubNodeName, checkNoBlanks);
    checked("daemonId", save.daemonId, checkNoBlanks);
    checked("deepLinkId", save.deepLinkId, checkNoBlanks);
    if (save.daemonPort && *save.daemonPort && !isValidDaemonPort(**save.daemonPort)) {
      provisionFail(QStringLiteral("daemonPort: Invalid port"));
    }
    step.save = std::move(save);
    return step;
  }
  provisionFail(QStringLiteral("Unknown action type: ") + type.value_or(QStringLiteral("null")));
}

template <class T>
void provisionAssign(std::optional<T>& field, const std::optional<std::optional<T>>& given) {
  if (given) field = *given;
}

}  // namespace

ProvisionProposal ProvisionProposal::fromJson(const Json& message) {
  if (!message.is_object()) throw std::runtime_error("type error: proposal is not an object");
  const Json* actions = provisionMember(message, "actions");
  if (const Json* proposal = provisionMember(message, "proposal")) {
    if (!proposal->is_object()) provisionTypeError("proposal", "an object");
    if (const Json* nested = provisionMember(*proposal, "actions")) actions = nested;
  }
  if (actions && !actions->is_array()) provisionTypeError("actions", "a list");
  const Json* id = provisionMember(message, "id");
  if (!id || !id->is_string()) provisionTypeError("id", "a text");
  ProvisionProposal out;
  out.id = QString::fromStdString(id->get<std::string>());
  out.requestedBy = provisionText(message, "requestedBy");
  if (actions) {
    for (const Json& element : *actions) {
      if (element.is_object()) out.actions.push_back(element);
    }
  }
  return out;
}

void ProvisioningNotifier::enqueue(ProvisionProposal proposal) {
  for (const ProvisionProposal& queued : state()) {
    if (queued.id == proposal.id) return;
  }
  auto next = state();
  next.push_back(std::move(proposal));
  setState(std::move(next));
}

void ProvisioningNotifier::remove(const QString& id) {
  auto next = state();
  std::erase_if(next, [&id](const ProvisionProposal& p) { return p.id == id; });
  setState(std::move(next));
}

NotifierProvider<ProvisioningNotifier> provisioningProvider(
    "provisioningProvider", [](Ref&) { return std::make_unique<ProvisioningNotifier>(); }, Lifetime::keepAlive);

QCoro::Task<QStringList> ProvisionApplier::apply(ProvisionProposal proposal) {
  // Checked whole first: a bad action anywhere leaves every connection as it was.
  std::vector<ProvisionStep> steps;
  for (const Json& action : proposal.actions) steps.push_back(provisionCheck(action));

  QStringList lines;
  ProviderContainer& container = container_;
  for (ProvisionStep& step : steps) {
    if (!step.save) {
      lines << QStringLiteral("Skipped SSH key \"") + step.importName +
                   QStringLiteral("\" \u2014 direct SSH is no longer supported");
      continue;
    }
    const ProvisionSave& save = *step.save;
    ConnectionsNotifier& connections = container.read(connectionsProvider);
    std::optional<Connection> found;
    for (const Connection& c : connections.state().connections) {
      if (c.name == save.name) {
        found = c;
        break;
      }
    }
    Connection next = found.value_or(Connection{.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                .name = save.name,
                                                .createdAt = localNow()});
    next.name = save.name;
    provisionAssign(next.hubNodeName, save.hubNodeName);
    provisionAssign(next.daemonId, save.daemonId);
    provisionAssign(next.directDaemonWsUrl, save.directDaemonWsUrl);
    provisionAssign(next.deepLinkId, save.deepLinkId);
    provisionAssign(next.daemonPort, save.daemonPort);
    // The task is made before the await: GCC 12 mishandles temporaries in its operand.
    QCoro::Task<ConnectionsResult> saving = found ? connections.update(next) : connections.add(next);
    ConnectionsResult saved = co_await std::move(saving);
    if (!saved) provisionFail(QStringLiteral("could not save connection \"") + save.name + u'"');
    lines << (found ? QStringLiteral("Updated connection \"") : QStringLiteral("Created connection \"")) + save.name +
                 u'"';
  }
  co_return lines;
}

Provider<std::shared_ptr<ProvisionApplier>> provisionApplierProvider(
    "provisionApplierProvider", [](Ref& ref) { return std::make_shared<ProvisionApplier>(ref.container()); });

}  // namespace wendrake
