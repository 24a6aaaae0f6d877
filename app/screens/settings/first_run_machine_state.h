#pragma once
// Whether a computer of the account is connected yet, as the computers card tells
// a new user: none known, none up, or connected.

namespace wendrake {

enum class FirstRunMachineState { none, offline, connected };

}  // namespace wendrake
