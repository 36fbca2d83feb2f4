// The top-ten table, its insertion walk and the top-ten page writer.
#pragma once

#include <cstdint>

constexpr int kTopTenRows = 10;  // rows 0..9 are the top ten, row 0 highest
constexpr int kTopTenNameWidth = 36;

typedef struct _Top_Ten_Report {
  char name[kTopTenNameWidth];  // at most 35 characters
  int32_t data;                 // the ranked value
} TTR;

// Rows 0..9 in non-increasing order of data; row 10 receives the row pushed out of
// the top ten and is never written or compared.
extern TTR TTRA[kTopTenRows + 1];

// Clears rows 0..9 of `table` (empty names, data 0); row 10 is left alone.
void clear_rows(TTR* table);

// Moves rows pos..9 of `table` down one row (row 9 into row 10).
void move_rows_down(TTR* table, int pos);

// Ranks `value` for `name` into `table` by the insertion walk: it starts at row 4,
// takes a direction on its first move and never turns. Among equal values the
// newcomer takes the place of the first equal row the walk meets; a value below
// row 9 is left out.
void rank(TTR* table, const char* name, int32_t value);

// movedown(pos) on TTRA.
void movedown(int16_t pos);

// Writes the top-ten page of TTRA rows 0..9 to `outfile`: header, column heading,
// ten rows with `ext` after each value, footer.
void output(const char* outfile, const char* title, const char* ext);
