// Facts about hosts, brought beside their runs: a CSV file (RFC 4180) whose
// header names the facts and whose first column names the host, as the
// playbook writes it or any inventory can. Runs find their host's row by
// their file name without its extension. What cannot be joined (rows with
// no run, runs with no row, a host given twice, a line that is not a
// record) is kept to be said, never dropped in silence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tickstat/core/fleet.h"

namespace tickstat {

// What a facts file may hold: enough for an inventory of a million hosts,
// and bounded whatever is fed in.
inline constexpr std::size_t max_fact_columns = 64;
inline constexpr std::size_t max_field_bytes = 4096;
inline constexpr std::size_t max_fact_bytes = std::size_t{256} << 20;

// A line of the file that was not taken, and why: its records are numbered
// by the line they start on.
struct skipped_line {
    std::size_t line = 0;
    std::string reason;  // printable
};

// Strings numbered in the order they came, each stored once (in a vector
// the caller keeps): open addressing over a power-of-two table, since a
// large inventory looks up a million strings and a division each was most
// of what reading one cost.
class string_ids {
  public:
    // The number of `s` in `strings`, appended as the next when new; and
    // whether it was.
    std::pair<std::uint32_t, bool> find_or_add(std::string_view s, std::vector<std::string>& strings);
    [[nodiscard]] std::optional<std::uint32_t> find(std::string_view s,
                                                    const std::vector<std::string>& strings) const;

  private:
    void grow(const std::vector<std::string>& strings);
    std::vector<std::uint32_t> slots_;  // a number + 1; 0 is an empty slot
};

// The facts, each value stored once: a row per host, a value id per fact.
class fact_table {
  public:
    static constexpr std::uint32_t no_value = 0;  // an empty field

    [[nodiscard]] const std::vector<std::string>& facts() const { return facts_; }
    [[nodiscard]] std::size_t rows() const { return hosts_.size(); }
    [[nodiscard]] const std::string& host(std::size_t row) const { return hosts_[row]; }
    [[nodiscard]] std::optional<std::size_t> row_of(const std::string& host) const;
    // The value id of `fact` in `row`; no_value for an empty field.
    [[nodiscard]] std::uint32_t value(std::size_t row, std::size_t fact) const
    {
        return cells_[row * facts_.size() + fact];
    }
    // The distinct values of `fact`, by id; id 0 is the empty value.
    [[nodiscard]] const std::vector<std::string>& values(std::size_t fact) const { return values_[fact]; }
    [[nodiscard]] std::optional<std::size_t> fact_index(std::string_view name) const;

    std::vector<skipped_line> malformed;
    std::size_t malformed_count = 0;  // malformed keeps the first few
    std::string first_column;         // the header's first name, as written
    // Rows left out as they streamed by, their host having no run (see
    // facts_reader::keep_only): how many, the first few, and one whose host
    // differs from a run's only past its first label (web-1.example.net
    // against web-1), to say why nothing joined.
    std::size_t rows_without_runs = 0;
    std::vector<std::string> some_rows_without_runs;
    std::string near_miss;
    bool host_column_named = false;  // known by its name, first or elsewhere
    bool lone_cr = false;            // a line ended in CR alone: one long record
    // Hosts with more than one row: those whose rows say the same are kept
    // once; those whose rows differ are left without facts.
    std::vector<std::string> repeated;
    std::vector<std::string> conflicting;

  private:
    friend class facts_reader;
    std::vector<unsigned char> twice_;  // by row: whether it came again, and agreed
    std::vector<std::string> facts_;
    std::vector<std::string> hosts_;
    string_ids row_by_host_;
    std::vector<std::uint32_t> cells_;
    std::vector<std::vector<std::string>> values_;
};

// The file's records as they arrive, in chunks of any size. UTF-8, with or
// without a byte-order mark; records end in CR LF or LF; a field in double
// quotes may hold commas, line ends and doubled quotes. A malformed record
// (a stray quote, too many or too few fields) is skipped and named; a file
// that is not UTF-8 text, has no header naming the host and a fact, or
// holds more than the bounds above is an error as a whole.
// Header names by which the host's column is known wherever it stands; a
// header naming none of them has the host's column first.
inline constexpr std::array<std::string_view, 4> host_column_names = {"host", "hostname",
                                                                      "inventory_hostname", "instance"};

class facts_reader {
  public:
    // `max_bytes` is max_fact_bytes but in tests of the bound itself.
    explicit facts_reader(std::size_t max_bytes = max_fact_bytes) : max_bytes_(max_bytes) {}
    // Keep only the rows of these hosts, counting the others as they stream
    // by: the table then costs what the runs' hosts need, however large the
    // file. `labels`: the hosts' first labels (up to a dot), to tell a near
    // miss.
    void keep_only(std::unordered_set<std::string> hosts, std::unordered_set<std::string> labels);
    bool feed(std::string_view chunk);  // false once an error ends the reading
    void finish();
    [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
    // After finish() without an error: the table.
    fact_table& table() { return table_; }

  private:
    void take_byte(char c);
    void end_field();
    void end_record();
    void take_header();
    void take_row();
    void host_first();  // the record with the host's column moved first
    void skip_record(const std::string& reason);
    void too_long();
    void fail(std::string message);

    void decide_encoding();

    enum class state { field_start, unquoted, quoted, after_quote };
    state state_ = state::field_start;
    bool decided_ = false;  // whether the byte-order mark was looked for
    std::string head_;      // the first bytes, until then
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::size_t line_ = 1;         // the line being read
    std::size_t record_line_ = 1;  // the line the current record started on
    std::string bad_;              // why the current record is malformed, if it is
    std::string field_;
    std::vector<std::string> record_;
    bool header_done_ = false;
    std::optional<std::string> error_;
    fact_table table_;
    std::vector<string_ids> ids_;         // per fact: value -> id
    std::vector<std::uint32_t> row_ids_;  // the row being taken
    std::size_t host_column_ = 0;
    char last_byte_ = 0;
    std::optional<std::unordered_set<std::string>> keep_;
    std::unordered_set<std::string> labels_;
};

// Names said one by one of the rows without runs before the rest are counted.
inline constexpr std::size_t rows_without_runs_named = 20;

// The hosts a table needs rows for, and their first labels: a run's file
// name, and that name without its extension.
std::pair<std::unordered_set<std::string>, std::unordered_set<std::string>> hosts_of_runs(
    const std::vector<std::string>& input_names, const char* separators);

// A whole file at once, for tests: the table or the error.
struct parsed_facts {
    std::optional<fact_table> table;
    std::string error;
};
parsed_facts parse_facts(std::string_view bytes);

// A run's file name without its directories, split at any of `separators`
// (sys::path_separators()); standard input has none.
std::optional<std::string> host_of(const std::string& input_name, const char* separators);

// A host's name as every report gives it: a run's file name without its
// last extension ("web-1.txt" is web-1; ".hidden" and "web-1" stay).
std::string without_extension(const std::string& file_name);

// The host an input is, as an inventory names it (what a playbook's
// --limit takes): a host's folder by its name, a run by its file's name
// without its extension; "-" for standard input.
std::string host_name(const input& in, const char* separators);

// The runs joined to the table: a run's host is its file name if a row
// has that name, else the name without its last extension
// ("runs/web-1.txt" is web-1, as the playbook writes them).
struct joined_facts {
    std::vector<std::optional<std::size_t>> row_of_input;  // by input index
    std::vector<std::string> runs_without_facts;           // input names
    std::vector<std::string> hosts_without_runs;           // rows no run joined: the first few
    std::size_t rows_without_runs = 0;                     // and how many in all
    // Rows that more than one run joined (a host's runs kept under several
    // extensions, say): each is one host in what the hosts share.
    struct several {
        std::size_t row = 0;
        std::vector<std::string> runs;  // input names
    };
    std::vector<several> rows_of_several_runs;
    std::size_t hosts = 0;  // rows that a run joined
    std::size_t runs = 0;   // the runs of every input, a host's folder's each counted
};
joined_facts join_facts(const fact_table& t, const std::vector<input>& inputs, const char* separators);

// Why no run joined a row of `t`, as best it can be told: line ends the
// reader could not split, full names against short ones (or the other way),
// a host's column that is not first and not named; else the first names
// of each side.
std::string why_none_joined(const fact_table& t, const std::vector<input>& inputs, const char* separators);

}  // namespace tickstat
