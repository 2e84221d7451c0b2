/*
 * Reads a CSV of facts about hosts as it arrives in chunks and joins its rows to the runs by host
 * name. Bytes pass through a small state machine that builds a field, then a record; the first
 * record sets the columns, and later ones become rows of a table whose values are stored once per
 * fact and referred to by number. A flaw in one record skips that record with a reason, while a
 * flaw in the header, text encoding or size ends the reading with an error. The chunks must all be
 * fed before the reader is finished, which takes up a last line without a newline and sorts out
 * the hosts seen twice. The joining functions then look up each input's file name, and explain
 * themselves where nothing matched.
 */
#include "tickstat/core/facts.h"

#include <algorithm>
#include <map>

#include "tickstat/core/utf8.h"

namespace tickstat {

namespace {

// The malformed lines named one by one; the rest are counted.
constexpr std::size_t malformed_named = 20;

// How often a host has a row, and whether its rows agree: ordered, so that
// the worst seen is kept.
constexpr unsigned char row_once = 0;
// Further rows for the host had the same values as its first: harmless, so the row still joins.
constexpr unsigned char row_repeated = 1;
// Some row for the host disagreed with its first: row_of then finds no row, rather than pick one
// of them.
constexpr unsigned char row_conflicting = 2;

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Whether `s` decodes as UTF-8 throughout and holds no NUL. Empty text passes.
bool valid_text(std::string_view s)
{
    // ASCII without NUL, nearly always: no need to decode. (Compared as
    // unsigned: char is unsigned on Arm.)
    if (std::all_of(s.begin(), s.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b != 0 && b < 0x80;
        })) {
        return true;
    }
    for (std::size_t k = 0; k < s.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8_decode(s.substr(k), cp);
        // A decoded length of 0 has to stop the loop, as `k` would not move on.
        if (n == 0 || cp == 0) {
            return false;
        }
        k += n;
    }
    return true;
}

}  // namespace

// Gives `s` its number, its index in `strings`, and says whether it was new. A slot holds the
// number plus 1, so that 0 can mark it empty: the third string added is stored as 3 and returned
// as 2. The slots hold no text, so one string_ids must be used with the same `strings` throughout.
std::pair<std::uint32_t, bool> string_ids::find_or_add(std::string_view s, std::vector<std::string>& strings)
{
    // Room is made before the search, so that the loop below has an empty slot to end on. With 16
    // slots, 7 strings held still pass (2 * 8 = 16), and 8 make it grow (2 * 9 = 18). No slots at
    // all also grow here, before the mask is taken.
    if (2 * (strings.size() + 1) > slots_.size()) {
        grow(strings);
    }
    // The slot count is a power of two, 16 doubled as needed, so the mask stands for a remainder,
    // and the step past the last slot wraps to the first.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(s)&mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) {
            slots_[at] = static_cast<std::uint32_t>(strings.size() + 1);
            strings.emplace_back(s);
            return {slots_[at] - 1, true};
        }
        if (strings[slots_[at] - 1] == s) {
            return {slots_[at] - 1, false};
        }
    }
}

// As find_or_add, but adds nothing: an empty slot met on the way proves that `s` is absent, since
// it would have been put there.
std::optional<std::uint32_t> string_ids::find(std::string_view s,
                                              const std::vector<std::string>& strings) const
{
    // Without slots the mask would wrap round to all ones and index past the end.
    if (slots_.empty()) {
        return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(s)&mask;; at = (at + 1) & mask) {
        if (slots_[at] == 0) {
            return std::nullopt;
        }
        if (strings[slots_[at] - 1] == s) {
            return slots_[at] - 1;
        }
    }
}

// Kept at most half full, so that a search soon meets an empty slot.
void string_ids::grow(const std::vector<std::string>& strings)
{
    // A string's place depends on the mask, so every one is placed again from `strings`. They
    // differ from one another, so an empty slot is all that is looked for, with no comparing.
    slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < strings.size(); ++k) {
        std::size_t at = std::hash<std::string_view>{}(strings[k]) & mask;
        while (slots_[at] != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::uint32_t>(k + 1);
    }
}

// The row a host's facts are in. A host whose rows conflict has none here, though its first row
// stays in the table.
std::optional<std::size_t> fact_table::row_of(const std::string& host) const
{
    const auto row = row_by_host_.find(host, hosts_);
    if (!row || twice_[*row] == row_conflicting) {
        return std::nullopt;
    }
    return *row;
}

// The index counts facts alone: 0 is the first column after the host's.
std::optional<std::size_t> fact_table::fact_index(std::string_view name) const
{
    const auto it = std::find(facts_.begin(), facts_.end(), name);
    return it == facts_.end() ? std::nullopt : std::optional<std::size_t>(it - facts_.begin());
}

// Keeps the first error, as what follows may only be its result.
void facts_reader::fail(std::string message)
{
    if (!error_) {
        error_ = std::move(message);
    }
}

// A byte-order mark: UTF-8's is skipped, as spreadsheets write it; a
// UTF-16 file (Windows PowerShell 5's Out-File) is named for what it is.
void facts_reader::decide_encoding()
{
    // Runs once, when as many bytes as the UTF-8 mark has are held back, or at the end of a
    // shorter file.
    decided_ = true;
    if (head_.rfind("\xFF\xFE", 0) == 0 || head_.rfind("\xFE\xFF", 0) == 0) {
        fail("UTF-16 text, not UTF-8: save it as UTF-8 (in PowerShell, Export-Csv -Encoding UTF8)");
        return;
    }
    const std::string held = head_.rfind(utf8_bom, 0) == 0 ? head_.substr(utf8_bom.size()) : head_;
    // The bytes held back have not been through the state machine yet: without a mark, \"a,b\" is
    // replayed whole, and with one, only what follows it.
    head_.clear();
    for (const char c : held) {
        take_byte(c);
    }
}

bool facts_reader::feed(std::string_view chunk)
{
    // Takes the next piece of the file, cut anywhere, even inside a character or a quoted field,
    // as the state is kept between calls. False once an error is set; the loop below then reads no
    // more.
    bytes_ += chunk.size();
    if (bytes_ > max_bytes_) {
        fail("larger than " + std::to_string(max_bytes_ >> 20) + " MiB: more than tickstat holds");
    }
    // A CR not followed by LF ends no record: said if nothing joins.
    for (std::size_t cr = chunk.find('\r'); !table_.lone_cr && cr != std::string_view::npos;
         cr = chunk.find('\r', cr + 1)) {
        // A CR that ends the chunk cannot be judged yet, so it is left to the next call.
        table_.lone_cr = cr + 1 < chunk.size() && chunk[cr + 1] != '\n';
    }
    // That CR, judged by this chunk's first byte: \"a\\r\" then \"\\nb\" is a CR LF cut in two,
    // while \"a\\r\" then \"b\" is a lone CR.
    table_.lone_cr = table_.lone_cr || (last_byte_ == '\r' && !chunk.empty() && chunk.front() != '\n');
    last_byte_ = chunk.empty() ? last_byte_ : chunk.back();
    for (std::size_t k = 0; k < chunk.size() && !error_;) {
        if (!decided_) {
            head_ += chunk[k++];
            if (head_.size() == utf8_bom.size()) {
                decide_encoding();
            }
            continue;
        }
        // Most bytes are a field's plain text: taken a run at a time, up to
        // the next byte that means something in the state the reader is in.
        const bool quoted = state_ == state::quoted;
        // Inside quotes only a quote has a meaning; outside, a comma, a newline or a quote. A
        // quote that opens a field and whatever follows a closing quote are left to take_byte. A
        // CR need not stop the run: it is taken off when its LF comes.
        if (quoted || state_ == state::unquoted || (state_ == state::field_start && chunk[k] != '"')) {
            const std::size_t end = quoted ? chunk.find('"', k) : chunk.find_first_of(",\n\"", k);
            const std::size_t stop = end == std::string_view::npos ? chunk.size() : end;
            // Where the byte at `k` is itself one with a meaning the run is empty, and take_byte
            // has it.
            if (stop > k) {
                const auto run = chunk.substr(k, stop - k);
                if (quoted) {
                    // Newlines inside quotes do not reach take_byte when taken in a run, so they
                    // are counted here. An unquoted run stops before any newline.
                    line_ += static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
                }
                state_ = quoted ? state::quoted : state::unquoted;
                field_.append(run);
                k = stop;
                if (field_.size() > max_field_bytes) {
                    too_long();
                }
                continue;
            }
        }
        take_byte(chunk[k++]);
    }
    return !error_;
}

// Marks the record as bad but leaves the state alone, so that the rest of the field is still read
// through to its end and the next record starts in the right place. Emptying the field bounds the
// memory an endless one takes.
void facts_reader::too_long()
{
    if (bad_.empty()) {
        bad_ = "a field longer than " + std::to_string(max_field_bytes) + " bytes";
    }
    field_.clear();
}

// One step of the state machine. `\"a\"\"b\",c` goes quoted, after_quote, quoted again with one
// quote kept, after_quote, and the comma ends the field as a\"b; then c is unquoted.
void facts_reader::take_byte(char c)
{
    switch (state_) {
        case state::field_start:
            if (c == '"') {
                state_ = state::quoted;
                break;
            }
            // The byte is then handled as unquoted, so a comma or newline right here ends an empty
            // field: \"a,,b\" has three.
            state_ = state::unquoted;
            [[fallthrough]];
        case state::unquoted:
            if (c == ',') {
                end_field();
            } else if (c == '\n') {
                // CR LF or LF: a CR elsewhere is part of the field.
                if (!field_.empty() && field_.back() == '\r') {
                    field_.pop_back();
                }
                end_field();
                end_record();
            } else {
                // The record is spoiled, yet reading goes on, so that only this one is lost. The
                // first reason found is the one reported.
                if (c == '"' && bad_.empty()) {
                    bad_ = "a quote inside a field that does not start with one";
                }
                field_ += c;
            }
            break;
        case state::quoted:
            if (c == '"') {
                state_ = state::after_quote;
            } else {
                field_ += c;
            }
            break;
        case state::after_quote:
            if (c == '"') {
                field_ += '"';
                state_ = state::quoted;
            } else if (c == ',') {
                end_field();
            } else if (c == '\n') {
                end_field();
                // The field must be ended first, or the record would lack its last one.
                end_record();
            } else if (c != '\r') {
                // A CR here is passed over without leaving the state, so that `\"a\"` before CR LF
                // ends as it does before LF.
                if (bad_.empty()) {
                    bad_ = "text after a quoted field's closing quote";
                }
                field_ += c;
                state_ = state::unquoted;
            }
            break;
    }
    if (c == '\n') {
        ++line_;
    }
    if (field_.size() > max_field_bytes) {
        too_long();
    }
}

// Moves the field into the record. Text that is not UTF-8 fails the whole file, as it is likely no
// CSV at all; too many fields spoil this record alone.
void facts_reader::end_field()
{
    state_ = state::field_start;
    if (!valid_text(field_)) {
        fail("line " + std::to_string(line_) + " is not UTF-8 text: not a CSV file");
    }
    // Lets in one more than max_fact_columns, for the host's own column.
    if (record_.size() <= max_fact_columns) {
        record_.push_back(std::move(field_));
    } else if (bad_.empty()) {
        bad_ = "more than " + std::to_string(max_fact_columns + 1) + " fields";
    }
    field_.clear();
}

// Decides what a finished record is: nothing, the header, a malformed line or a row. A reason
// noted while reading is given before a wrong field count, which may only follow from it. The
// record and its reason are cleared in every case, ready for the next.
void facts_reader::end_record()
{
    // A blank line holds nothing to lose: spreadsheets leave them at the end.
    const bool blank = record_.size() == 1 && record_[0].empty() && bad_.empty();
    if (error_ || blank) {
    } else if (!header_done_) {
        take_header();
    } else if (!bad_.empty()) {
        skip_record(bad_);
    } else if (record_.size() != table_.facts_.size() + 1) {
        skip_record(std::to_string(record_.size()) + (record_.size() == 1 ? " field" : " fields") +
                    " where the header has " + std::to_string(table_.facts_.size() + 1));
    } else if (record_[0].empty()) {
        skip_record("no host name in the first field");
    } else {
        take_row();
    }
    record_.clear();
    bad_.clear();
    record_line_ = line_ + 1;
}

// Any flaw here fails the file, since every row is read by these columns.
void facts_reader::take_header()
{
    header_done_ = true;
    const std::string where = "line " + std::to_string(record_line_) + ", the header";
    if (!bad_.empty()) {
        fail(where + ", is not a CSV record (" + bad_ + ")");
        return;
    }
    if (record_.size() < 2) {
        fail(where + ", names no fact: it should name the host's column and then each fact, comma-separated");
        return;
    }
    table_.first_column = record_[0];
    // Only ASCII letters are lowered, whatever the locale: \"HostName\" is compared as
    // \"hostname\".
    const auto names_host = [](std::string name) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return std::find(host_column_names.begin(), host_column_names.end(), name) != host_column_names.end();
    };
    const auto named = std::find_if(record_.begin(), record_.end(), names_host);
    // Where no column has such a name, the first is taken as the host's; why_none_joined says so
    // if nothing joins.
    table_.host_column_named = named != record_.end();
    if (named != record_.end()) {
        host_column_ = static_cast<std::size_t>(named - record_.begin());
        host_first();
    }
    for (std::size_t k = 1; k < record_.size(); ++k) {
        if (record_[k].empty()) {
            fail(where + ", leaves column " + std::to_string(k + 1) + " without a name");
            return;
        }
        // Searches only the facts before this one; meeting none gives the end of that range, which
        // is this one's own place. The host's column is not among them.
        if (std::find(record_.begin() + 1, record_.begin() + static_cast<std::ptrdiff_t>(k), record_[k]) !=
            record_.begin() + static_cast<std::ptrdiff_t>(k)) {
            fail(where + ", names " + excerpt(record_[k]) + " twice");
            return;
        }
    }
    table_.facts_.assign(record_.begin() + 1, record_.end());
    // Each fact has its own list of values, the empty one first, so the first real value found
    // gets number 1.
    table_.values_.assign(table_.facts_.size(), std::vector<std::string>{std::string()});
    ids_.resize(table_.facts_.size());
    // Each fact's empty value, id 0, is never looked up.
}

// Every skipped record is counted, but only the first are listed: 25 give a count of 25 and 20
// reasons. The line given is the one the record began on, which a quoted newline can put well
// before its end.
void facts_reader::skip_record(const std::string& reason)
{
    ++table_.malformed_count;
    if (table_.malformed.size() < malformed_named) {
        table_.malformed.push_back({record_line_, printable(reason)});
    }
}

// Brings the host's field to the front and keeps the others in order: with host_column_ 2, a,b,h,c
// becomes h,a,b,c. Header and rows must both go through it for values to stay under their facts;
// end_record has checked the field count, so the index is in range.
void facts_reader::host_first()
{
    if (host_column_ != 0) {
        const auto at = record_.begin() + static_cast<std::ptrdiff_t>(host_column_);
        std::rotate(record_.begin(), at, at + 1);
    }
}

// Rows read after this call are kept only for these hosts. Without it every row is kept. The
// labels serve only to find a near miss.
void facts_reader::keep_only(std::unordered_set<std::string> hosts, std::unordered_set<std::string> labels)
{
    keep_ = std::move(hosts);
    labels_ = std::move(labels);
}

void facts_reader::take_row()
{
    host_first();
    std::string& host = record_[0];
    // Dropped before any value is stored, so that a large inventory costs no memory for hosts that
    // have no run.
    if (keep_ && keep_->count(host) == 0) {
        ++table_.rows_without_runs;
        if (table_.some_rows_without_runs.size() < rows_without_runs_named) {
            table_.some_rows_without_runs.push_back(host);
        }
        // The first dropped host that shares its first label with a run, as web1.lan does with
        // web1: kept to explain a join that finds nothing.
        if (table_.near_miss.empty() && labels_.count(host.substr(0, host.find('.'))) > 0) {
            table_.near_miss = host;
        }
        return;
    }
    const std::size_t facts = table_.facts_.size();
    std::vector<std::uint32_t>& ids = row_ids_;
    ids.assign(facts, fact_table::no_value);
    for (std::size_t f = 0; f < facts; ++f) {
        std::string& v = record_[f + 1];
        if (v.empty()) {
            // An empty field keeps no_value and gets no number of its own.
            continue;
        }
        ids[f] = ids_[f].find_or_add(v, table_.values_[f]).first;
    }
    // A host's number is also its row: hosts_, twice_ and cells_ must grow together, with row r's
    // values starting at r * facts in cells_.
    const auto [row, added] = table_.row_by_host_.find_or_add(host, table_.hosts_);
    if (!added) {
        // Within a fact equal text has equal numbers, so comparing numbers is enough. The
        // comparison is with the host's first row, whose values are the ones kept.
        const bool same = std::equal(ids.begin(), ids.end(),
                                     table_.cells_.begin() + static_cast<std::ptrdiff_t>(row * facts));
        // The larger of the two marks stays: rows with x, y and x again are conflicting, though
        // the third agrees with the first.
        table_.twice_[row] = std::max(table_.twice_[row], same ? row_repeated : row_conflicting);
        return;
    }
    table_.twice_.push_back(row_once);
    table_.cells_.insert(table_.cells_.end(), ids.begin(), ids.end());
}

// To be called once, after the last chunk.
void facts_reader::finish()
{
    if (!decided_) {
        decide_encoding();
    }
    if (error_) {
        return;
    }
    if (state_ == state::quoted) {
        // Replaces any earlier reason, since the open quote swallowed all that came after it.
        bad_ = "a quote opened here is never closed: the rest of the file was in it";
    }
    // A last line without a newline. After \"a,\" the state is field_start but the record holds a
    // field, so an empty last one is still added; after a final newline both are clear and nothing
    // is.
    if (state_ != state::field_start || !record_.empty()) {
        if (state_ == state::unquoted && !field_.empty() && field_.back() == '\r') {
            field_.pop_back();
        }
        end_field();
        end_record();
    }
    if (!error_ && !header_done_) {
        fail("empty: it should start with a header naming the host's column and each fact");
    }
    // Only now, as a host that was merely repeated could turn conflicting with any later row.
    for (std::size_t r = 0; r < table_.hosts_.size(); ++r) {
        if (table_.twice_[r] != row_once) {
            (table_.twice_[r] == row_repeated ? table_.repeated : table_.conflicting)
                .push_back(table_.hosts_[r]);
        }
    }
}

// For text already in memory. Gives either an error or a table; feed's result can be ignored,
// because the error stays in the reader.
parsed_facts parse_facts(std::string_view bytes)
{
    facts_reader reader;
    reader.feed(bytes);
    reader.finish();
    parsed_facts out;
    if (reader.error()) {
        out.error = *reader.error();
    } else {
        out.table = std::move(reader.table());
    }
    return out;
}

// The file name after the last of the separators, extension included: \"runs/web1.log\" gives
// web1.log. A standard stream has no name to join by.
std::optional<std::string> host_of(const std::string& input_name, const char* separators)
{
    if (is_standard_stream(input_name)) {
        return std::nullopt;
    }
    const std::size_t sep = input_name.find_last_of(separators);
    return sep == std::string::npos ? input_name : input_name.substr(sep + 1);
}

// What facts_reader::keep_only takes. Each file is entered both whole and without its extension,
// as join_facts tries both: web1.lan.log gives the hosts web1.lan.log and web1.lan, and the label
// web1.
std::pair<std::unordered_set<std::string>, std::unordered_set<std::string>> hosts_of_runs(
    const std::vector<std::string>& input_names, const char* separators)
{
    std::unordered_set<std::string> hosts;
    std::unordered_set<std::string> labels;
    for (const std::string& name : input_names) {
        if (const auto file = host_of(name, separators)) {
            hosts.insert(*file);
            hosts.insert(without_extension(*file));
            labels.insert(file->substr(0, file->find('.')));
        }
    }
    return {std::move(hosts), std::move(labels)};
}

// Meant for a join that matched no run. The causes are tried from the most definite to the least,
// and the last return only shows one name from each side to compare.
std::string why_none_joined(const fact_table& t, const std::vector<input>& inputs, const char* separators)
{
    if (t.lone_cr) {
        return "its lines end in a carriage return alone: save it with LF or CR LF line ends";
    }
    // Full names against short: the first label of each side, looked up in
    // the other's.
    const auto first_label = [](const std::string& name) { return name.substr(0, name.find('.')); };
    std::map<std::string, std::string> hosts_by_label;
    for (std::size_t r = 0; r < t.rows(); ++r) {
        hosts_by_label.emplace(first_label(t.host(r)), t.host(r));
    }
    // emplace leaves a label already there alone, so a host in the table is preferred to a near
    // miss.
    if (!t.near_miss.empty()) {
        hosts_by_label.emplace(first_label(t.near_miss), t.near_miss);
    }
    std::string a_run;
    for (const input& in : inputs) {
        const auto file = host_of(in.name, separators);
        if (!file) {
            continue;
        }
        const std::string run = without_extension(*file);
        a_run = a_run.empty() ? run : a_run;
        const auto host = hosts_by_label.find(first_label(run));
        // The same label but a different name. Equal names are passed over, as a host with
        // conflicting rows can have one.
        if (host != hosts_by_label.end() && host->second != run) {
            // The longer name is taken as the full one: host web1.lan against run web1 says that
            // the hosts' names are full.
            const bool full = host->second.size() > run.size();
            return std::string("its hosts have ") + (full ? "full" : "short") + " names (" +
                   printable(host->second) + ") where the runs' are " + (full ? "short" : "full") + " (" +
                   printable(run) + ")";
        }
    }
    if (!t.host_column_named) {
        return "the host's column must come first, or be named host, hostname, inventory_hostname or "
               "instance; "
               "the first here is " +
               printable(t.first_column);
    }
    return "no run's name is a host in it (a run: " + printable(a_run) +
           "; a host: " + (t.rows() > 0 ? printable(t.host(0)) : std::string("none")) + ")";
}

std::string host_name(const input& in, const char* separators)
{
    const std::optional<std::string> file = host_of(in.name, separators);
    if (!file) {
        return in.name;
    }
    // An input with entries in `runs` keeps its name whole, so web1.lan stays so; otherwise what
    // follows the last dot is dropped.
    return in.runs.empty() ? without_extension(*file) : *file;
}

// Drops only the last extension: web1.lan.log gives web1.lan. A name whose only dot comes first,
// such as .web1, is left whole.
std::string without_extension(const std::string& file_name)
{
    const std::size_t dot = file_name.rfind('.');
    return dot != std::string::npos && dot > 0 ? file_name.substr(0, dot) : file_name;
}

// Matches each input to a row, then reports both sides' leftovers and the rows that several inputs
// share. row_of_input runs parallel to `inputs`, empty where there is no row.
joined_facts join_facts(const fact_table& t, const std::vector<input>& inputs, const char* separators)
{
    joined_facts j;
    j.row_of_input.resize(inputs.size());
    std::vector<bool> used(t.rows(), false);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        std::optional<std::size_t> row;
        if (const auto file = host_of(inputs[k].name, separators)) {
            // The file's whole name first: a host's name may hold dots.
            row = t.row_of(*file);
            // The second search is made only where dropping the extension changes the name.
            if (!row && without_extension(*file) != *file) {
                row = t.row_of(without_extension(*file));
            }
        }
        j.row_of_input[k] = row;
        j.runs += inputs[k].run_count();
        if (row) {
            used[*row] = true;
        } else {
            j.runs_without_facts.push_back(inputs[k].name);
        }
    }
    // Rows dropped as they streamed by come first, in the file's order as
    // far as they were named; then those kept that no run joined.
    j.hosts_without_runs = t.some_rows_without_runs;
    // The count starts from the rows dropped while reading, so that it covers the whole file,
    // while the names listed stop at rows_without_runs_named.
    j.rows_without_runs = t.rows_without_runs;
    for (std::size_t r = 0; r < t.rows(); ++r) {
        // row_of finds nothing for a host whose rows conflict, so such a host is not reported as
        // one without runs.
        if (!used[r] && t.row_of(t.host(r))) {
            ++j.rows_without_runs;
            if (j.hosts_without_runs.size() < rows_without_runs_named) {
                j.hosts_without_runs.push_back(t.host(r));
            }
        }
        j.hosts += used[r] ? 1U : 0U;
    }
    // Counted first, so that a row is listed below only when two or more inputs share it:
    // web1.log, web2.log and web1.txt list web1's row with two names, and web2's not at all.
    std::vector<std::size_t> runs_of_row(t.rows(), 0);
    for (const auto& row : j.row_of_input) {
        if (row) {
            ++runs_of_row[*row];
        }
    }
    constexpr auto none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> listed_at(t.rows(), none);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const auto row = j.row_of_input[k];
        if (!row || runs_of_row[*row] < 2) {
            continue;
        }
        // Rows are listed in the order their first input comes, and listed_at remembers where, so
        // that later inputs are added to the same entry.
        if (listed_at[*row] == none) {
            listed_at[*row] = j.rows_of_several_runs.size();
            j.rows_of_several_runs.push_back({*row, {}});
        }
        j.rows_of_several_runs[listed_at[*row]].runs.push_back(inputs[k].name);
    }
    return j;
}

}  // namespace tickstat
