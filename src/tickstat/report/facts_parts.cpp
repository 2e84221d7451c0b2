// What every report of the facts shows of a fact and of a row of --by.

#include "tickstat/report/facts_parts.h"

#include "tickstat/core/utf8.h"
#include "tickstat/report/layout.h"

namespace tickstat {

std::string fact_name(const fleet_facts& ff, std::size_t fact)
{
    return excerpt(ff.table.facts()[fact], value_chars);
}

std::string row_label(const fleet_facts& ff, std::size_t fact, const by_row& r, std::size_t chars)
{
    switch (r.what) {
        case by_row::kind::no_value:
            return "(no value)";
        case by_row::kind::other: {
            // Appended, not added up: GCC 12 warns falsely of an overlap
            // in "(" + ... + ")" here, at -O2.
            std::string label = "(";
            label += plural(r.folded, "other value", "other values");
            label += ')';
            return label;
        }
        case by_row::kind::value:
            break;
    }
    return excerpt(ff.value_text(fact, r.value), chars);
}

std::optional<double> group_q(const fleet_facts& ff, std::size_t group, std::size_t fact, const by_row& r)
{
    if (ff.groups && r.what == by_row::kind::value) {
        for (const shared_finding& x : ff.groups->findings) {
            if (x.group == group && x.fact == fact && x.value == r.value) {
                return x.q;
            }
        }
    }
    return std::nullopt;
}

const char* row_kind(by_row::kind k)
{
    return k == by_row::kind::value ? "value" : k == by_row::kind::other ? "other" : "no value";
}

}  // namespace tickstat
