// The beep on each connection, as the PC speaker would give it.
#pragma once

// The three-tone beep: 1600 Hz 50 ms, 800 Hz 25 ms, 1600 Hz 25 ms on a virtual
// console; one BEL on another terminal; nothing otherwise. Never fails.
void beep_three_tones();
