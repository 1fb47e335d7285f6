// Songs of many shapes for the cue sheet, written with the project's XM
// writer: every order starts with a square-wave note, so the sound changes
// where the order does.
#pragma once

#include <vector>

#include "xm_writer.h"

namespace cue_songs {

// `orders` orders of one `rows`-row pattern; `speed` ticks a row at 125 BPM
// (20 ms a tick).
xm::Module even_song(int orders, int rows, int speed);

// Orders of 8 rows, 60 ms a row, played 0, 5, 6, 7, back to 1, 2, 3, 4, 8:
// order 0 jumps to 5 (B05), order 7 back to 1, order 4 on to 8, where the
// song ends; order 2's eight rows loop three times over (E60 / E62).
xm::Module jumping_song();

// Two subsongs: orders 0 to 4 (order 4 jumps back to 0) and orders 5 to 12
// (order 12 jumps back to 5); 8 rows of 60 ms an order.
xm::Module two_subsong_song();

}  // namespace cue_songs
