// Fuzz target: whatever bytes arrive as an input, tickstat must either reject
// them with an error or summarise them and render every report, without a
// crash, a hang or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "read.h"
#include "report.h"
#include "stats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tickstat::samples parsed = tickstat::parse_samples(bytes);
    if (parsed.error) {
        return 0;
    }
    const std::vector<tickstat::input> inputs{
        {std::string(bytes.substr(0, 16)), tickstat::summarize(parsed.values)}};
    static_cast<void>(tickstat::text_report(inputs, 80));
    static_cast<void>(tickstat::json_report(inputs));
    static_cast<void>(tickstat::svg_report(inputs));
    return 0;
}
