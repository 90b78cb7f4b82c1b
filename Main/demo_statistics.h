// The benchmark game's end-of-game statistics as the demo shows them: the
// report from the template in the data tree, and the same record written as
// a trailer block and read back.
#pragma once

#include <string>
#include <vector>

class CWorld;

// The report lines of the world's record, then one line on the record read
// back from its trailer block (or what went wrong).
std::vector<std::string> MakeDemoStatisticsReport(CWorld* world);
