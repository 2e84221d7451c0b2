// Fuzz target: whatever bytes arrive as an input, and however they are split
// into chunks, tickstat must either reject them with an error or summarise
// them and render every report, without a crash, a hang or a sanitizer
// report; and where the input is settled, chunking must not change the
// samples or the line an error is found on. The same bytes are read as a
// facts file too, which chunking must not change either, and joined to the
// runs for every report that shows facts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tickstat/core/facts.h"
#include "tickstat/core/read.h"
#include "tickstat/core/shared.h"
#include "tickstat/core/stats.h"
#include "tickstat/core/utf8.h"
#include "tickstat/report/report.h"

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

    tickstat::parsed_facts facts = tickstat::parse_facts(bytes);
    tickstat::facts_reader facts_reader;
    for (std::size_t k = 0; k < size && facts_reader.feed(bytes.substr(k, step)); k += step) {
    }
    facts_reader.finish();
    if (facts_reader.error().has_value() == facts.table.has_value() ||
        (facts.table && (facts_reader.table().rows() != facts.table->rows() ||
                         facts_reader.table().malformed_count != facts.table->malformed_count))) {
        std::abort();
    }

    // The input's bytes as a name, too: every report must take any name.
    const std::string name(bytes.substr(0, 24));
    static_cast<void>(tickstat::display_name(name, 10));
    if (!whole.error) {
        const std::vector<tickstat::input> inputs{tickstat::judged(name, tickstat::summarize(whole.values)),
                                                  tickstat::judged("-", tickstat::summarize(whole.values))};
        const tickstat::fleet_summary fleet = tickstat::summarize_fleet(inputs, {{name, "a reason"}});
        static_cast<void>(tickstat::text_report(inputs, 80));
        static_cast<void>(tickstat::fleet_report(inputs, fleet, {.colour = true}, 80));
        static_cast<void>(tickstat::csv_report(inputs, fleet, tickstat::sort_key::mean));
        static_cast<void>(tickstat::json_report(inputs, fleet));
        static_cast<void>(tickstat::svg_report(inputs));
        static_cast<void>(tickstat::fleet_svg_report(inputs, fleet));
    }
    if (facts.table) {
        // Facts about a small fleet whose hosts the corpus's facts name.
        const std::vector<std::int64_t> fine{1000, 1001, 1002, 1003};
        const std::vector<std::int64_t> held_up{1000, 1001, 1030, 1031};
        std::vector<tickstat::input> inputs;
        for (const std::string host : {"runs/web-1.txt", "runs/web-2.txt", "runs/web-3.txt", "web-4", "-"}) {
            inputs.push_back(
                tickstat::judged(host, tickstat::summarize(host == "runs/web-2.txt" ? fine : held_up)));
        }
        inputs.push_back(tickstat::judged(name, tickstat::summarize(fine)));
        const tickstat::fleet_summary fleet = tickstat::summarize_fleet(inputs, {{name, "a reason"}});
        tickstat::fleet_facts ff{name, std::move(*facts.table), {}, {}, std::nullopt};
        ff.join = tickstat::join_facts(ff.table, inputs, "/");
        ff.shared = tickstat::find_shared(inputs, ff.table, ff.join, 0.5);
        ff.by = tickstat::tabulate_by(inputs, ff.table, ff.join, 0, 2);
        static_cast<void>(tickstat::fleet_report(inputs, fleet, {.top = 3}, 80, &ff));
        static_cast<void>(tickstat::csv_report(inputs, fleet, tickstat::sort_key::mean, &ff));
        static_cast<void>(tickstat::json_report(inputs, fleet, &ff));
        static_cast<void>(tickstat::by_csv_report(ff));
        static_cast<void>(tickstat::by_svg_report(ff));
    }
    return 0;
}
