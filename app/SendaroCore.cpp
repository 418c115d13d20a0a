// Anchors the program's core library, whose other sources are gathered from the subsystem folders.
