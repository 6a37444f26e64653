// A board's readings as metric families: names in base units with the sentrim_ prefix, one
// label set per sensor, fan, rail, disk or limit. A reading that failed is left out and counted
// in sentrim_scrape_failed_readings. Pure: no I/O.
#pragma once

#include "board_snapshot.h"
#include "exposition_text.h"

namespace sentrim::exporter {

// The families of `snapshot`, and sentrim_up and sentrim_scrape_duration_seconds (`seconds`,
// the time the board took to read).
void addBoardMetrics(ExpositionPage& page, const BoardSnapshot& snapshot, double seconds);

}  // namespace sentrim::exporter
