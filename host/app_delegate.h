#pragma once
// The application's answers to the platform's lifecycle questions.

class QApplication;

namespace wendrake {

class AppDelegate {
 public:
  // Closing the last window quits the program.
  bool shouldQuitAfterLastWindowClosed() const { return true; }
  // Window restoration state is always stored securely; Qt keeps none, so nothing acts on it.
  bool supportsSecureRestorableState() const { return true; }

  // Applies the answers to `app`.
  void attach(QApplication& app) const;
};

}  // namespace wendrake
