// The fifteen reports. Each reads the user file through for_each_user, writes its own
// file between the page header and footer, and closes it before returning.
#pragma once

void TTDK();  // top ten downloaders by Kbyte
void TTDN();  // top ten downloaders by number
void TTUK();  // top ten uploaders by Kbyte
void TTUN();  // top ten uploaders by number
void TTCL();  // top ten callers
void TTMP();  // top ten message posters
void TTTL();  // top ten time leeches
void TTMS();  // miscellaneous statistics
void CLBD();  // number of calls breakdown
void DOBB();  // user age breakdown
void TWIT();  // twit list
void BDAY();  // birthday list
void ULST();  // user list
void COMP();  // users' computer types
void UGRP();  // security group breakdown
