// Fuzz target: whatever bytes arrive as an input, and however they are split
// into chunks, tickstat must either reject them with an error or summarise
// them and render every report, without a crash, a hang or a sanitizer
// report; and where the input is settled, chunking must not change the
// samples or the line an error is found on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tickstat/read.h"
#include "tickstat/report/report.h"
#include "tickstat/stats.h"
#include "tickstat/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tickstat::samples whole = tickstat::parse_samples(bytes);

    // The same bytes in chunks whose sizes the first byte picks.
    tickstat::sample_reader reader;
    const std::size_t step = size > 0 ? 1 + data[0] % 7 : 1;
    for (std::size_t k = 0; k < size && reader.feed(bytes.substr(k, step)); k += step) {
    }
    reader.finish();
    if (reader.values() != whole.values || reader.error().has_value() != whole.error.has_value() ||
        (whole.error && reader.error()->line != whole.error->line)) {
        std::abort();
    }

    // The input's bytes as a name, too: every report must take any name.
    const std::string name(bytes.substr(0, 24));
    static_cast<void>(tickstat::display_name(name, 10));
    if (whole.error) {
        return 0;
    }
    const std::vector<tickstat::input> inputs{tickstat::judged(name, tickstat::summarize(whole.values)),
                                              tickstat::judged("-", tickstat::summarize(whole.values))};
    const tickstat::fleet_summary fleet = tickstat::summarize_fleet(inputs, {{name, "a reason"}});
    static_cast<void>(tickstat::text_report(inputs, 80));
    static_cast<void>(tickstat::fleet_report(inputs, fleet, tickstat::sort_key::verdict, 80));
    static_cast<void>(tickstat::csv_report(inputs, fleet, tickstat::sort_key::mean));
    static_cast<void>(tickstat::json_report(inputs, fleet));
    static_cast<void>(tickstat::svg_report(inputs));
    static_cast<void>(tickstat::fleet_svg_report(inputs, fleet));
    return 0;
}
