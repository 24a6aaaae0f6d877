#include "app/services/auth/account_machine_scope.h"

#include <gtest/gtest.h>

namespace wendrake {
namespace {

struct TestConnection {
  QString id;
  QString name;
  std::optional<QString> daemonId;
  std::optional<QString> hubNodeName;
  std::optional<QString> deepLinkId;
};

TEST(AccountMachineScope, ActiveIdsSkipRevokedAndBlank) {
  EXPECT_FALSE(activeAccountMachineIds(nullptr));
  AccountInfo account;
  account.machines = {{.machineId = QStringLiteral(" m1 ")},
                      {.machineId = QStringLiteral("m2"), .revokedAt = 5},
                      {.machineId = QStringLiteral("   ")}};
  EXPECT_EQ(activeAccountMachineIds(&account), (QSet<QString>{QStringLiteral("m1")}));
}

TEST(AccountMachineScope, AliasesInOrderAndFiltering) {
  const TestConnection full{.id = QStringLiteral("c1"),
                            .name = QStringLiteral(" box "),
                            .daemonId = QStringLiteral("d1"),
                            .hubNodeName = QString(),
                            .deepLinkId = QStringLiteral("c1")};
  EXPECT_EQ(connectionMachineAliases(full),
            (QStringList{QStringLiteral("d1"), QStringLiteral("c1"), QStringLiteral("box"), QStringLiteral("c1")}));

  const TestConnection byName{.id = QStringLiteral("c2"), .name = QStringLiteral("m9")};
  const TestConnection other{.id = QStringLiteral("c3"), .name = QStringLiteral("x")};
  const std::vector<TestConnection> all{full, byName, other};
  const auto kept = filterConnectionsForMachineIds(all, {QStringLiteral("m9"), QStringLiteral("d1")});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, QStringLiteral("c1"));
  EXPECT_EQ(kept[1].id, QStringLiteral("c2"));
  EXPECT_TRUE(filterConnectionsForMachineIds(all, {}).empty());
}

}  // namespace
}  // namespace wendrake
