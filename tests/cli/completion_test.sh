#!/usr/bin/env bash
# The bash completion of grainpeek-cli, sourced in bash and asked as bash asks it (COMP_WORDS,
# COMP_CWORD, then the function; COMPREPLY is what it offers):
#
#   completion_test.sh PROGRAM COMPLETION_SCRIPT
#
# What it offers for commands, options and their values, file names and the "=" forms; then,
# against the program itself, for every command it offers: the command has a help, every
# option offered is one the command takes, taking a value exactly when the completion asks
# for one, and every option the command's help mentions and takes is offered.
# Prints "cli-completion: N passed, N failed".
set -u -o pipefail
program=$(realpath "$1")
script=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/gp-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT

checks_name=cli-completion
source "$(dirname "${BASH_SOURCE[0]}")/../testing/checks.sh"

# The program as a user has it: grainpeek-cli on PATH.
mkdir -p "$work/bin" "$work/files"
ln -s "$program" "$work/bin/grainpeek-cli"
export PATH=$work/bin:$PATH
source "$script"

# offers EXPECTED WORD...: completing the command line WORD... (its last word the one under
# the cursor) offers EXPECTED, words separated by spaces ("\ " a space in a word), in any
# order (bash sorts them). With EXPECTED "+WORDS", it offers at least WORDS (a list that
# grows as commands and options are added).
offers() {
  local -a words
  local expected got at_least=0
  [[ $1 == +* ]] && at_least=1
  # shellcheck disable=SC2162 # read without -r: "\ " is a space within a word
  read -a words <<<"${1#+}"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _grainpeek_cli
  got=$( ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
  if ((at_least)); then
    local word
    for word in "${words[@]}"; do
      [[ " $got " == *" $word "* ]] || { echo "   '$word' not among: '$got'"; return 1; }
    done
    return 0
  fi
  expected=$( ((${#words[@]})) && printf '%s\n' "${words[@]}" | LC_ALL=C sort | paste -sd' ')
  [ "$got" = "$expected" ] || { echo "   offered: '$got'"; false; }
}

codecs="rgba16 rgba32 ci4 ci8 ia4 ia8 ia16 i4 i8"
check "'complete' names the function for grainpeek-cli" test "$(complete -p grainpeek-cli)" = "complete -F _grainpeek_cli grainpeek-cli"
check "grainpeek-cli ex offers export and export-palette" offers "export export-palette" grainpeek-cli ex
check "grainpeek-cli export --co offers --codec" offers "--codec" grainpeek-cli export --co
check "grainpeek-cli export --codec offers the nine codecs" offers "$codecs" grainpeek-cli export rom.z64 --codec ""
check "grainpeek-cli search --codec offers auto, all and the codecs" offers "auto all $codecs" grainpeek-cli search --codec ""

# A folder of files to complete names from: a name with a space, a folder.
touch "$work/files/rom one.z64" "$work/files/rom2.v64" "$work/files/tex.png"
mkdir "$work/files/out"
f=$work/files
while IFS='|' read -r what expected words; do
  read -r -a line <<<"$words"
  [[ $words == *' ""' ]] && line[${#line[@]} - 1]=""   # a last word "" is the empty word under the cursor
  check "$what" offers "$expected" "${line[@]}"
done <<EOF
the first word offers the commands|+export export-palette import import-palette convert search blocks|grainpeek-cli ""
the first word's options are --help and --version|--help --version|grainpeek-cli --
a codec's first letters|ia4 ia8 ia16 i4 i8|grainpeek-cli import rom.z64 t.png --codec i
--codec=C with = breaking words|ci4 ci8|grainpeek-cli export --codec = c
--codec= with = breaking words|$codecs|grainpeek-cli export --codec = ""
--codec=C in one word|--codec=ci4 --codec=ci8|grainpeek-cli convert --codec=c
--eof offers 00 and ff|00 ff|grainpeek-cli export-palette rom.z64 --eof ""
--alpha-color offers its modes|edge average white black image|grainpeek-cli convert a.png --alpha-color ""
--alpha-color of import too|edge average white black image|grainpeek-cli import a.z64 a.png --alpha-color ""
a number offers nothing|| grainpeek-cli import rom.z64 t.png --offset ""
a block offset offers nothing||grainpeek-cli search rom.z64 t.png --block ""
a size offers nothing||grainpeek-cli export rom.z64 --size ""
the options of search|+--help --codec --all --palette-file --block --deep|grainpeek-cli search rom.z64 --
the options of import|+--codec --offset --block --palette-offset --palette-file --palette-block --colors --palette-override --alpha-color --eof --keep-checksum -o --palette-out|grainpeek-cli import -
the options of convert|+--codec --alpha-color --alpha-color-max -o --notes|grainpeek-cli convert -
-o offers file names|$f/out $f/rom\\ one.z64 $f/rom2.v64 $f/tex.png|grainpeek-cli export --codec ci4 -o $f/
a FILE offers file names|$f/rom\\ one.z64 $f/rom2.v64|grainpeek-cli blocks $f/rom
after a flag, file names|$f/tex.png|grainpeek-cli search --all $f/t
after --, file names and no options|$f/tex.png|grainpeek-cli export -- $f/t
after --, no options||grainpeek-cli export -- --co
an unknown command offers only file names|$f/tex.png|grainpeek-cli no-such-command $f/t
EOF

# Synopses written as commands may write them, in a stand-in program's help: a choice of two
# outputs in parentheses, a second form of the command, a placeholder for words (MODE) or
# for a number (P) that the completion knows by the option's name, a "--help | --version"
# line, and the codecs' sentence over two lines.
cat >"$work/bin/fake-cli" <<'EOF'
#!/bin/sh
case "$1 $2" in
  "--help ") printf 'usage: fake-cli COMMAND\n\nCommands (one):\n  pack-name       a\n  unpack          b\n\nCodecs: rgba16,\nci4, i8. More.\n' ;;
  "pack-name --help")
    printf '%s\n' "usage: fake-cli pack-name FILE --codec C [--palette-offset P] [--palette-file PF]" \
      "                         [--alpha-color MODE] (-o OUT.png | --pack-dir DIR | --print) [--json]" \
      "       fake-cli pack-name --help | --version" "" "--not-in-the-synopsis" ;;
  "unpack --help") printf '%s\n' "usage: fake-cli unpack FILE --block B -o OUT" "       fake-cli unpack FILE --all --dir DIR" ;;
  *) exit 2 ;;
esac
EOF
chmod +x "$work/bin/fake-cli"
while IFS='|' read -r what expected words; do
  read -r -a line <<<"$words"
  [[ $words == *' ""' ]] && line[${#line[@]} - 1]=""
  check "$what" offers "$expected" "${line[@]}"
done <<EOF
the commands of another program|pack-name unpack|fake-cli ""
its codecs, from a sentence over two lines|rgba16 ci4 i8|fake-cli pack-name --codec ""
its options: groups in brackets and parentheses, a --help line, nothing after the synopsis|--help --codec --palette-offset --palette-file --alpha-color -o --pack-dir --print --json --version|fake-cli pack-name -
a number written P|| fake-cli pack-name --palette-offset ""
the words of a MODE|edge average white black image|fake-cli pack-name --alpha-color ""
a file written PF|$f/rom\\ one.z64 $f/rom2.v64|fake-cli pack-name --palette-file $f/r
a folder of the second choice|$f/out|fake-cli pack-name --pack-dir $f/
the options of both forms of a command, each once|--help --block -o --all --dir|fake-cli unpack -
a flag before another option|$f/out|fake-cli unpack --all --dir $f/
EOF

# The completion against the program: the commands it offers and their options.
COMP_WORDS=(grainpeek-cli "")
COMP_CWORD=1
_grainpeek_cli
commands=("${COMPREPLY[@]}")
check "at least the seven commands of this version are offered (${#commands[@]})" test "${#commands[@]}" -ge 7
# parse_error COMMAND ARG...: the program's complaint about the arguments.
parse_error() { "$program" "$@" 2>&1 >/dev/null </dev/null; }
for command in "${commands[@]}"; do
  check "$command has a help whose synopsis names it" \
    bash -c '[[ "$("$1" "$2" --help)" == "usage: grainpeek-cli $2 "* ]]' _ "$program" "$command"
  _grainpeek_cli_options grainpeek-cli "$command"
  # Every option offered is known to the command; it asks for a value when the last argument
  # exactly when the completion offers a value for it.
  wrong=""
  while read -r name value; do
    [ -z "$name" ] && continue
    error=$(parse_error "$command" "$name")
    if [[ "$error" == *"unknown option"* ]] || { [ -n "$value" ] && [[ "$error" != *"needs a value"* ]]; } ||
      { [ -z "$value" ] && [[ "$error" == *"needs a value"* ]]; }; then
      wrong+=" $name${value:+ $value} ($error)"
    fi
  done <<<"$_grainpeek_cli_answer"
  check "$command: every option offered is its own, with a value exactly when it takes one" test -z "$wrong"
  [ -n "$wrong" ] && echo "   wrong:$wrong"
  # Every option its whole help mentions, and that it takes, is offered.
  offered=" --help $(printf '%s\n' "$_grainpeek_cli_answer" | cut -d' ' -f1 | tr '\n' ' ') "
  missing=""
  for name in $("$program" "$command" --help | grep -o -E '(^|[^a-zA-Z0-9-])--?[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u); do
    [[ "$offered" == *" $name "* ]] && continue
    [[ "$(parse_error "$command" "$name")" == *"unknown option"* ]] || missing+=" $name"
  done
  check "$command: every option its help mentions is offered" test -z "$missing"
  [ -n "$missing" ] && echo "   not offered:$missing"
done

finish
