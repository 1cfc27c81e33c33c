#pragma once
// The quicklooks of a day as PNG files, for a web server to publish:
// OUT/YYYYMMDD_<panel>.png, each drawn offscreen with the Day tab's panel
// code and put in place whole.
#include <string>
#include <vector>

#include "core/day/day_data.h"

namespace rdc::day {

// The size of every picture; the temperature panel is taller when it holds
// the scan's profiles too, so each map keeps its height.
constexpr int kQuicklookWidth = 1200, kQuicklookHeight = 500, kQuicklookTallHeight = 800;

// Draws every panel the day has data for into outDir (made if missing),
// each through a hidden temporary (.NAME.tmp) renamed over NAME once whole
// and synced, so a reader finds the old picture or the new one, never part
// of one. Temporaries left by an earlier run that ended mid-write go first.
// A panel that fails leaves its old picture; the others are still drawn.
// False with *error (every failure, joined) when any failed. Needs a
// QApplication (see ui/headless_qt.h).
bool write_quicklooks(const DayData& day, const std::string& outDir, std::string* error,
                      std::vector<std::string>* written = nullptr);

// Removes the temporaries an interrupted write_quicklooks left in outDir.
void remove_quicklook_temporaries(const std::string& outDir);

}  // namespace rdc::day
