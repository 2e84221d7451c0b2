// Shell completions for tickstat, made from the options the parser has, so
// that they cannot fall behind them: bash, zsh and fish.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstat::cli {

struct completion_option {
    std::vector<std::string> names;  // as typed: "--svg", "-n"
    std::string help;                // its one line of --help
    bool takes_value = false;
    bool file = false;                // the value is a file's name
    std::vector<std::string> values;  // the words it takes, where it takes only those
};

struct completion_command {
    std::string name;  // "" for the summary, else "compare", "history"
    std::vector<completion_option> options;
};

// The script that completes tickstat in `shell` ("bash", "zsh", "fish"), the
// summary's command first among `commands`, a command the first word after
// at most `either_side` (the flags that mean the same before it as after);
// nothing for another shell.
std::optional<std::string> completion_script(std::string_view shell,
                                             const std::vector<completion_command>& commands,
                                             const std::vector<std::string>& either_side);

}  // namespace tickstat::cli
