#!/bin/sh
# tickstat's shell completions as a user gets them: installed by cmake
# --install into a prefix of the test's own, each loaded in its shell, where
# it completes an option, a value an option takes, an option of compare
# only after compare, and a command.
#   completions_test.sh BUILD_DIR
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/../deploy/script_lib.sh"
need bash zsh fish
cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
share=$work/usr/share
for f in bash-completion/completions/tickstat zsh/vendor-completions/_tickstat fish/vendor_completions.d/tickstat.fish; do
    [ -s "$share/$f" ] || fail "no $f installed"
done
mkdir "$work/cwd" && cd "$work/cwd" || fail "cd"

# bash: what _tickstat answers for the words typed so far.
bash_says() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tickstat; printf "%s\n" "${COMPREPLY[@]}"' \
        bash "$share/bash-completion/completions/tickstat" "$@"
}
[ "$(bash_says tickstat --so)" = --sort ] || fail "bash: tickstat --so gives $(bash_says tickstat --so)"
[ "$(bash_says tickstat --sort m | tr '\n' ' ')" = "mean max " ] || fail "bash: --sort m"
[ "$(bash_says tickstat compare --fail-o)" = --fail-on ] || fail "bash: compare --fail-o"
[ -z "$(bash_says tickstat --fail-o)" ] || fail "bash: the summary offers compare's --fail-on"
[ "$(bash_says tickstat hist)" = history ] || fail "bash: tickstat hist gives $(bash_says tickstat hist)"
echo "bash completes options, values, compare's own options and commands"

# fish: complete -C prints each candidate, then a tab and its description.
fish_says() {
    fish -c "source '$share/fish/vendor_completions.d/tickstat.fish'; complete -C'$1'" | cut -f1
}
[ "$(fish_says 'tickstat --so')" = --sort ] || fail "fish: tickstat --so gives $(fish_says 'tickstat --so')"
[ "$(fish_says 'tickstat --color ' | tr '\n' ' ')" = "always auto never " ] || fail "fish: --color"
[ "$(fish_says 'tickstat compare --fail-on ')" = worse ] || fail "fish: compare --fail-on"
[ "$(fish_says 'tickstat his')" = history ] || fail "fish: tickstat his"
echo "fish completes options, values, compare's own options and commands"

# zsh: a real interactive shell under zpty, its completion system on, TAB
# typed after the words; what the line becomes is read back.
zsh_completes() {
    timeout 60 zsh -f -c '
        zmodload zsh/zpty
        zpty z zsh -f -i
        zpty -w z "fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; echo LOADED"
        zpty -r z out "*LOADED*"
        zpty -w -n z "$2"$'"'"'\t'"'"'
        zpty -r z out "*$3*"' zsh "$share/zsh/vendor-completions" "$1" "$2" >/dev/null
}
zsh_completes "tickstat compare --fail-o" "--fail-on" || fail "zsh: compare --fail-o"
zsh_completes "tickstat --sort me" "--sort mean" || fail "zsh: --sort me"
zsh_completes "tickstat hist" "tickstat history" || fail "zsh: tickstat hist"
echo "zsh completes options, values and commands"
