#include "scan.h"

#include "config/text.h"

bool is_sysop(const char* name) { return same_text_ignoring_case(name, config.sysop); }
