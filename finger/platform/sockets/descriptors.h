// The process's descriptors: how many it may open, and how many are open.
#pragma once

// Raises the soft limit on open descriptors to the hard limit (a server that holds
// many callers at once wants all it may have) and returns the limit now in force.
long raise_descriptor_limit();

// The number of descriptors open in this process now.
int open_descriptors();
