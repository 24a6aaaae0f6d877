#pragma once
// The speech lexicon: words the recogniser should expect, globally and per project.
// Its editing and sync belong to the voice settings; until they exist it is empty.

#include <map>
#include <optional>

#include <QString>
#include <QStringList>

namespace wendrake {

struct AsrLexicon {
  QStringList globalTerms;
  std::map<QString, QStringList> projectTerms;  // by project (folder) name

  // The project's terms, then the global ones, each once ignoring case; only the
  // global terms without a known project.
  QStringList termsFor(const std::optional<QString>& project) const;
  bool operator==(const AsrLexicon&) const = default;
};

}  // namespace wendrake
