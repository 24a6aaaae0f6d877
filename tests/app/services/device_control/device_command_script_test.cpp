// The script that runs a device command by hand over the test peers' control port:
// what it prints where and how it exits, for an answer, a refusal by the client and
// a refusal by the peers.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tests/peers/peer_control.h"
#include "tests/support/test_support.h"

namespace wendrake {
namespace {

struct ScriptRun {
  int exitCode = -1;
  QString out;
  QString err;
};

class DeviceCommandScript : public ::testing::Test {
 protected:
  void SetUp() override {
    control.addAsync(QStringLiteral("device-command"), QStringLiteral("scripted"),
                     [this](const QString& rest, peers::PeerControl::Done done) {
                       asked << rest;
                       done(peersAccept, answer);
                     });
    port = control.listen();
    ASSERT_NE(port, 0);
  }

  ScriptRun run(const QString& name, const QString& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WENDRAKE_PEERS_CONTROL"), QStringLiteral("127.0.0.1:%1").arg(port));
    env.insert(QStringLiteral("WENDRAKE_DEVICE_COMMAND_SECRET"), QStringLiteral("s3cret"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), {QStringLiteral(WENDRAKE_SCRIPTS_DIR "/device-command"), name, args});
    // The peers answer on this thread's event loop, so the wait turns it.
    EXPECT_TRUE(testing::waitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
  }

  peers::PeerControl control;
  quint16 port = 0;
  bool peersAccept = true;
  QString answer;
  QStringList asked;
};

TEST_F(DeviceCommandScript, ExitsZeroOnlyForACommandThatSucceeded) {
  struct Case {
    const char* what;
    bool peersAccept;
    const char* answer;
    int exitCode;
    bool onStdout;
  };
  const Case cases[] = {
      {"done", true, R"({"ok":true,"paneId":"%0"})", 0, true},
      {"refused by the client", true, R"({"ok":false,"error":"no_such_pane","message":"no such pane: %9 on demo"})", 1,
       false},
      {"refused with blanks", true, R"({ "ok" : false, "error": "command_not_allowed"})", 1, false},
      {"refused by the peers", false, "no client is connected to the hub", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peersAccept = c.peersAccept;
    answer = QString::fromUtf8(c.answer);
    const ScriptRun r = run(QStringLiteral("openPane"), QStringLiteral(R"({"paneId":"%9"})"));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
    const QString& where = c.onStdout ? r.out : r.err;
    const QString& other = c.onStdout ? r.err : r.out;
    EXPECT_TRUE(where.contains(answer)) << where.toStdString();
    EXPECT_TRUE(other.isEmpty()) << other.toStdString();
  }
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_EQ(asked.back(), QStringLiteral(R"(s3cret openPane {"paneId":"%9"})"));
}

}  // namespace
}  // namespace wendrake
