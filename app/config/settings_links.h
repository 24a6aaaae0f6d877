#pragma once
// Outside addresses the settings' about rows show and open.

namespace wendrake {

inline constexpr const char* kMakerCompanyName = "Vornix";
inline constexpr const char* kMakerWebDomain = "vornix.io";
inline constexpr const char* kMakerWebAddress = "https://vornix.io";
// The public repository of the specifications and the change log.
inline constexpr const char* kSpecsRepositoryAddress = "https://github.com/vornix/wendrake-specs";
// The project this client was first based on.
inline constexpr const char* kOriginRepositoryAddress = "https://github.com/orvanel/ferrox";

}  // namespace wendrake
