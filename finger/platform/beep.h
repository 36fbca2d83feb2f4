// The beep on each connection, as the PC speaker would give it.
#pragma once

// The three-tone beep: 1600 Hz 50 ms, 800 Hz 25 ms, 1600 Hz 25 ms on a virtual
// console; one BEL on another terminal; nothing otherwise. Never fails.
//
// With `wait`, returns once the tones are over (tapperdi, whose process may end right
// after its reply). Without, returns at once: the tones play on a thread of their own,
// and a beep asked for while one plays (or, on a terminal, within its 100 ms) is the
// same beep, so a flood of connections neither holds the server nor drums on the
// console.
void beep_three_tones(bool wait);
