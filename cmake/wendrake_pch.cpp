// The precompiled header target needs one source of its own.
