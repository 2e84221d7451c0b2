// A file of the core that calls up into the reports: linked whole with the
// core alone, as its links-alone program is, it must not link. The test
// that builds it expects the build to fail.
#include <vector>

#include "tickstat/core/fleet.h"
#include "tickstat/report/report.h"

namespace tickstat {

std::string a_call_up()
{
    const std::vector<input> none;
    return json_report(none, summarize_fleet(none));
}

}  // namespace tickstat
