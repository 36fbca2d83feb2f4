// orvstats: the report generator (command.h).
#include "command.h"
#include "platform/console.h"

int main(int argc, char** argv) { normal_end(orvstats_main(argc, argv)); }
