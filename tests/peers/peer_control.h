#pragma once
// The test peers' control: one command per line, from a loopback TCP port and from
// standard input, answered with one line each ("ok ..." or "error ..."). Commands
// are registered by name, so each kind of fault a user may want to try by hand is
// one more entry in the table. With a secret set, every line names it right after
// the command ("reset <secret>"): any local user can reach a loopback port.

#include <functional>
#include <map>
#include <memory>

#include <QString>
#include <QStringList>

namespace wendrake::peers {

class PeerControl {
 public:
  // Takes the words after the command's name; returns the text after "ok ", or
  // throws PeerControlError for an "error " answer.
  using Command = std::function<QString(const QStringList& args)>;

  // A command that answers later: takes the text after its name as typed (blanks
  // inside JSON kept) and calls `done` once, with ok or error and the answer's text.
  using Done = std::function<void(bool ok, const QString& text)>;
  using AsyncCommand = std::function<void(const QString& rest, Done done)>;

  PeerControl();
  ~PeerControl();
  PeerControl(const PeerControl&) = delete;
  PeerControl& operator=(const PeerControl&) = delete;

  // From now on a line runs only when its second word is `secret` ("wrong secret"
  // otherwise, "help" included); the word is taken off before the command sees its
  // arguments. An empty secret lets every line run.
  void requireSecret(const QString& secret) { secret_ = secret.toUtf8(); }

  // "help" is built in and lists every command with its help text.
  void add(const QString& name, const QString& help, Command command);
  void addAsync(const QString& name, const QString& help, AsyncCommand command);
  // Runs one line; blank lines answer nothing (an empty text). An asynchronous
  // command answers "error" here: use dispatch().
  QString run(const QString& line) const;
  // Runs one line and hands its whole answer line to `reply`, at once for the plain
  // commands and when it arrives for the asynchronous ones; blank lines never reply.
  void dispatch(const QString& line, std::function<void(const QString& answer)> reply) const;

  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  // A line longer than kMaxLineBytes is answered "error line too long" unread, and
  // on the port its connection then closes.
  quint16 listen(quint16 port = 0);
  static constexpr qsizetype kMaxLineBytes = 64 * 1024;
  // Reads commands from standard input as well; each answer goes to standard output.
  void readStandardInput();

 private:
  struct Entry {
    QString help;
    Command command;
    AsyncCommand async;
  };
  // The command's name and the text after it, once the secret was checked and taken off.
  bool unlock(const QString& line, QString& name, QString& rest) const;
  QString runUnlocked(const QString& name, const QString& rest) const;

  std::map<QString, Entry> commands_;
  QByteArray secret_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct PeerControlError {
  QString message;
};

}  // namespace wendrake::peers
