// Opening files for reading as DOS finds names. The exact name is tried first; if it
// does not exist, each path component is matched against its directory ignoring
// ASCII case, and a component ending in a single "." (DOS: no extension) also
// matches the same name without the dot. A '\\' is taken as '/'.
#pragma once

// Opens `path` read-only. Returns a descriptor, or -1 with errno set.
int dos_open_read(const char* path);

// Copies `path` into `out` (capacity `size`) with every '\\' turned into '/'.
void dos_path(const char* path, char* out, int size);
