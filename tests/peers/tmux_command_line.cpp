/*
 * Turns a command line given as text into a tmux argument list, or into a reason for refusing it.
 * The line is first cut into words by a quote-aware scanner, which refuses what would need a real
 * shell. The words are then held against a fixed table of subcommands, where an option that is not
 * listed counts as forbidden. The first problem found ends the work, so a caller gets either the
 * full list or one reason.
 */
#include "tests/peers/tmux_command_line.h"

#include <map>
#include <set>

namespace wendrake::peers {
namespace {

ShellWordsError refusedWords(QString reason) { return ShellWordsError{std::move(reason)}; }

// Options of one allowed subcommand: flags without a value, options with one, and
// how many positional words may follow.
struct TmuxSubcommandRule {
  // Options are matched as whole words, so joined forms such as "-eu" or "-t0" are refused.
  std::set<QString> flags;
  std::set<QString> valued;
  // Each entry must also stand in flags or valued, or the option would be refused before it could
  // count as seen.
  std::set<QString> required;
  QStringList positionals;  // exact words required; empty: none allowed
  // Consulted only when positionals is empty.
  int maxFreePositionals = 0;
};

// Returning a reference to one static map matters: the caller compares find() from one call with
// end() from another.
const std::map<QString, TmuxSubcommandRule>& tmuxAllowList() {
  static const std::map<QString, TmuxSubcommandRule> rules{
      {QStringLiteral("new-session"),
       {.flags = {QStringLiteral("-d")},
        .valued = {QStringLiteral("-s"), QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("-x"),
                   QStringLiteral("-y")},
        .required = {QStringLiteral("-d")}}},
      {QStringLiteral("copy-mode"),
       {.flags = {QStringLiteral("-e"), QStringLiteral("-u")}, .valued = {QStringLiteral("-t")}}},
      {QStringLiteral("send-keys"),
       {.flags = {QStringLiteral("-X")},
        .valued = {QStringLiteral("-t")},
        .required = {QStringLiteral("-X")},
        .positionals = {QStringLiteral("cancel")}}},
      {QStringLiteral("select-window"), {.valued = {QStringLiteral("-t")}}},
      {QStringLiteral("display-message"),
       {.flags = {QStringLiteral("-p")},
        .valued = {QStringLiteral("-t")},
        .required = {QStringLiteral("-p")},
        .maxFreePositionals = 1}},
  };
  return rules;
}

}  // namespace

std::variant<QStringList, ShellWordsError> splitShellWords(const QString& line) {
  QStringList words;
  QString word;
  // Kept apart from word being empty, so that '' still yields an empty argument.
  bool inWord = false;
  enum class Quote { none, single, dbl } quote = Quote::none;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    // Quoted characters are dealt with here and never reach the operator tests below. Quotes do
    // not end a word: a'b c'"d" gives the single word "ab cd".
    switch (quote) {
      case Quote::single:
        if (c == u'\'') {
          quote = Quote::none;
        } else {
          word += c;
        }
        continue;
      case Quote::dbl:
        if (c == u'"') {
          // Between double quotes a backslash escapes only these five characters; before any other
          // it stays, so "\a" keeps both characters. An escaped newline vanishes.
          quote = Quote::none;
        } else if (c == u'\\' && i + 1 < line.size() &&
                   QStringLiteral("$`\"\\\n").contains(line[i + 1])) {
          if (line[i + 1] != u'\n') word += line[i + 1];
          ++i;
        } else if (c == u'$' || c == u'`') {
          return refusedWords(QStringLiteral("expansion inside double quotes"));
        } else {
          word += c;
        }
        continue;
      case Quote::none:
        break;
    }
    if (c == u' ' || c == u'\t') {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else if (c == u'\'') {
      quote = Quote::single;
      inWord = true;
    } else if (c == u'"') {
      quote = Quote::dbl;
      inWord = true;
    } else if (c == u'\\') {
      if (i + 1 >= line.size()) return refusedWords(QStringLiteral("trailing backslash"));
      // A backslash and newline join two lines, and alone they start no word.
      if (line[i + 1] != u'\n') {
        word += line[i + 1];
        inWord = true;
      }
      ++i;
    } else if (QStringLiteral(";&|<>()\n").contains(c)) {
      return refusedWords(QStringLiteral("shell operator '%1'").arg(c == u'\n' ? QStringLiteral("\\n") : QString(c)));
    } else if (c == u'$' || c == u'`') {
      return refusedWords(QStringLiteral("expansion"));
    } else if (c == u'#' && !inWord) {
      return refusedWords(QStringLiteral("comment"));
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != Quote::none) return refusedWords(QStringLiteral("unterminated quote"));
  if (inWord) words << word;
  return words;
}

std::variant<QStringList, ShellWordsError> allowedTmuxArguments(const QString& line) {
  auto split = splitShellWords(line);
  if (auto* error = std::get_if<ShellWordsError>(&split)) return *error;
  QStringList words = std::get<QStringList>(std::move(split));
  // Only one leading "tmux" is dropped; a second would be looked up as a subcommand and refused.
  if (!words.isEmpty() && words.front() == QLatin1String("tmux")) words.removeFirst();
  if (words.isEmpty()) return refusedWords(QStringLiteral("no tmux command"));
  for (const QString& word : words) {
    // The splitter refuses only an unquoted ";". Quoted as 'a;b' it arrives here as part of a
    // word, so the finished words are checked again, option values included.
    if (word.contains(u';')) return refusedWords(QStringLiteral("';' in an argument"));
    if (word.contains(QLatin1String("#("))) return refusedWords(QStringLiteral("'#(' in an argument"));
  }
  const auto rule = tmuxAllowList().find(words.front());
  if (rule == tmuxAllowList().end()) return refusedWords(QStringLiteral("not allowed: ") + words.front());
  const TmuxSubcommandRule& r = rule->second;
  std::set<QString> seen;
  QStringList positionals;
  for (qsizetype i = 1; i < words.size(); ++i) {
    const QString& word = words[i];
    // The first positional ends option parsing: later words are positional even with a leading
    // dash.
    if (!positionals.isEmpty() || !word.startsWith(u'-') || word == QLatin1String("-")) {
      positionals << word;
      continue;
    }
    if (r.flags.count(word)) {
      seen.insert(word);
    } else if (r.valued.count(word)) {
      // The next word is taken as the value whatever it looks like. In "display-message -t -p" the
      // "-p" becomes the target, is not seen as a flag, and the line fails the required check.
      if (i + 1 >= words.size()) return refusedWords(word + QStringLiteral(" needs a value"));
      seen.insert(word);
      ++i;
    } else {
      return refusedWords(QStringLiteral("option %1 not allowed for %2").arg(word, words.front()));
    }
  }
  for (const QString& needed : r.required) {
    if (!seen.count(needed)) return refusedWords(QStringLiteral("%1 needs %2").arg(words.front(), needed));
  }
  if (!r.positionals.isEmpty()) {
    if (positionals != r.positionals) return refusedWords(QStringLiteral("%1: unexpected arguments").arg(words.front()));
  } else if (positionals.size() > r.maxFreePositionals) {
    return refusedWords(QStringLiteral("%1: unexpected arguments").arg(words.front()));
  }
  // The subcommand is still the first word.
  return words;
}

}  // namespace wendrake::peers
