// Placeholder entry until the engine interface lands.
extern "C" int wendrake_app_entry(void*) { return 0; }
