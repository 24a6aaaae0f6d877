/*
 * Reads command lines from loopback TCP sockets and standard input and sends back one answer line
 * each. Both inputs split the bytes at newlines and pass each line to dispatch(), which checks the
 * secret, finds the name in the command table, and either runs a plain command at once or hands an
 * asynchronous one a callback. run() takes the same path without a callback, so it can give only
 * immediate answers. Input is driven by Qt signals, so nothing is read without a running event
 * loop.
 */
#include "tests/peers/peer_control.h"

#include <cstdio>
#include <tuple>
#include <utility>
#include <unistd.h>

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

namespace wendrake::peers {

struct PeerControl::Impl {
  QTcpServer server;
  // Stays null until readStandardInput() is called.
  std::unique_ptr<QSocketNotifier> input;
  QByteArray inputBuffer;
};

PeerControl::PeerControl() : impl_(std::make_unique<Impl>()) {}
PeerControl::~PeerControl() = default;

// Adding a name again replaces its entry. The async member stays empty here, and dispatch() tells
// the two kinds apart by that.
void PeerControl::add(const QString& name, const QString& help, Command command) {
  commands_[name] = Entry{help, std::move(command)};
}

void PeerControl::addAsync(const QString& name, const QString& help, AsyncCommand command) {
  commands_[name] = Entry{help, {}, std::move(command)};
}

namespace {

// The first word of `text` and what follows it, blanks around both dropped.
std::pair<QString, QString> splitFirstWord(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
  if (space < 0) return {trimmed, QString()};
  return {trimmed.left(space), trimmed.mid(space + 1).trimmed()};
}

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const QByteArray& given, const QByteArray& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char differ = 0;
  // Gathers the differences of all bytes instead of returning at the first one.
  for (qsizetype i = 0; i < given.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return differ == 0;
}

const QString kWrongSecret = QStringLiteral("error wrong secret");
const QString kLineTooLong = QStringLiteral("error line too long");

}  // namespace

// With a secret set, "reset <secret> a b" leaves "reset" in name and "a b" in rest. Both are
// filled even when the result is false, so callers must check it first.
bool PeerControl::unlock(const QString& line, QString& name, QString& rest) const {
  std::tie(name, rest) = splitFirstWord(line);
  if (secret_.isEmpty()) return true;
  auto [given, after] = splitFirstWord(rest);
  rest = after;
  return sameSecret(given.toUtf8(), secret_);
}

void PeerControl::dispatch(const QString& line, std::function<void(const QString& answer)> reply) const {
  if (line.trimmed().isEmpty()) return;
  QString name, rest;
  if (!unlock(line, name, rest)) return reply(kWrongSecret);
  const auto it = commands_.find(name);
  // Goes to runUnlocked() rather than run(), which would take the secret off a second time.
  if (it == commands_.end() || !it->second.async) return reply(runUnlocked(name, rest));
  // The callback owns reply, since the answer may come after dispatch() has returned.
  it->second.async(rest, [reply = std::move(reply)](bool ok, const QString& text) {
    reply((ok ? QStringLiteral("ok ") : QStringLiteral("error ")) + text);
  });
}

QString PeerControl::run(const QString& line) const {
  if (line.trimmed().isEmpty()) return {};
  QString name, rest;
  if (!unlock(line, name, rest)) return kWrongSecret;
  return runUnlocked(name, rest);
}

QString PeerControl::runUnlocked(const QString& name, const QString& rest) const {
  const QStringList words = rest.simplified().split(u' ', Qt::SkipEmptyParts);
  if (name == QLatin1String("help")) {
    QStringList out;
    for (const auto& [each, entry] : commands_) out << each + QStringLiteral(": ") + entry.help;
    return QStringLiteral("ok ") + out.join(QStringLiteral("; "));
  }
  const auto it = commands_.find(name);
  if (it == commands_.end()) return QStringLiteral("error unknown command \"%1\" (try \"help\")").arg(name);
  // An entry from addAsync() has an empty command; calling it would throw std::bad_function_call,
  // which the handler below does not catch.
  if (!it->second.command) return QStringLiteral("error \"%1\" answers later; not here").arg(name);
  try {
    return QStringLiteral("ok ") + it->second.command(words);
  } catch (const PeerControlError& e) {
    return QStringLiteral("error ") + e.message;
  }
}

quint16 PeerControl::listen(quint16 port) {
  if (!impl_->server.listen(QHostAddress::LocalHost, port)) return 0;
  QObject::connect(&impl_->server, &QTcpServer::newConnection, &impl_->server, [this] {
    while (QTcpSocket* socket = impl_->server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // Reads at most one line's bound ahead, so a line without an end costs no more.
      socket->setReadBufferSize(kMaxLineBytes + 1);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // A command may end up deleting the socket, so the guard is tested before each further
        // use. The reply keeps a copy, and an answer arriving after the client has gone is
        // dropped.
        QPointer<QTcpSocket> guard(socket);
        while (guard && socket->canReadLine()) {
          const QByteArray line = socket->readLine(kMaxLineBytes + 2);
          if (!line.endsWith('\n')) break;
          dispatch(QString::fromUtf8(line), [guard](const QString& answer) {
            if (guard) guard->write(answer.toUtf8() + '\n');
          });
        }
        // The read buffer holds 65,537 bytes, one above the bound, so an unfinished line can reach
        // this test.
        if (guard && socket->bytesAvailable() > kMaxLineBytes) {
          socket->write(kLineTooLong.toUtf8() + '\n');
          socket->disconnectFromHost();
          socket->readAll();
        }
      });
    }
  });
  return impl_->server.serverPort();
}

void PeerControl::readStandardInput() {
  impl_->input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(impl_->input.get(), &QSocketNotifier::activated, impl_->input.get(), [this] {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      // A descriptor at end of input stays readable, so the notifier would otherwise fire without
      // pause.
      impl_->input->setEnabled(false);  // end of input: the port still serves
      return;
    }
    impl_->inputBuffer.append(chunk, static_cast<qsizetype>(n));
    if (impl_->inputBuffer.indexOf('\n') < 0 && impl_->inputBuffer.size() > kMaxLineBytes) {
      impl_->inputBuffer.clear();
      std::printf("%s\n", qPrintable(kLineTooLong));
      std::fflush(stdout);
      return;
    }
    qsizetype end = 0;
    while ((end = impl_->inputBuffer.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(impl_->inputBuffer.left(end));
      // The line leaves the buffer before it runs. From "a\nb\nc", a and b run and c waits for its
      // newline.
      impl_->inputBuffer.remove(0, end + 1);
      dispatch(line, [](const QString& answer) {
        std::printf("%s\n", qPrintable(answer));
        // Output to a pipe is block-buffered, so without the flush a waiting reader would not see
        // the answer.
        std::fflush(stdout);
      });
    }
  });
}

}  // namespace wendrake::peers
