#include "app/services/hub/pane_key_resolver.h"

#include <QSet>

#include "app/models/hub_tree.h"

namespace wendrake {

namespace {

QString folded(const QString& text) { return text.trimmed().toLower(); }

void addFolded(QSet<QString>& set, const std::optional<QString>& text) {
  if (!text) return;
  const QString f = folded(*text);
  if (!f.isEmpty()) set.insert(f);
}

QSet<QString> machineMatchIdentities(const Connection& c) {
  QSet<QString> ids;
  addFolded(ids, c.name);
  addFolded(ids, c.directDaemonHost());
  addFolded(ids, c.deepLinkId);
  addFolded(ids, c.hubNodeName);
  addFolded(ids, c.daemonId);
  return ids;
}

QSet<QString> aliasIdentities(const Connection& c) {
  QSet<QString> ids;
  addFolded(ids, c.id);
  addFolded(ids, c.name);
  addFolded(ids, c.deepLinkId);
  addFolded(ids, c.hubNodeName);
  addFolded(ids, c.daemonId);
  return ids;
}

bool setAndNotEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

PaneKeyResolver::PaneKeyResolver(QList<Connection> connections) : connections_(std::move(connections)) {
  for (qsizetype i = 0; i < connections_.size(); ++i) {
    const Connection& c = connections_[i];
    byName_.insert(c.name, i);
    if (auto host = c.directDaemonHost()) byDirectHost_.insert(*host, i);
    if (c.deepLinkId) byDeepLinkId_.insert(*c.deepLinkId, i);
    if (setAndNotEmpty(c.hubNodeName)) byHubNodeName_.insert(*c.hubNodeName, i);
  }
}

std::optional<Connection> PaneKeyResolver::resolveConnection(const std::optional<QString>& node,
                                                             const std::optional<QString>& nodeIp) const {
  auto hit = [this](const QHash<QString, qsizetype>& index, const std::optional<QString>& key) -> const Connection* {
    if (!key) return nullptr;
    auto it = index.constFind(*key);
    return it == index.cend() ? nullptr : &connections_[*it];
  };
  for (const Connection* c : {hit(byHubNodeName_, node), hit(byName_, node), hit(byDeepLinkId_, node),
                              hit(byDirectHost_, nodeIp)}) {
    if (c) return *c;
  }
  return std::nullopt;
}

QList<Connection> PaneKeyResolver::resolveAllConnections(const std::optional<QString>& node,
                                                         const std::optional<QString>& nodeIp) const {
  QList<Connection> out;
  for (const Connection& c : connections_) {
    const QString pinned = c.hubNodeName ? c.hubNodeName->trimmed() : QString();
    if (!pinned.isEmpty() && node && pinned != *node) continue;
    bool matches = node && ((!pinned.isEmpty() && pinned == *node) || c.name == *node || c.deepLinkId == *node);
    if (!matches && nodeIp) {
      const auto host = c.directDaemonHost();
      matches = host && *host == *nodeIp;
    }
    if (matches) out.push_back(c);
  }
  return out;
}

bool PaneKeyResolver::itemMatchesConnection(const QString& connectionId, const QString& node,
                                            const QString& nodeIp) const {
  const Connection* c = connectionById(connectionId);
  if (!c) return false;
  const auto host = c->directDaemonHost();
  return c->name == node || (host && *host == nodeIp) || c->deepLinkId == node || c->hubNodeName == node;
}

std::optional<QString> PaneKeyResolver::nodeForConnection(const QString& connectionId) const {
  const Connection* c = connectionById(connectionId);
  if (!c) return std::nullopt;
  return setAndNotEmpty(c->hubNodeName) ? *c->hubNodeName : c->name;
}

std::optional<QString> PaneKeyResolver::hostForConnection(const QString& connectionId) const {
  const Connection* c = connectionById(connectionId);
  return c ? c->directDaemonHost() : std::nullopt;
}

std::optional<QString> PaneKeyResolver::nodeIpForConnection(const QString& connectionId,
                                                             const HubTreeSnapshot* snapshot) const {
  const Connection* c = connectionById(connectionId);
  if (!c) return std::nullopt;
  if (const HubTreeMachine* machine = machineForConnection(*c, snapshot)) {
    const QString ip = machine->nodeIp.trimmed();
    if (!ip.isEmpty()) return ip;
  }
  const QString host = c->directDaemonHost().value_or(QString()).trimmed();
  if (!host.isEmpty() && !hostIsConnectionAlias(*c, host)) return host;
  return std::nullopt;
}

std::optional<QString> PaneKeyResolver::daemonTargetForConnection(const QString& connectionId,
                                                                  const HubTreeSnapshot* snapshot) const {
  const Connection* c = connectionById(connectionId);
  if (c) {
    if (const HubTreeMachine* machine = machineForConnection(*c, snapshot)) {
      const QString node = machine->node.trimmed();
      if (!node.isEmpty()) return node;
    }
  }
  if (auto ip = nodeIpForConnection(connectionId, snapshot); ip && !ip->isEmpty()) return ip;
  if (!c) {
    static const QString kMeshPrefix = QStringLiteral("mesh-");
    if (connectionId.startsWith(kMeshPrefix)) {
      const QString rest = connectionId.mid(kMeshPrefix.size()).trimmed();
      if (!rest.isEmpty()) return rest;
    }
    return std::nullopt;
  }
  const QString pinned = c->hubNodeName.value_or(QString()).trimmed();
  if (!pinned.isEmpty()) return pinned;
  const QString name = c->name.trimmed();
  if (!name.isEmpty()) return name;
  return std::nullopt;
}

QList<QString> PaneKeyResolver::hubMapKeys(const QString& connectionId, const QString& paneId) const {
  const Connection* c = connectionById(connectionId);
  if (!c) return {};
  const QString suffix = QLatin1Char(':') + paneId;
  QList<QString> keys;
  if (setAndNotEmpty(c->hubNodeName)) keys.push_back(*c->hubNodeName + suffix);
  keys.push_back(c->name + suffix);
  if (auto host = c->directDaemonHost()) keys.push_back(*host + suffix);
  if (c->deepLinkId) keys.push_back(*c->deepLinkId + suffix);
  return keys;
}

QList<QString> PaneKeyResolver::rankKeys(const QString& connectionId, const QString& key) const {
  if (!connectionById(connectionId)) return {};
  QList<QString> keys{connectionId + QLatin1Char(':') + key};
  keys += hubMapKeys(connectionId, key);
  return keys;
}

const Connection* PaneKeyResolver::connectionById(const QString& id) const {
  for (const Connection& c : connections_) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const HubTreeMachine* PaneKeyResolver::machineForConnection(const Connection& connection,
                                                            const HubTreeSnapshot* snapshot) const {
  if (!snapshot) return nullptr;
  for (const HubTreeMachine& machine : snapshot->machines) {
    if (connectionMatchesMachine(connection, machine)) return &machine;
  }
  return nullptr;
}

bool PaneKeyResolver::connectionMatchesMachine(const Connection& connection, const HubTreeMachine& machine) {
  const QSet<QString> ids = machineMatchIdentities(connection);
  const QString node = folded(machine.node);
  const QString ip = folded(machine.nodeIp);
  return (!node.isEmpty() && ids.contains(node)) || (!ip.isEmpty() && ids.contains(ip));
}

bool PaneKeyResolver::hostIsConnectionAlias(const Connection& connection, const QString& host) {
  const QString h = folded(host);
  return !h.isEmpty() && aliasIdentities(connection).contains(h);
}

}  // namespace wendrake
