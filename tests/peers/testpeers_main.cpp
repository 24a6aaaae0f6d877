// Runs the test hub and the test daemon on loopback for trying the client by hand.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "tests/peers/test_daemon.h"
#include "tests/peers/test_hub.h"

namespace {

bool readPort(const QCommandLineParser& parser, const QString& name, quint16& port) {
  if (!parser.isSet(name)) return true;
  bool ok = false;
  const uint value = parser.value(name).toUInt(&ok);
  if (!ok || value > 65535) return false;
  port = static_cast<quint16>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("wendrake-testpeers"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local hub and daemon peers on 127.0.0.1."));
  parser.addHelpOption();
  parser.addOption(
      {QStringLiteral("hub-port"), QStringLiteral("Port of the hub (default: any free one)."), QStringLiteral("port")});
  parser.addOption({QStringLiteral("daemon-port"), QStringLiteral("Port of the daemon (default: any free one)."),
                    QStringLiteral("port")});
  parser.process(app);

  quint16 hubPort = 0;
  quint16 daemonPort = 0;
  if (!readPort(parser, QStringLiteral("hub-port"), hubPort) ||
      !readPort(parser, QStringLiteral("daemon-port"), daemonPort)) {
    std::fprintf(stderr, "ports are numbers from 0 to 65535\n");
    return 2;
  }

  wendrake::peers::TestHub hub;
  wendrake::peers::TestDaemon daemon;
  if (hub.listen(hubPort) == 0) {
    std::fprintf(stderr, "hub: cannot listen on port %u\n", unsigned(hubPort));
    return 1;
  }
  if (daemon.listen(daemonPort) == 0) {
    std::fprintf(stderr, "daemon: cannot listen on port %u\n", unsigned(daemonPort));
    return 1;
  }
  std::printf("hub %s\n", qPrintable(hub.httpBase()));
  std::printf("hub-ws %s\n", qPrintable(hub.wsUrl()));
  std::printf("daemon %s\n", qPrintable(daemon.url()));
  std::fflush(stdout);
  return app.exec();
}
