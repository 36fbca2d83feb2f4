// orvstats as a whole, from its command line to the end of the run, for main and for
// whatever else runs the program in-process.
#pragma once

// Parses the command line (ArgV[0] is the program name) into Wants and ConfigFile,
// then runs: premain, intro, the user file closed. No argument, -h or -? show the
// usage screen instead, and no flag after them is read. Returns the exit status:
// 0, also when the usage screen was shown or the user file could not be opened.
// A run that cannot go on (a report file that cannot be written, say) does not
// return: it ends the process through abnormal_end.
int orvstats_main(int ArgC, char** ArgV);
