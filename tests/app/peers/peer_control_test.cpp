// The test peers' control port, as another local user reaches it: a line runs only
// with the run's secret after the command's name.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>

#include "tests/peers/peer_control.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

using testing::waitFor;

// Sends one line to the control port and gives back its answer line.
QString ask(quint16 port, const QString& line) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  // A failed step comes back as text in angle brackets, so the caller's comparison fails and shows
  // which step it was.
  if (!waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return QStringLiteral("<no connection>");
  socket.write(line.toUtf8() + '\n');
  if (!waitFor([&] { return socket.canReadLine(); })) return QStringLiteral("<no answer>");
  return QString::fromUtf8(socket.readLine()).trimmed();
}

TEST(PeerControlTest, EveryCommandNeedsTheRunsSecret) {
  peers::PeerControl control;
  int resets = 0;
  QStringList argsSeen;
  QString asyncRest;
  // A command added this way gets its arguments already split into words, without the secret.
  control.add(QStringLiteral("reset"), QStringLiteral("reset"), [&](const QStringList& args) {
    ++resets;
    argsSeen = args;
    return QStringLiteral("reset");
  });
  // An async command gets the rest of the line as one string and answers through done. Calling
  // done before the handler returns, as here, has to work too.
  control.addAsync(QStringLiteral("device-command"), QStringLiteral("later"),
                   [&](const QString& rest, peers::PeerControl::Done done) {
                     asyncRest = rest;
                     done(true, QStringLiteral("{}"));
                   });
  const QString secret = QStringLiteral("5e4426491d83b0c587de382e42e64ba8");
  control.requireSecret(secret);
  const quint16 port = control.listen();
  ASSERT_NE(port, 0);

  // The secret has 32 characters: one short, one too many and the right one in the wrong place are
  // all refused. An unknown command gets the same answer as a known one, so without the secret the
  // replies do not tell which commands exist.
  const struct {
    QString line;
    QString answer;
  } rows[] = {
      {QStringLiteral("reset"), QStringLiteral("error wrong secret")},
      {QStringLiteral("reset 0000"), QStringLiteral("error wrong secret")},
      {QStringLiteral("reset ") + secret.left(31), QStringLiteral("error wrong secret")},
      {QStringLiteral("reset ") + secret + u'0', QStringLiteral("error wrong secret")},
      {QStringLiteral("help"), QStringLiteral("error wrong secret")},
      {QStringLiteral("device-command status {}"), QStringLiteral("error wrong secret")},
      {secret + QStringLiteral(" reset"), QStringLiteral("error wrong secret")},
      {QStringLiteral("nothing-such"), QStringLiteral("error wrong secret")},
  };
  for (const auto& row : rows) EXPECT_EQ(ask(port, row.line), row.answer) << qPrintable(row.line);
  EXPECT_EQ(resets, 0) << "no refused line ran its command";
  EXPECT_TRUE(asyncRest.isEmpty());

  EXPECT_EQ(ask(port, QStringLiteral("reset ") + secret + QStringLiteral(" now")), QStringLiteral("ok reset"));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(argsSeen, QStringList{QStringLiteral("now")}) << "the secret is not one of the command's words";
  // The list is in name order, although reset was added first.
  EXPECT_TRUE(ask(port, QStringLiteral("help ") + secret).startsWith(u"ok device-command: later; reset: reset"));
  // The space inside the JSON has to survive, which it would not if the rest were split into words
  // and joined without care.
  EXPECT_EQ(ask(port, QStringLiteral("device-command ") + secret + QStringLiteral(" status {\"a\": 1}")),
            QStringLiteral("ok {}"));
  EXPECT_EQ(asyncRest, QStringLiteral("status {\"a\": 1}"));
  // Only with the right secret does the answer say that the command is unknown.
  EXPECT_TRUE(ask(port, QStringLiteral("nothing-such ") + secret).startsWith(u"error unknown command"));
}

// A line that never ends is not buffered without limit: past the bound it is
// answered unread and its connection ends; the next connection is served.
TEST(PeerControlTest, ALineBeyondTheBoundIsRefusedUnread) {
  // No secret is set on this instance, so a plain "reset" is a valid line and the last request can
  // run it.
  peers::PeerControl control;
  int runs = 0;
  control.add(QStringLiteral("reset"), QStringLiteral("reset"), [&](const QStringList&) {
    ++runs;
    return QStringLiteral("reset");
  });
  const quint16 port = control.listen();
  ASSERT_NE(port, 0);
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  // No newline is sent, so the answer can only come from the size: "reset " and the filler pass
  // the bound by 22 bytes.
  socket.write("reset " + QByteArray(peers::PeerControl::kMaxLineBytes + 16, 'a'));
  ASSERT_TRUE(waitFor([&] { return socket.canReadLine(); }));
  EXPECT_EQ(socket.readLine().trimmed(), "error line too long");
  EXPECT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_EQ(runs, 0);
  // This uses a new connection, and the count then goes from 0 to 1: the refused line left nothing
  // behind that would run later.
  EXPECT_EQ(ask(port, QStringLiteral("reset")), QStringLiteral("ok reset"));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace wendrake
