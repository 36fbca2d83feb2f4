// The beep on each connection, as the PC speaker would give it.
#pragma once

// The three-tone beep: 1600 Hz 50 ms, 800 Hz 25 ms, 1600 Hz 25 ms on a virtual
// console; one BEL on another terminal; nothing otherwise. Never fails.
//
// With `wait`, returns once the tones are over or the BEL is written (tapperdi, whose
// process may end right after its reply). Without, returns at once: the beep is made
// by a thread of its own, so that neither the tones nor a terminal that takes no
// bytes (stopped by XOFF) ever holds the server. Each call gets its BEL, however close
// together; a beep asked for while the console's tones play is those tones, so a
// flood of connections does not drum on the console.
void beep_three_tones(bool wait);
