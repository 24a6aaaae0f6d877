/*
 * Checks how a pane finds its own commands and prompts when the data is keyed by strings such as
 * desk:%1 and the pane is known by connection id. Each test builds a container in which the
 * command, prompt and resolver providers hold fixed values, then reads a per-pane provider with a
 * PaneRef. The resolver links the connection id to the key, and the result is compared as plain
 * texts in order.
 */
#include "app/providers/hub_commands_provider.h"

#include <gtest/gtest.h>

#include "app/providers/pane_key_resolver_provider.h"
#include "runtime/providers/provider_container.h"

namespace wendrake {
namespace {

TopCommand command(const char* text) { return TopCommand{.command = QString::fromLatin1(text)}; }

// A paneKey of std::nullopt leaves the field unset, which gives a prompt that belongs to no pane.
RecentAgentPrompt prompt(const char* text, std::optional<const char*> paneKey) {
  RecentAgentPrompt p{.text = QString::fromLatin1(text)};
  if (paneKey) p.paneKey = QString::fromLatin1(*paneKey);
  return p;
}

QStringList texts(const QList<TopCommand>& commands) {
  QStringList out;
  for (const auto& c : commands) out << c.command;
  return out;
}

QStringList texts(const QList<RecentAgentPrompt>& prompts) {
  QStringList out;
  for (const auto& p : prompts) out << p.text;
  return out;
}

// c-desk has just a name, so its panes are found under desk:. c-alias also has a hub node name, so
// its panes are found under atlas: even when a laptop: key exists.
PaneKeyResolver resolver() {
  Connection desk{.id = QStringLiteral("c-desk"), .name = QStringLiteral("desk")};
  Connection alias{.id = QStringLiteral("c-alias"), .name = QStringLiteral("laptop")};
  alias.hubNodeName = QStringLiteral("atlas");
  return PaneKeyResolver({desk, alias});
}

ProviderContainer containerWith(QList<TopCommand> top, InsertionMap<QString, QList<TopCommand>> perPane,
                                QList<RecentAgentPrompt> prompts) {
  return ProviderContainer({overrideWithValue(topCommandsProvider, std::move(top)),
                            overrideWithValue(perPaneCommandsProvider, std::move(perPane)),
                            overrideWithValue(recentAgentPromptsProvider, std::move(prompts)),
                            overrideWithValue(paneKeyResolverProvider, resolver())});
}

TEST(HubCommandsProvider, APaneWithoutItsOwnCommandsGetsTheAccountWideOnes) {
  InsertionMap<QString, QList<TopCommand>> perPane;
  perPane.insert(QStringLiteral("desk:%1"), {command("make test")});
  // Pane %2 of c-alias could match this key or the laptop one below; the expected htop shows which
  // wins.
  perPane.insert(QStringLiteral("atlas:%2"), {command("htop")});
  perPane.insert(QStringLiteral("laptop:%2"), {command("never: the hub node name is tried first")});
  // Here the key exists with an empty list, while %9 below has no key at all. Both must end at the
  // account-wide list.
  perPane.insert(QStringLiteral("desk:%3"), {});
  ProviderContainer container = containerWith({command("ls"), command("git status")}, perPane, {});

  const struct {
    const char* connection;
    const char* pane;
    QStringList expected;
  } cases[] = {
      {"c-desk", "%1", {"make test"}},
      {"c-alias", "%2", {"htop"}},
      {"c-desk", "%3", {"ls", "git status"}},  // an empty own list falls back
      {"c-desk", "%9", {"ls", "git status"}},
      {"unknown", "%1", {"ls", "git status"}},
  };
  // The unknown connection is not in the resolver, so its %1 must not reach the commands of
  // desk:%1 although the pane id is the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.connection) + c.pane);
    const PaneRef pane{QString::fromLatin1(c.connection), QString::fromLatin1(c.pane)};
    EXPECT_EQ(texts(container.read(paneCommandsProvider(pane))), c.expected);
  }

  // With an empty per-pane map there is no key to match, and the account-wide command must still
  // come back.
  ProviderContainer noMap = containerWith({command("ls")}, {}, {});
  EXPECT_EQ(texts(noMap.read(paneCommandsProvider({QStringLiteral("c-desk"), QStringLiteral("%1")}))),
            QStringList{"ls"});
}

TEST(HubCommandsProvider, PanePromptsAreTheGroupOfItsHubKeyInHubOrder) {
  // The two desk:%1 prompts are separated by a keyless one and one of another pane, so the
  // expected "first", "second" shows that the group is filtered without being reordered.
  ProviderContainer container = containerWith(
      {}, {},
      {prompt("first", "desk:%1"), prompt("keyless", std::nullopt), prompt("other", "atlas:%2"),
       prompt("second", "desk:%1")});
  EXPECT_EQ(texts(container.read(paneAgentPromptsProvider({QStringLiteral("c-desk"), QStringLiteral("%1")}))),
            (QStringList{"first", "second"}));
  EXPECT_EQ(texts(container.read(paneAgentPromptsProvider({QStringLiteral("c-alias"), QStringLiteral("%2")}))),
            QStringList{"other"});
  // Pane %2 has a prompt under atlas only. The same pane id on c-desk gives an empty list, as
  // prompts have no account-wide fallback like the one for commands.
  EXPECT_TRUE(container.read(paneAgentPromptsProvider({QStringLiteral("c-desk"), QStringLiteral("%2")})).isEmpty());
}

}  // namespace
}  // namespace wendrake
