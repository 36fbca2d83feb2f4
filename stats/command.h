// orvstats as a whole, from its command line to the end of the run, for main and for
// whatever else runs the program in-process.
#pragma once

// Parses the command line (ArgV[0] is the program name) into Wants and ConfigFile,
// then runs: premain, the banner, the configuration's messages, the command line's
// warnings, the wanted reports, the user file closed. No argument, -h or -?, or a
// command line that asks for no report show the usage screen instead (after the
// warnings of the flags before it), and no flag after -h or -? is read. Returns the exit status
// (exit_status.h): 2 when an argument or flag was not understood, once the reports asked for have
// run; 1 when the user file cannot be opened; 0 otherwise. A run that cannot go on
// (a report file that cannot be written, say) does not return: it ends the process
// through abnormal_end, status 3.
int orvstats_main(int ArgC, char** ArgV);
