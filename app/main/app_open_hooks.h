#pragma once
// The application's opening hooks: route and location openings reach the pane-open
// router, which lives above the layers that apply them. The program's scope installs
// them; so does anything that builds the whole client without the program.

namespace wendrake {

struct OpenLocationHooks;
struct RouteApplyHooks;

RouteApplyHooks appRouteApplyHooks();
OpenLocationHooks appOpenLocationHooks();

}  // namespace wendrake
