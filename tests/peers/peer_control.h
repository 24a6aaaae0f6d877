#pragma once
// The test peers' control: one command per line, from a loopback TCP port and from
// standard input, answered with one line each ("ok ..." or "error ..."). Commands
// are registered by name, so each kind of fault a user may want to try by hand is
// one more entry in the table.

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

  PeerControl();
  ~PeerControl();
  PeerControl(const PeerControl&) = delete;
  PeerControl& operator=(const PeerControl&) = delete;

  // "help" is built in and lists every command with its help text.
  void add(const QString& name, const QString& help, Command command);
  // Runs one line; blank lines answer nothing (an empty text).
  QString run(const QString& line) const;

  // Listens on 127.0.0.1; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listen(quint16 port = 0);
  // Reads commands from standard input as well; each answer goes to standard output.
  void readStandardInput();

 private:
  struct Entry {
    QString help;
    Command command;
  };
  std::map<QString, Entry> commands_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct PeerControlError {
  QString message;
};

}  // namespace wendrake::peers
