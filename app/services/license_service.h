#pragma once
// The licence entries of the licence page. Registering only installs a collector;
// the texts are read from the application's resources when a page collects them.

#include <functional>

#include <QString>

namespace wendrake {

struct LicenseEntry {
  QString packageName;
  QString text;  // line breaks kept
  bool operator==(const LicenseEntry&) const = default;
};

// Called once per entry as soon as its texts are read; returning false stops the
// collection (the page stopped listening).
using LicenseSink = std::function<bool(const LicenseEntry&)>;
using LicenseCollector = std::function<void(const LicenseSink&)>;

// The process-wide list of collectors, in registration order.
class LicenseRegistry {
 public:
  static void addCollector(LicenseCollector collector);
  static int collectorCount();
  // Runs every collector in order until the sink returns false.
  static void collect(const LicenseSink& sink);
  // Tests only.
  static void reset();
};

class LicenseService {
 public:
  // On the first call only: registers the collector of the five entries.
  static void registerLicenses();
  // Tests only: lets registerLicenses() register again.
  static void resetForTests();
};

}  // namespace wendrake
