/*
 * Checks how PaneKeyResolver ties the names a hub uses (node, address, deep link id) to the user's
 * saved connections, and how it goes back from a connection to a node, host or map key. Each test
 * builds a resolver from a short list of connections. A connection can be known by several names
 * at once, so most expectations are about which name wins when they disagree. Some lookups also
 * take a tree snapshot, whose machines are consulted before the connection's own data.
 */
#include <gtest/gtest.h>

#include <map>

#include <QMap>

#include "app/models/hub_tree.h"
#include "app/models/iso_date_time.h"
#include "app/services/hub/pane_key_resolver.h"

namespace wendrake {
namespace {

// A shorthand for Connection in which a null pointer means that the field is absent. An absent
// field and one holding only blanks behave differently in some lookups, so the two must stay
// distinct.
struct ConnectionSpec {
  const char* id;
  const char* name;
  const char* url = nullptr;
  const char* hubNodeName = nullptr;
  const char* deepLinkId = nullptr;
  const char* daemonId = nullptr;
};

std::optional<QString> opt(const char* text) {
  return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
}

// createdAt is the same for each connection, so when two share a name only their place in the list
// can separate them.
Connection connectionOf(const ConnectionSpec& s) {
  return Connection{.id = QString::fromLatin1(s.id),
                    .name = QString::fromLatin1(s.name),
                    .createdAt = QDateTime::fromSecsSinceEpoch(1767225600),
                    .deepLinkId = opt(s.deepLinkId),
                    .directDaemonWsUrl = opt(s.url),
                    .hubNodeName = opt(s.hubNodeName),
                    .daemonId = opt(s.daemonId)};
}

PaneKeyResolver resolverOf(std::initializer_list<ConnectionSpec> specs) {
  QList<Connection> list;
  for (const auto& s : specs) list.push_back(connectionOf(s));
  return PaneKeyResolver(list);
}

QStringList listIds(const QList<Connection>& list) {
  QStringList out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

// A tree with a single machine, enough to show whether a connection finds it by node or by
// address.
HubTreeSnapshot snapshotWith(const char* node, const char* nodeIp) {
  HubTreeSnapshot s;
  s.machines.push_back(HubTreeMachine{.node = QString::fromLatin1(node), .nodeIp = QString::fromLatin1(nodeIp)});
  return s;
}

// A single lookup must settle on one connection and takes the later in the list; the lookup for
// all keeps both, in list order.
TEST(PaneKeyResolver, SameNamesResolveToTheLaterOneButSpreadToBoth) {
  auto r = resolverOf({{"c1", "box"}, {"c2", "box"}});
  EXPECT_EQ(r.resolveConnection(QStringLiteral("box"), std::nullopt)->id, QStringLiteral("c2"));
  EXPECT_EQ(listIds(r.resolveAllConnections(QStringLiteral("box"), std::nullopt)), (QStringList{"c1", "c2"}));
}

TEST(PaneKeyResolver, ResolveAllHonoursThePinnedNode) {
  auto r = resolverOf({{"pinned", "p", "ws://10.0.0.5:7070", "node-b"},
                       {"free", "f", "ws://10.0.0.5:7070"},
                       {"blank", "node-a", nullptr, "  "}});
  const auto node = QStringLiteral("node-a");
  const auto ip = QStringLiteral("10.0.0.5");
  EXPECT_EQ(listIds(r.resolveAllConnections(node, ip)), (QStringList{"free", "blank"}));
  // Without a node there is nothing to hold the binding against, so the address alone lets
  // "pinned" in.
  EXPECT_EQ(listIds(r.resolveAllConnections(std::nullopt, ip)), (QStringList{"pinned", "free"}));
  EXPECT_EQ(listIds(r.resolveAllConnections(node, std::nullopt)), QStringList{"blank"});
  EXPECT_TRUE(r.resolveAllConnections(std::nullopt, std::nullopt).isEmpty());
  EXPECT_EQ(listIds(r.resolveAllConnections(QStringLiteral("node-b"), std::nullopt)), QStringList{"pinned"});
  // Blanks are not a pin for matching, yet they are indexed as they are.
  EXPECT_EQ(r.resolveConnection(QStringLiteral("  "), std::nullopt)->id, QStringLiteral("blank"));
}

TEST(PaneKeyResolver, ResolveConnectionOrderAndEmptyDeepLinkIds) {
  auto r = resolverOf({{"byName", "n1"}, {"byHub", "x", nullptr, "n1"}, {"empty", "y", nullptr, nullptr, ""},
                       {"byHost", "z", "ws://192.168.1.20:1"}});
  // Three connections could answer here: one by hub node name, one by display name, one by host.
  // The hub node name wins, although that connection comes later than the one with the matching
  // display name.
  EXPECT_EQ(r.resolveConnection(QStringLiteral("n1"), QStringLiteral("192.168.1.20"))->id, QStringLiteral("byHub"));
  EXPECT_EQ(r.resolveConnection(QString(), std::nullopt)->id, QStringLiteral("empty"));
  // The address is tried once the node finds nothing.
  EXPECT_EQ(r.resolveConnection(QStringLiteral("?"), QStringLiteral("192.168.1.20"))->id, QStringLiteral("byHost"));
  EXPECT_EQ(r.resolveConnection(std::nullopt, std::nullopt), std::nullopt);
}

TEST(PaneKeyResolver, NodeIpSkipsHostsThatAreTheConnectionsOwnName) {
  // LAPTOP and Laptop differ only in case, so the first host counts as the connection's own name
  // and gives no address. The second has a real address as its host.
  auto r = resolverOf({{"own", "Laptop", "ws://LAPTOP:7070"}, {"ip", "Desk", "ws://192.168.1.20:7070"}});
  EXPECT_EQ(r.nodeIpForConnection(QStringLiteral("own"), nullptr), std::nullopt);
  EXPECT_EQ(r.nodeIpForConnection(QStringLiteral("ip"), nullptr), QStringLiteral("192.168.1.20"));
  EXPECT_EQ(r.nodeIpForConnection(QStringLiteral("missing"), nullptr), std::nullopt);

  // The machine is found despite the different case, and its address is returned without the
  // surrounding spaces.
  const HubTreeSnapshot s = snapshotWith("laptop", " 10.1.1.1 ");
  EXPECT_EQ(r.nodeIpForConnection(QStringLiteral("own"), &s), QStringLiteral("10.1.1.1"));
}

TEST(PaneKeyResolver, MachinesMatchByNodeOrAddressInAnyCase) {
  auto r = resolverOf({{"c", "Desk", "ws://box.local:7070"}});
  // The node name matches nothing, so the connection can only be found through its host, which
  // equals the machine's address apart from case. The answer is then the machine's node name.
  const HubTreeSnapshot s = snapshotWith("elsewhere", "BOX.LOCAL");
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("c"), &s), QStringLiteral("elsewhere"));
  const HubTreeSnapshot none = snapshotWith("elsewhere", "10.9.9.9");
  // No machine: the host is the connection's address, not one of its names.
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("c"), &none), QStringLiteral("box.local"));
}

TEST(PaneKeyResolver, DaemonTargetFallbacks) {
  auto r = resolverOf({{"lap", " Laptop "}, {"pinned", "n", nullptr, " hub-n "}});
  // An id that belongs to no connection still yields a target if it starts with "mesh-": the rest
  // is the node. With nothing after the prefix, or without the prefix, there is no target.
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("mesh-node-a"), nullptr), QStringLiteral("node-a"));
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("mesh-"), nullptr), std::nullopt);
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("other"), nullptr), std::nullopt);
  // Names are trimmed before use, and the hub node name goes before the display name: "pinned"
  // gives hub-n, not n.
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("lap"), nullptr), QStringLiteral("Laptop"));
  EXPECT_EQ(r.daemonTargetForConnection(QStringLiteral("pinned"), nullptr), QStringLiteral("hub-n"));
}

TEST(PaneKeyResolver, NodeHostAndItemMatching) {
  auto r = resolverOf({{"a", "A", "ws://10.0.0.1:1", "hub-a", "deep"}, {"b", "B"}});
  // The hub node name is preferred here too, with the display name standing in when there is none.
  EXPECT_EQ(r.nodeForConnection(QStringLiteral("a")), QStringLiteral("hub-a"));
  EXPECT_EQ(r.nodeForConnection(QStringLiteral("b")), QStringLiteral("B"));
  EXPECT_EQ(r.nodeForConnection(QStringLiteral("x")), std::nullopt);
  EXPECT_EQ(r.hostForConnection(QStringLiteral("a")), QStringLiteral("10.0.0.1"));
  EXPECT_EQ(r.hostForConnection(QStringLiteral("b")), std::nullopt);
  // Display name, hub node name and deep link id are each enough for a match.
  for (const char* node : {"A", "hub-a", "deep"}) {
    EXPECT_TRUE(r.itemMatchesConnection(QStringLiteral("a"), QString::fromLatin1(node), QString())) << node;
  }
  EXPECT_TRUE(r.itemMatchesConnection(QStringLiteral("a"), QStringLiteral("?"), QStringLiteral("10.0.0.1")));
  // Connection b has no host, and the item brings no address. Two missing addresses must not count
  // as equal.
  EXPECT_FALSE(r.itemMatchesConnection(QStringLiteral("b"), QStringLiteral("?"), QString()));
  // An unknown connection id matches nothing, even when the node is the name of a real connection.
  EXPECT_FALSE(r.itemMatchesConnection(QStringLiteral("x"), QStringLiteral("A"), QString()));
}

TEST(PaneKeyResolver, HubMapsTryTheHubNameFirstAndRanksTheIdFirst) {
  auto r = resolverOf({{"a", "A", "ws://10.0.0.1:1", "hub-a", "deep"}});
  // Keys are "<name>:<pane>". Pane %1 is present under three names of the same connection with
  // different values, so the value returned reveals the order in which the names were tried.
  std::map<QString, int> map{{"A:%1", 1}, {"hub-a:%1", 2}, {"a:%1", 3}, {"10.0.0.1:%2", 4}, {"deep:%3", 5}};
  EXPECT_EQ(r.lookupHubMap(map, QStringLiteral("a"), QStringLiteral("%1")), 2);
  // Pane %2 is stored only under the host and %3 only under the deep link id, so these hits show
  // that both are tried as well.
  EXPECT_EQ(r.lookupHubMap(map, QStringLiteral("a"), QStringLiteral("%2")), 4);
  EXPECT_EQ(r.lookupHubMap(map, QStringLiteral("a"), QStringLiteral("%3")), 5);
  EXPECT_EQ(r.lookupHubMap(map, QStringLiteral("x"), QStringLiteral("%1")), std::nullopt);
  // Same map, same pane, different order: ranks look under the connection id first and find 3,
  // where lookupHubMap found 2.
  EXPECT_EQ(r.lookupRank(map, QStringLiteral("a"), QStringLiteral("%1")), 3);

  // Absent values do not count as hits.
  QMap<QString, std::optional<int>> sparse{{"hub-a:%1", std::nullopt}, {"A:%1", 7}};
  // The map's values are optional themselves. The search passes over the empty one under hub-a,
  // its first choice, and goes on to 7 under A.
  const auto hit = r.lookupHubMap(sparse, QStringLiteral("a"), QStringLiteral("%1"));
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, std::optional<int>(7));
}

}  // namespace
}  // namespace wendrake
