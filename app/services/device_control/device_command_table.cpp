// The command table and the remote allow-list: constant data, looked up by exact,
// case-sensitive name. The table holds commands that no channel reaches (they are
// not on the allow-list) so that scripted checks inside the process can run them.
#include <array>
#include <string_view>

#include "app/services/device_control/device_command_runner.h"

namespace wendrake {

namespace {

constexpr std::array<std::string_view, 30> kRemoteAllowList = {
    "status",           "frameStats",         "frame-stats",          "canvasStage",     "canvas-stage",
    "canvasFocus",      "canvas-focus",       "connections",          "panes",           "listPanes",
    "accountInfo",      "account-info",       "openPane",             "open-pane",       "selectPane",
    "select-pane",      "selectActivePane",   "select-active-pane",   "releaseViewport", "release-viewport",
    "switchPaneSequence", "switch-pane-sequence", "screenshot",       "commitInput",     "commit-input",
    "openTessarch",     "open-tessarch",      "rokidStatus",          "rokid-status",    "rokid_status",
};

}  // namespace

bool DeviceCommandRunner::remotelyAllowed(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  for (std::string_view each : kRemoteAllowList)
    if (each == wanted) return true;
  return false;
}

std::span<const DeviceCommandRunner::TableRow> DeviceCommandRunner::_table() {
  using R = DeviceCommandRunner;
  static const TableRow kTable[] = {
      {"status", &R::_status},
      {"frameStats", &R::_frameStats},
      {"frame-stats", &R::_frameStats},
      {"canvasStage", &R::_canvasStage},
      {"canvas-stage", &R::_canvasStage},
      {"canvasFocus", &R::_canvasFocus},
      {"canvas-focus", &R::_canvasFocus},
      {"connections", &R::_connections},
      {"upsertConnection", &R::_upsertConnection},
      {"upsert-connection", &R::_upsertConnection},
      {"setHubUrl", &R::_setHubUrlOverride},
      {"set-hub-url", &R::_setHubUrlOverride},
      {"setHubUrlOverride", &R::_setHubUrlOverride},
      {"set-hub-url-override", &R::_setHubUrlOverride},
      {"disconnectSession", &R::_disconnectSession},
      {"disconnect-session", &R::_disconnectSession},
      {"panes", &R::_panes},
      {"listPanes", &R::_panes},
      {"openPane", &R::_openPane},
      {"open-pane", &R::_openPane},
      {"selectPane", &R::_selectPaneInCurrentScreen},
      {"select-pane", &R::_selectPaneInCurrentScreen},
      {"selectActivePane", &R::_selectPaneInCurrentScreen},
      {"select-active-pane", &R::_selectPaneInCurrentScreen},
      {"resizePane", &R::_resizePane},
      {"resize-pane", &R::_resizePane},
      {"pinchReflow", &R::_resizePane},
      {"pinch-reflow", &R::_resizePane},
      {"releaseViewport", &R::_releaseViewport},
      {"release-viewport", &R::_releaseViewport},
      {"assertTerminal", &R::_assertTerminal},
      {"assert-terminal", &R::_assertTerminal},
      {"switchPaneSequence", &R::_switchPaneSequence},
      {"switch-pane-sequence", &R::_switchPaneSequence},
      {"fileSmoke", &R::_fileSmoke},
      {"file-smoke", &R::_fileSmoke},
      {"fileSmokeDirect", &R::_fileSmokeDirect},
      {"file-smoke-direct", &R::_fileSmokeDirect},
      {"uploadStateScenarios", &R::_uploadStateScenarios},
      {"upload-state-scenarios", &R::_uploadStateScenarios},
      {"chaos", &R::_setChaos},
      {"setChaos", &R::_setChaos},
      {"set-chaos", &R::_setChaos},
      {"screenshot", &R::_screenshot},
      {"signIn", &R::_signIn},
      {"sign-in", &R::_signIn},
      {"signUp", &R::_signUp},
      {"sign-up", &R::_signUp},
      {"createEnrollmentCode", &R::_createEnrollmentCode},
      {"create-enrollment-code", &R::_createEnrollmentCode},
      {"accountInfo", &R::_accountInfo},
      {"account-info", &R::_accountInfo},
      {"openTessarch", &R::_openTessarch},
      {"open-tessarch", &R::_openTessarch},
      {"startTessarchOnboarding", &R::_startTessarchOnboarding},
      {"start-tessarch-onboarding", &R::_startTessarchOnboarding},
      {"submitTessarch", &R::_submitTessarch},
      {"submit-tessarch", &R::_submitTessarch},
      {"answerTessarchQuestion", &R::_answerTessarchQuestion},
      {"answer-tessarch-question", &R::_answerTessarchQuestion},
      {"rokidStatus", &R::_rokidStatus},
      {"rokid-status", &R::_rokidStatus},
      {"rokid_status", &R::_rokidStatus},
      {"wallShow", &R::_wallShow},
      {"wall-show", &R::_wallShow},
      {"wallEnter", &R::_wallShow},
      {"wall-enter", &R::_wallShow},
      {"wallState", &R::_wallState},
      {"wall-state", &R::_wallState},
      {"wallPush", &R::_wallPush},
      {"wall-push", &R::_wallPush},
      {"wallFocus", &R::_wallFocus},
      {"wall-focus", &R::_wallFocus},
      {"wallUndo", &R::_wallUndo},
      {"wall-undo", &R::_wallUndo},
      {"sendText", &R::_sendText},
      {"send-text", &R::_sendText},
      {"openUploadSheet", &R::_openUploadSheet},
      {"open-upload-sheet", &R::_openUploadSheet},
      {"openAddMachine", &R::_openAddMachine},
      {"open-add-machine", &R::_openAddMachine},
      {"commitInput", &R::_commitInput},
      {"commit-input", &R::_commitInput},
  };
  return kTable;
}

const DeviceCommandRunner::TableRow* DeviceCommandRunner::_tableRow(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  for (const TableRow& row : _table())
    if (utf8 == row.spelling) return &row;
  return nullptr;
}

QStringList DeviceCommandRunner::_tableSpellings() {
  QStringList out;
  for (const TableRow& row : _table()) out << QString::fromLatin1(row.spelling);
  return out;
}

}  // namespace wendrake
