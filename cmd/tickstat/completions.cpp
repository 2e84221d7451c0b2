/*
 * Turns a table of commands and their options into the text of a bash, zsh or fish completion
 * script. The function at the end picks a generator by shell name, and each generator builds its
 * script as one string, keeping no state between calls. The bash and zsh scripts look for the
 * command word while they run and then pick its options in a case statement; the fish script is a
 * flat list of rules, each with its own condition. A command with an empty name is the summary,
 * which applies when no command word was typed.
 */
#include "completions.h"

#include <algorithm>
#include <map>

namespace tickstat::cli {

namespace {

// What completes after each option that takes a value, whichever command
// it is in: the words it takes, files, or nothing (a number, a fact).
struct value_kind {
    // Read only when values is empty: listed words win over files. With this false and no values,
    // nothing is offered.
    bool file = false;
    std::vector<std::string> values;
};
// Keyed by option name alone, so when two commands share a name the later one's entry replaces the
// earlier. Such options must take the same kind of value, because the bash script looks at the
// previous word before it considers the command.
std::map<std::string, value_kind> values_by_option(const std::vector<completion_command>& commands)
{
    std::map<std::string, value_kind> out;
    for (const completion_command& c : commands) {
        for (const completion_option& o : c.options) {
            if (!o.takes_value) {
                continue;
            }
            for (const std::string& name : o.names) {
                out[name] = {.file = o.file, .values = o.values};
            }
        }
    }
    return out;
}

// The separator goes before every word but the first: a and b with ", " give "a, b", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& words, const char* between = " ")
{
    std::string out;
    for (const std::string& w : words) {
        out += (out.empty() ? "" : between) + w;
    }
    return out;
}

// A help line as a shell's description shows it: its first clause, short.
std::string described(const std::string& help, std::string_view unsafe, char instead)
{
    std::string d = help.substr(0, help.find_first_of(";("));
    // The cut can leave a space behind: "Sort order (default mean)" is cut to "Sort order " and
    // trimmed here.
    while (!d.empty() && d.back() == ' ') {
        d.pop_back();
    }
    // 67 characters and three dots make 70, so a clause of exactly 70 stays whole and one of 71 is
    // shortened.
    if (d.size() > 70) {
        d = d.substr(0, 67) + "...";
    }
    std::replace_if(
        d.begin(), d.end(), [&](char c) { return unsafe.find(c) != std::string_view::npos; }, instead);
    return d;
}

// The commands a first word may be, the summary's aside.
std::vector<std::string> command_words(const std::vector<completion_command>& commands)
{
    std::vector<std::string> words;
    for (const completion_command& c : commands) {
        if (!c.name.empty()) {
            words.push_back(c.name);
        }
    }
    // "help" is added by hand, so the table should not hold a command of that name, or it would be
    // listed twice.
    words.emplace_back("help");
    return words;
}

// Works on its own copy, so the caller's order is untouched. The partition is stable: named
// commands keep their order in the script.
std::vector<completion_command> last_the_summary(std::vector<completion_command> commands)
{
    std::stable_partition(commands.begin(), commands.end(),
                          [](const completion_command& c) { return !c.name.empty(); });
    return commands;
}

std::vector<std::string> all_names(const completion_command& c)
{
    std::vector<std::string> names;
    for (const completion_option& o : c.options) {
        names.insert(names.end(), o.names.begin(), o.names.end());
    }
    return names;
}

// The loop in the script leaves k at the first word that is not one of either_side. If k equals
// COMP_CWORD and no command was found, the cursor is where a command may stand. either_side must
// not be empty, since a case arm without a pattern is a syntax error in bash.
std::string bash(const std::vector<completion_command>& commands, const std::vector<std::string>& either_side)
{
    std::string out =
        "# bash completion for tickstat, made by tickstat --completions bash\n"
        "_tickstat()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= k\n"
        "    # A command is the first word, after at most " +
        joined(either_side, ", ") +
        ".\n"
        "    for ((k = 1; k < COMP_CWORD; k++)); do\n"
        "        case ${COMP_WORDS[k]} in\n"
        "            " +
        joined(either_side, " | ") +
        ") ;;\n"
        "            " +
        joined(command_words(commands), " | ") +
        ") command=${COMP_WORDS[k]}; break ;;\n"
        "            *) break ;;\n"
        "        esac\n"
        "    done\n"
        "    case $prev in\n";
    // Options with listed words need an arm each; the rest are gathered so that one arm serves all
    // file options and another all free values. The emptiness checks below keep an arm without a
    // pattern out of the script.
    std::vector<std::string> files;
    std::vector<std::string> others;
    for (const auto& [name, kind] : values_by_option(commands)) {
        if (!kind.values.empty()) {
            out += "        " + name + ") COMPREPLY=($(compgen -W '" + joined(kind.values) +
                   "' -- \"$cur\")); return ;;\n";
        } else {
            (kind.file ? files : others).push_back(name);
        }
    }
    if (!files.empty()) {
        out += "        " + joined(files, " | ") + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    }
    if (!others.empty()) {
        out += "        " + joined(others, " | ") + ") COMPREPLY=(); return ;;\n";
    }
    out +=
        "    esac\n"
        "    local options\n"
        "    case $command in\n";
    // The summary's last: its pattern, *, takes whatever is left.
    for (const completion_command& c : last_the_summary(commands)) {
        out += "        " + (c.name.empty() ? std::string("*") : c.name) + ") options='" +
               joined(all_names(c)) + "' ;;\n";
    }
    // Reached only when the previous word takes no value, as those arms return. Words starting
    // with a dash get options alone; others get files, with the commands added in front where one
    // may stand.
    out +=
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    COMPREPLY=()\n"
        "    if [[ -z $command && $k -eq $COMP_CWORD ]]; then\n"
        "        COMPREPLY=($(compgen -W '" +
        joined(command_words(commands)) +
        "' -- \"$cur\"))\n"
        "    fi\n"
        "    COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        "}\n"
        "complete -o filenames -F _tickstat tickstat\n";
    return out;
}

// One _arguments entry a name: '--sort=[order of ...]:value:(verdict mean)'.
std::string zsh_entries(const completion_command& c)
{
    std::string out;
    for (const completion_option& o : c.options) {
        // Brackets and colons delimit the parts of an _arguments entry and a quote would end the
        // shell string, so they become spaces.
        const std::string d = described(o.help, "[]:'\\`$", ' ');
        for (const std::string& name : o.names) {
            // A two-character name such as -s is short. Only longer names get "=", which lets zsh
            // take the value after an equals sign or as the next word.
            const bool long_name = name.size() > 2;
            out += " \\\n                '";
            out += name;
            out += o.takes_value && long_name ? "=[" : "[";
            out += d;
            out += "]";
            if (o.takes_value) {
                out += !o.values.empty() ? ":value:(" + joined(o.values) + ")"
                       : o.file          ? ":file:_files"
                                         : ":value: ";
            }
            out += "'";
        }
    }
    return out;
}

// zsh counts words from 1 and the first is the program, hence the loop from 2. Command names are
// offered beside files unless the current word starts with a dash.
std::string zsh(const std::vector<completion_command>& commands, const std::vector<std::string>& either_side)
{
    std::string out =
        "#compdef tickstat\n"
        "# zsh completion for tickstat, made by tickstat --completions zsh\n"
        "_tickstat() {\n"
        "    local command= k\n"
        "    # A command is the first word, after at most " +
        joined(either_side, ", ") +
        ".\n"
        "    for ((k = 2; k < CURRENT; k++)); do\n"
        "        case ${words[k]} in\n"
        "            " +
        joined(either_side, "|") +
        ") ;;\n"
        "            " +
        joined(command_words(commands), "|") +
        ") command=${words[k]}; break ;;\n"
        "            *) break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $command && $k -eq $CURRENT && ${words[CURRENT]} != -* ]]; then\n"
        "        _alternative 'commands:command:(" +
        joined(command_words(commands)) +
        ")' 'files:input:_files'\n"
        "        return\n"
        "    fi\n"
        "    case $command in\n";
    // Each option entry opens with a backslash and line break, so the text before it must not end
    // its line. -S stops offering options after a bare "--".
    for (const completion_command& c : last_the_summary(commands)) {
        out += "        " + (c.name.empty() ? std::string("*") : c.name) + ")\n            _arguments -S" +
               zsh_entries(c) + " \\\n                '*:input:_files' ;;\n";
    }
    out +=
        "    esac\n"
        "}\n"
        "_tickstat \"$@\"\n";
    return out;
}

// fish's single-quoted text: \ and ' escaped.
std::string fish_quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

// __tickstat_command prints nothing when no command was typed, so the summary's rules test for an
// empty string. Every rule carries its own test, which is why the commands need no reordering
// here.
std::string fish(const std::vector<completion_command>& commands, const std::vector<std::string>& either_side)
{
    std::string out =
        "# fish completion for tickstat, made by tickstat --completions fish\n"
        "# The command: the first word, after at most " +
        joined(either_side, ", ") +
        ".\n"
        "function __tickstat_command\n"
        "    for w in (commandline -opc)[2..-1]\n"
        "        switch $w\n"
        "            case " +
        joined(either_side) +
        "\n"
        "            case " +
        joined(command_words(commands)) +
        "\n"
        "                echo $w\n"
        "                return\n"
        "            case '*'\n"
        "                return\n"
        "        end\n"
        "    end\n"
        "end\n"
        "function __tickstat_in\n"
        "    test \"$(__tickstat_command)\" = \"$argv[1]\"\n"
        "end\n"
        "complete -c tickstat -n '__tickstat_in \"\"; and test (count (commandline -opc)) -eq 1' -a " +
        fish_quoted(joined(command_words(commands))) + " -d command\n";
    for (const completion_command& c : commands) {
        const std::string in = "-n " + fish_quoted("__tickstat_in " + (c.name.empty() ? "\"\"" : c.name));
        for (const completion_option& o : c.options) {
            std::string line = "complete -c tickstat " + in;
            for (const std::string& name : o.names) {
                // fish wants names without dashes: --sort becomes "-l sort" and -s becomes "-s s".
                // A name longer than two characters must therefore start with two dashes.
                line += name.size() > 2 ? " -l " + name.substr(2) : " -s " + name.substr(1);
            }
            if (o.takes_value) {
                // -x requires a value and rules out files; -r -F requires one and offers files
                // even where they are otherwise off.
                line += !o.values.empty() ? " -x -a " + fish_quoted(joined(o.values))
                        : o.file          ? " -r -F"
                                          : " -x";
            }
            // Only line breaks are replaced, to keep each rule on one line; fish_quoted escapes
            // the rest.
            out += line + " -d " + fish_quoted(described(o.help, "\n", ' ')) + "\n";
        }
    }
    return out;
}

}  // namespace

// The shell name must match exactly, in lower case; anything else, an empty name included, gives
// nullopt, which the caller must check for.
std::optional<std::string> completion_script(std::string_view shell,
                                             const std::vector<completion_command>& commands,
                                             const std::vector<std::string>& either_side)
{
    if (shell == "bash") {
        return bash(commands, either_side);
    }
    if (shell == "zsh") {
        return zsh(commands, either_side);
    }
    if (shell == "fish") {
        return fish(commands, either_side);
    }
    return std::nullopt;
}

}  // namespace tickstat::cli
