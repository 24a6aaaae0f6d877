#pragma once
// Fills the page-registry entries of the privacy, language, machine-switch, file-drop,
// licence and command-line pages, the what's new sheet and the update row.

namespace wendrake {

struct SettingsPages;

void addPrivacyAboutAndMachinePages(SettingsPages& pages);

}  // namespace wendrake
