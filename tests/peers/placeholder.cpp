namespace wendrake::peers {}
