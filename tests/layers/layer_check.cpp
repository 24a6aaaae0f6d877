// The layer check: every #include between two floors of the source tree must point down
// (see ARCHITECTURE.md, "Floors"). An arrow that points up or sideways fails the run unless
// the allow-list names it, and an allow-list entry that no longer occurs fails it too, so
// the list can only shrink.
//
//   layer_check <source root> <allow-list>   check the tree
//   layer_check --self-test                  check the checker on small trees of its own
//
// Plain C++ on purpose: it runs in every `make test` and must cost next to nothing.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One row of the floor table. The views point at string literals, which live as long as the
// program, so copying a row or holding a view from it is no problem.
struct Floor {
  std::string_view name;
  std::vector<std::string_view> folders;  // source folders that sit on this floor
  // Only the direct steps down are listed, because reaches() follows them further. "screens" names
  // just components and canvas views, yet it may include runtime/ through them. The names must be
  // spelled as in `name`: one that matches no floor is skipped and opens no way down.
  std::vector<std::string_view> below;    // floors it may include (and what they may)
};

// The direction of the tree, bottom first. A floor may include its own files and
// everything it reaches through `below`.
const std::vector<Floor>& floors() {
  // Built once and never changed, because floorOf and floorNamed hand out pointers into it and the
  // rest of the code compares floors by address. The folders end in a slash so that "app/models/"
  // does not match a folder such as "app/models_old/".
  static const std::vector<Floor> table = {
      {"runtime", {"runtime/"}, {}},
      {"core library", {"wendrake_core/"}, {}},
      {"route library", {"mesh_route/"}, {"runtime"}},
      {"voice library", {"asr_client/"}, {"route library", "runtime"}},
      {"host", {"host/"}, {"runtime"}},
      {"theme", {"app/theme/"}, {"runtime"}},
      {"records", {"app/models/", "app/utils/"}, {"theme", "runtime"}},
      {"canvas core", {"app/canvas/core/"}, {"records"}},
      {"services",
       {"app/services/", "app/navigation/", "app/l10n/", "app/config/",
        "app/native_core/", "app/canvas/ports/"},
       {"canvas core", "records", "voice library", "core library"}},
      {"providers", {"app/providers/"}, {"services"}},
      {"components", {"app/components/"}, {"providers"}},
      {"canvas views", {"app/canvas/ui/"}, {"providers"}},
      {"screens", {"app/screens/"}, {"components", "canvas views"}},
      {"main", {"app/main/"}, {"screens"}},
  };
  return table;
}

// Serves twice: scan() walks these folders, and resolve() takes an include that starts with one of
// them as written from the source root. A new top folder therefore belongs here as well as in the
// floor table; with a table entry alone its files would not be read.
const std::vector<std::string_view> kRoots = {"app", "runtime", "host", "asr_client", "mesh_route",
                                              "wendrake_core"};

// The longest matching folder wins, so a folder nested in another floor's folder could be given a
// floor of its own, whatever the order of the table. A path that matches no folder gives null,
// which scan() reports as a problem.
const Floor* floorOf(std::string_view path) {
  const Floor* best = nullptr;
  size_t bestLength = 0;
  for (const auto& floor : floors())
    for (auto folder : floor.folders)
      if (path.starts_with(folder) && folder.size() > bestLength) {
        best = &floor;
        bestLength = folder.size();
      }
  return best;
}

// Returns null for an unknown name, and both callers handle that.
const Floor* floorNamed(std::string_view name) {
  for (const auto& floor : floors())
    if (floor.name == name) return &floor;
  return nullptr;
}

// Depth-first walk down `below`. For screens to records it goes components, providers, services,
// canvas core, records and answers true; for components to screens no path exists, so a sideways
// or upward arrow answers false. No visited set is kept, so the table must stay free of cycles or
// the recursion would not end.
bool reaches(const Floor& from, const Floor& to) {
  // Comparing addresses is enough, since both floors come from the one static table.
  if (&from == &to) return true;
  for (auto name : from.below) {
    const Floor* next = floorNamed(name);
    if (next && reaches(*next, to)) return true;
  }
  return false;
}

// The provider container belongs to the wiring: only the providers floor and the floors
// above it may read it. Below them (a service, a record) an include of these headers is a
// back-arrow like an include of a provider's own header, though they sit in runtime/.
const std::vector<std::string_view> kWiringHeaders = {"runtime/providers/provider_container.h",
                                                      "runtime/providers/consumer.h"};
// Must equal a name in the floor table. If the floor is renamed only there, floorNamed finds
// nothing and readsContainerBelowWiring answers false for every include.
constexpr std::string_view kWiringFloor = "providers";

// The general rule cannot catch these includes: the headers sit in runtime/, which services
// reaches legally. This asks instead whether the including floor reaches "providers". Services
// does not, so it is refused; screens does, so it passes. The host does not reach it either and is
// refused too.
bool readsContainerBelowWiring(const Floor& from, const std::string& target) {
  // An exact comparison of the whole path, so other headers in runtime/providers/ stay open to the
  // lower floors.
  if (std::find(kWiringHeaders.begin(), kWiringHeaders.end(), target) == kWiringHeaders.end()) return false;
  // The runtime floor does not reach "providers", so without this exemption the container's own
  // headers could not include each other.
  if (from.name == "runtime") return false;
  const Floor* wiring = floorNamed(kWiringFloor);
  return wiring && !reaches(from, *wiring);
}

// The extension is compared with its dot and in its exact case. Files of other kinds are neither
// read nor required to sit on a floor.
bool isSource(const fs::path& file) {
  static const std::set<std::string> kinds = {".h", ".hpp", ".cpp", ".cc", ".c", ".mm"};
  return kinds.count(file.extension().string()) > 0;
}

// The header an #include line names, or nothing when the line is no include.
std::optional<std::string> includedName(const std::string& line) {
  // Works through one line by position, allowing blanks before the hash, after it and after the
  // keyword, so `  #  include "a.h"` gives a.h. A line that starts with slashes fails at the hash
  // test, which is how commented includes drop out.
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return std::nullopt;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
  at = line.find_first_not_of(" \t", at + 7);
  // An include through a macro, or a longer word such as include_next, has neither a quote nor an
  // angle bracket here and is passed over.
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return std::nullopt;
  // The closing sign must pair with the opening one. For "w.h" in quotes the opening is at 0 and
  // the end at 4, so three characters are taken from position 1.
  const char close = line[at] == '"' ? '"' : '>';
  const size_t end = line.find(close, at + 1);
  if (end == std::string::npos) return std::nullopt;
  return line.substr(at + 1, end - at - 1);
}

// What one walk over the tree yields. The set keeps an arrow once even if a file repeats the
// include, and its sorted order keeps the report the same from run to run.
struct Scan {
  std::set<std::string> backArrows;  // "from -> to", root-relative
  std::vector<std::string> problems;
  // Counts include lines, not distinct arrows. Includes within one floor and those refused by the
  // container rule are not in it.
  size_t arrowsBetweenFloors = 0;
};

// Includes are written from the source root ("app/services/..."); a bare name that sits
// beside the including file counts as that file. Anything else is a system or package
// header and not ours to place.
std::optional<std::string> resolve(const fs::path& root, const std::string& from, const std::string& name) {
  // Without a slash the whole name becomes `first`, so the test below also asks for a slash: a
  // header called just "app" is not a path from the root. A rooted name is returned without
  // looking on disk, so an arrow to a missing file is still judged.
  const std::string first = name.substr(0, name.find('/'));
  if (std::find(kRoots.begin(), kRoots.end(), first) != kRoots.end() && name.find('/') != std::string::npos)
    return name;
  // For runtime/r.cpp including "w.h" this gives runtime/w.h. Normalising matters for names with
  // dots: "../y/d.h" from app/services/x/ becomes app/services/y/d.h, and floorOf can match its
  // folder prefix.
  const fs::path beside = fs::path(from).parent_path() / name;
  // The error_code overload answers false instead of throwing when the path cannot be examined.
  std::error_code error;
  if (fs::is_regular_file(root / beside, error)) return beside.lexically_normal().generic_string();
  return std::nullopt;
}

// Places each source file on a floor, reads its includes line by line, places the targets and
// sorts the result into problems and back-arrows. It judges nothing as allowed; check() compares
// the back-arrows with the list.
Scan scan(const fs::path& root) {
  Scan result;
  for (auto top : kRoots) {
    const fs::path folder = root / top;
    std::error_code error;
    // A root folder that is absent is no fault. The trees of the self-test rely on this, as they
    // hold only the few folders a case needs.
    if (!fs::is_directory(folder, error)) continue;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
      if (entry.is_regular_file() && isSource(entry.path()))
        files.push_back(fs::relative(entry.path(), root).generic_string());
    // Directory iteration has no fixed order, so the files are sorted to keep `problems` in a
    // stable order.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const Floor* from = floorOf(file);
      // The folder has to be placed before its includes can be judged, so the file is reported
      // once and its contents are not read.
      if (!from) {
        result.problems.push_back(file + ": on no floor; place its folder in the floor table");
        continue;
      }
      std::ifstream in(root / file);
      std::string line;
      while (std::getline(in, line)) {
        const auto name = includedName(line);
        if (!name) continue;
        const auto target = resolve(root, file, *name);
        if (!target) continue;
        const Floor* to = floorOf(*target);
        // Happens for a name that starts with a known root but lies in no listed folder, such as a
        // header directly in app/.
        if (!to) {
          result.problems.push_back(file + ": includes " + *target + ", which is on no floor");
          continue;
        }
        // Must come before the general test, which would accept these includes as ordinary arrows
        // down to runtime.
        if (readsContainerBelowWiring(*from, *target)) {
          result.backArrows.insert(file + " -> " + *target);
          continue;
        }
        if (to == from) continue;
        ++result.arrowsBetweenFloors;
        if (!reaches(*from, *to)) result.backArrows.insert(file + " -> " + *target);
      }
    }
  }
  return result;
}

// Also strips a carriage return, so an allow-list with Windows line ends reads the same. Text of
// nothing but blanks gives an empty string.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Problems found while reading are carried along rather than stopping the reader, so one run shows
// them all.
struct AllowList {
  std::map<std::string, std::string> reasonOf;  // arrow -> reason
  std::vector<std::string> problems;
};

// Lines "[reason]" give the reason of the arrows listed below them; "#" lines are notes.
AllowList readAllowList(const fs::path& file) {
  AllowList list;
  std::ifstream in(file);
  // An unreadable list is a failure of the run, not an empty list.
  if (!in) {
    list.problems.push_back(file.string() + ": cannot be read");
    return list;
  }
  std::string line;
  std::string reason;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string text = trimmed(line);
    const std::string where = file.filename().string() + ":" + std::to_string(number) + ": ";
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // "[kept for now]" loses its first and last character and becomes the current reason. A
      // missing bracket or an empty pair clears the reason instead of keeping the previous one, so
      // the entries below cannot slip under the wrong heading.
      reason = text.back() == ']' ? trimmed(text.substr(1, text.size() - 2)) : std::string();
      if (reason.empty()) list.problems.push_back(where + "a reason must be written as [text]");
      continue;
    }
    const size_t arrow = text.find(" -> ");
    if (arrow == std::string::npos) {
      list.problems.push_back(where + "expected \"from -> to\", found \"" + text + "\"");
      continue;
    }
    // The arrow is rebuilt with single blanks around it, because check() compares it as text with
    // the arrows scan() writes. The 4 is the length of the separator.
    const std::string entry = trimmed(text.substr(0, arrow)) + " -> " + trimmed(text.substr(arrow + 4));
    // The entry is stored all the same, so its arrow is not reported a second time as running
    // against the floors.
    if (reason.empty()) list.problems.push_back(where + entry + " has no [reason] above it");
    // emplace leaves an existing entry alone, so the first reason stays and the duplicate is
    // reported.
    if (!list.reasonOf.emplace(entry, reason).second)
      list.problems.push_back(where + entry + " is listed twice");
  }
  return list;
}

struct Verdict {
  bool passed = false;
  std::string report;
};

// Compares the two sets both ways: arrows in the tree but not on the list, and entries on the list
// but not in the tree. Any failure, from the scan, the list or the comparison, fails the run.
Verdict check(const fs::path& root, const fs::path& allowFile) {
  const Scan found = scan(root);
  const AllowList allowed = readAllowList(allowFile);
  std::ostringstream out;
  std::vector<std::string> failures = found.problems;
  failures.insert(failures.end(), allowed.problems.begin(), allowed.problems.end());
  for (const auto& arrow : found.backArrows)
    if (!allowed.reasonOf.count(arrow)) failures.push_back("runs against the floors: " + arrow);
  for (const auto& [arrow, reason] : allowed.reasonOf)
    if (!found.backArrows.count(arrow))
      failures.push_back("allow-list entry no longer occurs, remove it: " + arrow);
  for (const auto& failure : failures) out << failure << "\n";
  // The summary is printed on success as well, and its count of back-arrows includes the allowed
  // ones.
  out << found.arrowsBetweenFloors << " includes between floors, " << found.backArrows.size()
      << " against the direction, " << allowed.reasonOf.size() << " on the allow-list\n";
  return {failures.empty(), out.str()};
}

// --- self-test: small trees with one known fault each -------------------------------

struct TempTree {
  fs::path root;
  explicit TempTree(const std::string& tag) {
    // The process id keeps runs at the same time apart, and the tag keeps the cases of one run
    // apart.
    root = fs::temp_directory_path() / ("layer_check_" + tag + "_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since stray files would
    // be scanned too.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~TempTree() {
    // The error is swallowed because a destructor must not throw.
    std::error_code error;
    fs::remove_all(root, error);
  }
  void write(const std::string& path, const std::string& text) const {
    // ofstream does not create folders, so they are made first. The temporary stream closes at the
    // end of its statement, and the text is on disk before check() reads it.
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
};

// Runs check() whole, from files on disk to the report text, so reading, resolving and comparing
// are tested together. All cases run even after one has failed.
int selfTest() {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string allow;
    bool passes;
    // May span several report lines, as the back-arrows come out sorted.
    std::string mentions;  // a text the report must hold
  };
  const std::string reason = "[kept for now]\n";
  const std::vector<Case> cases = {
      {"downward arrows pass",
       {{"app/screens/a.cpp", "#include \"app/components/b.h\"\n#include \"app/providers/c.h\"\n#include <QWidget>\n"},
        {"app/components/b.h", "#include \"app/services/x/d.h\"\n"},
        {"app/services/x/d.h", "#include \"app/models/e.h\"\n#include \"runtime/f.h\"\n"},
        {"app/providers/c.h", ""}, {"app/models/e.h", ""}, {"runtime/f.h", ""}},
       "", true, "0 against the direction"},
      {"a service reading a provider fails",
       {{"app/services/x/d.cpp", "  #  include \"app/providers/c.h\"\n"}, {"app/providers/c.h", ""}},
       "", false, "runs against the floors: app/services/x/d.cpp -> app/providers/c.h"},
      {"a service reading the provider container fails, the wiring may",
       {{"app/services/x/d.cpp", "#include \"runtime/providers/provider_container.h\"\n"},
        {"app/services/x/e.h", "#include \"runtime/providers/consumer.h\"\n#include \"runtime/providers/notifier.h\"\n"},
        {"app/providers/c.cpp", "#include \"runtime/providers/provider_container.h\"\n"},
        {"app/screens/s/v.cpp", "#include \"runtime/providers/consumer.h\"\n"},
        {"runtime/providers/consumer.h", "#include \"runtime/providers/provider_container.h\"\n"},
        {"runtime/providers/provider_container.h", ""}, {"runtime/providers/notifier.h", ""}},
       "", false, "app/services/x/d.cpp -> runtime/providers/provider_container.h\nruns against the floors: app/services/x/e.h -> runtime/providers/consumer.h\n"},
      {"a component reading a screen fails",
       {{"app/components/b.cpp", "#include <app/screens/s/v.h>\n"}, {"app/screens/s/v.h", ""}},
       "", false, "app/components/b.cpp -> app/screens/s/v.h"},
      {"sideways between two top floors fails",
       {{"app/canvas/ui/v.cpp", "#include \"app/components/b.h\"\n"}, {"app/components/b.h", ""}},
       "", false, "app/canvas/ui/v.cpp -> app/components/b.h"},
      {"the host reaching into the app fails",
       {{"host/main.cpp", "#include \"app/main/my_app.h\"\n"}, {"app/main/my_app.h", ""}},
       "", false, "host/main.cpp -> app/main/my_app.h"},
      {"a header beside its file is placed by its folder",
       {{"runtime/r.cpp", "#include \"w.h\"\n"}, {"runtime/w.h", "#include \"app/models/m.h\"\n"},
        {"app/models/m.h", ""}},
       "", false, "runtime/w.h -> app/models/m.h"},
      {"an allowed back-arrow passes",
       {{"app/services/x/d.cpp", "#include \"app/providers/c.h\"\n"}, {"app/providers/c.h", ""}},
       reason + "app/services/x/d.cpp -> app/providers/c.h\n", true, "1 on the allow-list"},
      {"an allow-list entry that no longer occurs fails",
       {{"app/services/x/d.cpp", "#include \"app/models/m.h\"\n"}, {"app/models/m.h", ""}},
       reason + "app/services/x/d.cpp -> app/providers/c.h\n", false,
       "no longer occurs, remove it: app/services/x/d.cpp -> app/providers/c.h"},
      {"an entry without a reason fails",
       {{"app/services/x/d.cpp", "#include \"app/providers/c.h\"\n"}, {"app/providers/c.h", ""}},
       "app/services/x/d.cpp -> app/providers/c.h\n", false, "has no [reason] above it"},
      {"an entry listed twice fails",
       {{"app/services/x/d.cpp", "#include \"app/providers/c.h\"\n"}, {"app/providers/c.h", ""}},
       reason + "app/services/x/d.cpp -> app/providers/c.h\napp/services/x/d.cpp -> app/providers/c.h\n",
       false, "is listed twice"},
      {"a folder on no floor fails",
       {{"app/gadgets/g.cpp", "#include \"runtime/f.h\"\n"}, {"runtime/f.h", ""}},
       "", false, "app/gadgets/g.cpp: on no floor"},
      {"commented and system includes are not arrows",
       {{"app/services/x/d.cpp", "// #include \"app/providers/c.h\"\n#include <vector>\n#include \"qcoro/qcoro.h\"\n"},
        {"app/providers/c.h", ""}},
       "", true, "0 includes between floors"},
  };
  int failed = 0;
  int index = 0;
  for (const auto& c : cases) {
    TempTree tree(std::to_string(index++));
    for (const auto& [path, text] : c.files) tree.write(path, text);
    // Lies beside the root folders, not in one, so the scan does not come across it.
    tree.write("allow.txt", c.allow);
    const Verdict verdict = check(tree.root, tree.root / "allow.txt");
    // The verdict alone is not enough: a case could fail for another cause than the one it is
    // about, so the report must name it.
    const bool ok = verdict.passed == c.passes && verdict.report.find(c.mentions) != std::string::npos;
    std::cout << (ok ? "[ ok ] " : "[FAIL] ") << c.name << "\n";
    if (!ok) {
      std::cout << "  expected to " << (c.passes ? "pass" : "fail") << " mentioning \"" << c.mentions
                << "\"; report:\n" << verdict.report;
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

// Exit codes: 0 for a pass, 1 for a failed check or self-test, 2 for a wrong call.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--self-test") return selfTest();
  if (argc != 3) {
    std::cerr << "usage: layer_check <source root> <allow-list> | layer_check --self-test\n";
    return 2;
  }
  const Verdict verdict = check(argv[1], argv[2]);
  std::cout << verdict.report;
  return verdict.passed ? 0 : 1;
}
