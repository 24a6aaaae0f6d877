#pragma once
// How to install, sign in to and use the account's command-line client. Every
// command shown copies with one tap; the page runs nothing itself.

#include <array>

#include <QString>

#include "app/screens/settings/settings_page_kit.h"

namespace wendrake {

// The product's public web site, under which the install scripts and pages live.
inline constexpr const char* kProductSiteAddress = "https://wendrake.vornix.io";

struct CliCommand {
  const char* command;
  const char* description;
};
inline constexpr std::array<CliCommand, 11> kCliCommonCommands{{
    {"wendrake status", "What's running across all your machines"},
    {"wendrake panes -m <machine>", "Session \u25B8 window \u25B8 pane tree for a machine"},
    {"wendrake pane %3", "Briefing, state, cwd + recent output for one pane"},
    {"wendrake pane %3 --content", "Raw scrollback via the data substrate"},
    {"wendrake tail %3", "Stream a pane live (SSE)"},
    {"wendrake agents --needs-you", "Agent panes waiting on you"},
    {"wendrake search \"\u2026\"", "Rank panes & work items across machines"},
    {"wendrake work", "Resume candidates with machine, cwd, suggested command"},
    {"wendrake context %3", "Read another agent's recent conversation / IR"},
    {"wendrake doctor -m <machine>", "Reachability & route diagnostics"},
    {"wendrake costs", "Per-account LLM cost rollup"},
}};

inline constexpr const char* kCliLoginCommand = "wendrake login";
inline constexpr const char* kCliHeadlessLogin = "wendrake login --username <you> --password <pw>";
inline constexpr const char* kCliTokenExport = "export WENDRAKE_ACCESS_TOKEN=<token>";
inline constexpr const char* kCliMcpCommand = "wendrake mcp";

// The install lines for the site address: the client alone, and with the daemon.
QString cliStandaloneInstall(const QString& site);
QString cliBundleInstall(const QString& site);
// The pairing page as the sign-in hint names it: host and path, without scheme.
QString cliPairingPage(const QString& site);

class CliInfoScreen : public RebuildingSettingsPage {
 public:
  static constexpr Millis kCopiedSnackDuration{2000};

  explicit CliInfoScreen(QWidget* parent = nullptr);
  ~CliInfoScreen() override;

  // Puts `text` on the clipboard and says so in a snack bar.
  void _copy(const QString& text);

 protected:
  QString pageTitle(Consumer& c) override;
  void buildBody(Consumer& c, QVBoxLayout* column) override;

 private:
  void _openReference();
};

// Object names, for tests: command rows "cliCommand-<i>", code blocks "cliCode-<i>"
// in page order.
inline constexpr const char* kCliReferenceButtonName = "cliReference";

}  // namespace wendrake
