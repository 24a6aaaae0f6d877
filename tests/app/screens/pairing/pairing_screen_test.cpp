// The pairing page against the test hub: the code is normalised as typed or pasted,
// reaching 8 characters claims once, a claim records the machine among the saved
// connections, each failure the hub can give has its message, and the account token
// never leaves for a hub that a link names instead of the configured one.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "app/providers/deep_link_hooks_provider.h"
#include "app/screens/pairing/pairing_screen.h"
#include "app/components/themed_text.h"
#include "tests/app/screens/pairing/onboarding_fixture.h"

namespace wendrake {
namespace {

// The placeholder takes the code in its normalised form. A count against this path therefore also
// checks what the page sent: a claim for "ab-12" would not be counted under "AB12".
const QString kClaimPath = QStringLiteral("/v1/auth/pairing-codes/%1/claim");

class PairingScreenTest : public testing::OnboardingTest {
 protected:
  // Looks in the harness of the moment, and mountPage replaces that harness, so after a second
  // openPairing the field has to be fetched again instead of reusing an older pointer.
  QLineEdit* field() const { return harness->find<QLineEdit>(QString::fromLatin1(kPairingCodeFieldName)); }
  // A label that is missing or hidden reads as an empty string, so old text left in a hidden label
  // does not count as an error on show.
  QString errorShown() const {
    auto* label = harness->find<ThemedLabel>(QString::fromLatin1(kPairingErrorName));
    return label && label->isVisible() ? label->text() : QString();
  }
  bool successShown() const {
    auto* card = harness->find<QWidget>(QString::fromLatin1(kPairingSuccessName));
    return card && card->isVisible();
  }
  // The page is mounted first because field() searches the harness that mountPage creates. Before
  // that call there is no harness to search.
  PairingScreen* openPairing(PairingRequest request = {}) {
    auto* screen = mountPage(new PairingScreen(request));
    field()->setFocus();
    return screen;
  }
};

// Separators and blanks go and letters become capitals, so "ab-12 cd34" gives AB12CD34 and "--- !"
// gives nothing. The twelve characters of the last row all survive: the limit of eight belongs to
// the field, not to this function.
TEST(PairingCodeTest, NormalisesAndMapsClaimFailures) {
  struct {
    const char* typed;
    const char* code;
  } codes[] = {{"ab-12 cd34", "AB12CD34"}, {"  x7k2-p9qa ", "X7K2P9QA"}, {"--- !", ""}, {"abcd23456789", "ABCD23456789"}};
  for (const auto& c : codes) EXPECT_EQ(normalizePairingCode(QString::fromUtf8(c.typed)), QString::fromLatin1(c.code));

  // Three rows share status 409 yet need different keys, so the status alone cannot choose the
  // message; the reason after it decides. Text that matches no known reason takes the generic key,
  // and its English form carries the raw failure.
  struct {
    const char* failure;
    const char* key;
  } failures[] = {
      {"AuthHttpError(404): pairing_code_not_found", "onbPairErrInvalid"},
      {"AuthHttpError(410): pairing_code_expired", "onbPairErrExpired"},
      {"AuthHttpError(409): daemon_key_mismatch", "onbPairErrKeyMismatch"},
      {"AuthHttpError(409): pairing_code_claimed", "onbPairErrClaimed"},
      {"AuthHttpError(429): rate_limited", "onbPairErrRateLimited"},
      {"request timed out", "onbPairErrGeneric"},
  };
  for (const auto& f : failures) EXPECT_EQ(pairingErrorText(QString::fromLatin1(f.failure)).key, f.key) << f.failure;
  EXPECT_EQ(pairingErrorText(QStringLiteral("request timed out")).english, QStringLiteral("Failed to connect: request timed out"));
}

// The port is compared after the scheme's default is filled in, so wss without a port equals wss
// with 443. Letter case in the host and the path do not count, while ws and wss on the same port
// are different origins.
TEST(PairingCodeTest, HubOriginsCompareSchemeHostAndPort) {
  struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"wss://hub.example/ws", "wss://hub.example:443/ws", true},
      {"wss://hub.example/ws", "wss://HUB.example", true},
      {"wss://hub.example/ws", "wss://evil.example/ws", false},
      {"ws://127.0.0.1:4000/ws", "wss://127.0.0.1:4000/ws", false},
      {"ws://127.0.0.1:4000/ws", "ws://127.0.0.1:4001/ws", false},
  };
  for (const auto& r : rows) EXPECT_EQ(sameHubOrigin(QString::fromLatin1(r.a), QString::fromLatin1(r.b)), r.same) << r.a << " " << r.b;
}

// The first nine keystrokes hold seven code characters, so nothing may be claimed yet. In the
// second input the "4" completes the code and the "x" comes too late to change it.
TEST_F(PairingScreenTest, TypingTheEighthCharacterClaimsOnceAndRecordsTheMachine) {
  accounts.addPairingCode(QStringLiteral("AB12CD34"), QStringLiteral("box-two"));
  PairingScreen* screen = openPairing();
  harness->type(QStringLiteral("ab-12 cd3"), field());
  EXPECT_EQ(field()->text(), QStringLiteral("AB12CD3"));
  EXPECT_EQ(requestCount(kClaimPath.arg(QStringLiteral("AB12CD3"))), 0);
  harness->type(QStringLiteral("4x"), field());  // the 9th character is dropped
  EXPECT_EQ(field()->text(), QStringLiteral("AB12CD34"));
  ASSERT_TRUE(advanceUntil([&] { return successShown(); }));
  // The saved connection has its own wait after the success card, so the test does not assume that
  // both appear in the same turn. Its id is "account-machine-" followed by the machine's name.
  ASSERT_TRUE(advanceUntil([&] {
    return container->read(connectionsProvider).getById(QStringLiteral("account-machine-box-two")).has_value();
  }));
  EXPECT_EQ(requestCount(kClaimPath.arg(QStringLiteral("AB12CD34"))), 1);
  // The history switch was left as the page set it, and in that state no hook request goes out for
  // the new machine.
  EXPECT_TRUE(hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-two/manage-agent-hooks")).empty());
  EXPECT_EQ(errorShown(), QString());
  harness->renderToPng(QStringLiteral("pairing-connected"));

  // The code that claimed itself is not claimed again by a press on Connect or Enter
  // (the hub could only refuse it): the computer stays connected, with no refusal.
  auto* connectButton = harness->find<QAbstractButton>(QString::fromLatin1(kPairingConnectName));
  ASSERT_NE(connectButton, nullptr);
  EXPECT_FALSE(connectButton->isEnabled());
  // Calls the method directly because the button is disabled and a click could not reach it. The
  // second that follows gives a repeated claim time to show up in the count.
  screen->claim();
  advance(Millis(1000));
  EXPECT_EQ(requestCount(kClaimPath.arg(QStringLiteral("AB12CD34"))), 1);
  EXPECT_TRUE(successShown());
  EXPECT_EQ(errorShown(), QString());
  // Another code is offered again.
  field()->setText(QStringLiteral("ZZ12CD3"));
  // ZZ12CD3 has seven characters, so the button comes back because the code differs from the
  // claimed one, not because it is complete, and the length that starts a claim is not reached.
  EXPECT_TRUE(connectButton->isEnabled());
}

TEST_F(PairingScreenTest, ClearedHistorySwitchTurnsTheNewMachinesHooksOff) {
  accounts.addPairingCode(QStringLiteral("QQQQ2222"), QStringLiteral("box-three"));
  openPairing();
  // The switch has to be cleared before the typing, since the eighth character starts the claim by
  // itself and leaves no later moment to change the choice.
  harness->find<QCheckBox>(QString::fromLatin1(kPairingKeepHistoryName))->setChecked(false);
  harness->type(QStringLiteral("qqqq2222"), field());
  ASSERT_TRUE(advanceUntil(
      [&] { return !hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-three/manage-agent-hooks")).empty(); }));
  const auto put = hub.requestsTo(QStringLiteral("/v1/auth/daemons/box-three/manage-agent-hooks")).front();
  EXPECT_EQ(put.method, "PUT");
  // The fallback is true, the opposite of what is expected, so a body that is missing, unreadable
  // or without the "enabled" entry fails here instead of passing by accident.
  EXPECT_EQ(put.json().value_or(Json()).value("enabled", true), false);
}

TEST_F(PairingScreenTest, PastingAFormattedCodeClaimsIt) {
  accounts.addPairingCode(QStringLiteral("ABCD2345"), QStringLiteral("box-four"));
  openPairing();
  // Blanks, a hyphen and a line break surround the eight characters that count. The paste alone
  // must start the claim, as Connect is not pressed in this test.
  QGuiApplication::clipboard()->setText(QStringLiteral("  abcd-2345 \n"));
  ASSERT_TRUE(harness->click(QString::fromLatin1(kPairingPasteName)));
  EXPECT_EQ(field()->text(), QStringLiteral("ABCD2345"));
  ASSERT_TRUE(advanceUntil([&] { return successShown(); }));
  EXPECT_EQ(requestCount(kClaimPath.arg(QStringLiteral("ABCD2345"))), 1);
}

TEST_F(PairingScreenTest, EachScriptedFailureShowsItsMessage) {
  struct {
    int status;
    const char* code;
    const char* message;
  } rows[] = {
      {404, "pairing_code_not_found", "Invalid pairing code"},
      {410, "pairing_code_expired", "Pairing code expired or already used"},
      {409, "daemon_key_mismatch", "This computer is already registered with a different key"},
      {409, "pairing_code_claimed", "Pairing code already claimed"},
      {429, "rate_limited", "Too many attempts. Please wait."},
      {500, "boom", "Failed to connect: AuthHttpError(500): boom"},
  };
  openPairing();
  for (const auto& row : rows) {
    // The answer is scripted before the code is set, so whichever of the next steps sends the
    // claim will meet it.
    accounts.scriptNext(kClaimPath.arg(QStringLiteral("ERR12345")),
                        peers::HubResponse::error(row.status, QString::fromLatin1(row.code)));
    field()->setText(QStringLiteral("ERR12345"));
    ASSERT_TRUE(harness->click(QString::fromLatin1(kPairingConnectName)));
    // No message in the table begins with the message of another row, so text still on show from
    // the row before cannot end this wait early. The prefix match lets the page add words after
    // the message.
    ASSERT_TRUE(advanceUntil([&] { return errorShown().startsWith(QString::fromUtf8(row.message)); }))
        << row.status << " " << row.code << ": " << errorShown().toStdString();
    field()->clear();
  }
  field()->setText(QStringLiteral("ERR12"));
  harness->renderToPng(QStringLiteral("pairing-error"));
  field()->clear();
  // Connect can be pressed with an empty field, and the page then answers with a message of its
  // own instead of a hub failure.
  ASSERT_TRUE(harness->click(QString::fromLatin1(kPairingConnectName)));
  ASSERT_TRUE(advanceUntil([&] { return errorShown() == QStringLiteral("Enter a pairing code"); }));
}

TEST_F(PairingScreenTest, ALinkNamingAnotherHubNeverGetsTheToken) {
  peers::TestHub other;
  ASSERT_NE(other.listen(), 0);
  accounts.addPairingCode(QStringLiteral("LINK2345"), QStringLiteral("box-five"));
  const QString foreign = QStringLiteral("wss://127.0.0.1:%1/ws").arg(other.port());
  openPairing(PairingRequest{.code = QStringLiteral("link-2345"), .hubUrl = foreign, .hubUrlFromLink = true});
  EXPECT_EQ(field()->text(), QStringLiteral("LINK2345"));
  auto* notice = harness->find<ThemedLabel>(QString::fromLatin1(kPairingOtherHubName));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  // Opening with a complete code does not claim by itself; Connect is refused.
  ASSERT_TRUE(harness->click(QString::fromLatin1(kPairingConnectName)));
  ASSERT_TRUE(advanceUntil([&] { return !errorShown().isEmpty(); }));
  // The error is already on show, and the extra second lets a late request arrive. Both hubs must
  // stay at zero claims: the code is neither sent to the hub in the link nor quietly tried at the
  // configured one.
  advance(Millis(1000));
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(requestCount(kClaimPath.arg(QStringLiteral("LINK2345"))), 0);
  // The command card still comes from the configured hub.
  EXPECT_GE(requestCount(QStringLiteral("/v1/public/install-metadata")), 1);

  // A link to the configured hub itself pairs as usual.
  openPairing(PairingRequest{.code = QStringLiteral("LINK2345"), .hubUrl = hubUrl, .hubUrlFromLink = true});
  // The earlier notice pointer belongs to the first page, so the label is looked up again. It
  // exists on this page too and is only hidden, which is why visibility is tested and not
  // presence.
  EXPECT_FALSE(harness->find<ThemedLabel>(QString::fromLatin1(kPairingOtherHubName))->isVisible());
  ASSERT_TRUE(harness->click(QString::fromLatin1(kPairingConnectName)));
  ASSERT_TRUE(advanceUntil([&] { return successShown(); }));
  const auto claims = hub.requestsTo(kClaimPath.arg(QStringLiteral("LINK2345")));
  ASSERT_EQ(claims.size(), 1u);
  // Shows that the account token does travel when the link names the configured hub, so the empty
  // request list of the other hub comes from the refusal and not from claims that never carry a
  // token.
  EXPECT_TRUE(claims.front().header("Authorization").startsWith("Bearer "));
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(PairingScreenTest, ThePairLinkOpensThePageWithItsCode) {
  // The type is spelled out because it cannot be deduced from a null pointer. With no page given,
  // only the home page is mounted, and the deep link hook has to push the pairing page itself.
  mountPage<QWidget>(nullptr);
  container->read(deepLinkHooksProvider)
      .openPairing(*navigator, PairingRequest{.code = QStringLiteral("abcd-2345")});
  harness->settle();
  EXPECT_EQ(navigator->currentName(), QStringLiteral("pairing"));
  ASSERT_NE(field(), nullptr);
  EXPECT_EQ(field()->text(), QStringLiteral("ABCD2345"));
  // A complete code that arrives through a link only fills the field. The second of waiting would
  // bring out a claim made without the user pressing Connect.
  advance(Millis(1000));
  EXPECT_TRUE(hub.requestsTo(kClaimPath.arg(QStringLiteral("ABCD2345"))).empty());
}

TEST_F(PairingScreenTest, CommandCardSwitchesToWindows) {
  openPairing();
  ASSERT_TRUE(advanceUntil([&] { return harness->find<QLabel>(QStringLiteral("pairingCommand")) != nullptr; }));
  EXPECT_EQ(harness->find<QLabel>(QStringLiteral("pairingCommand"))->text(), QStringLiteral("wendrake-daemon pair"));
  ASSERT_TRUE(harness->click(QStringLiteral("pairingWindows")));
  // The label is found again on each poll instead of being kept, so the wait also holds if
  // switching platform rebuilds the card.
  ASSERT_TRUE(advanceUntil([&] {
    auto* label = harness->find<QLabel>(QStringLiteral("pairingCommand"));
    return label && label->text() == QStringLiteral("wendrake-daemon.exe pair");
  }));
  ASSERT_TRUE(harness->click(QStringLiteral("pairingCopyCommand")));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("wendrake-daemon.exe pair"));
  field()->setText(QStringLiteral("AB12"));
  harness->renderToPng(QStringLiteral("pairing-half-filled"));
}

}  // namespace
}  // namespace wendrake
