/*
 * Turns a shell and a program name into the completion script for that shell. A template is picked
 * by shell, and passes of fill put in the program name, an identifier made from it and the name of
 * the request command. The finished script holds no candidates: at each completion it runs the
 * program, reads the candidate lines and takes the number at the end as the directive. The
 * templates all rely on that answer format, so a change to what runCompleteRequest prints has to
 * be matched in each of them.
 */
#include "platform/cli/completion_scripts.hpp"

#include <cctype>

#include "platform/cli/builtins.hpp"

namespace platform::cli {
namespace {

// In the templates, @PROGRAM@ is the program's name, @ID@ the same name made
// fit for shell function names and @REQUEST@ the completion-request command.

constexpr std::string_view kBash = R"script(# bash completion for @PROGRAM@
#
# Candidates come from `@PROGRAM@ @REQUEST@ WORD... PARTIAL`: one line per
# candidate ("name" or "name<TAB>description"), then a line ":N" where N has
# bit 4 set when file names must not be offered in place of candidates.

# The words up to the cursor in __@ID@_args, joining the pieces that bash split
# at characters such as "=" or ":" (pieces with no blank between them).
__@ID@_words()
{
    __@ID@_args=()
    if [[ -z ${COMP_LINE-} ]]; then
        __@ID@_args=("${COMP_WORDS[@]:0:COMP_CWORD+1}")
        return
    fi
    local line=$COMP_LINE position=0 i piece rest trimmed
    for ((i = 0; i <= COMP_CWORD; i++)); do
        piece=${COMP_WORDS[i]}
        rest=${line:position}
        trimmed=${rest#"${rest%%[![:space:]]*}"}
        position=$((position + ${#rest} - ${#trimmed}))
        if ((i > 0 && ${#rest} == ${#trimmed})); then
            __@ID@_args[${#__@ID@_args[@]}-1]+=$piece
        else
            __@ID@_args+=("$piece")
        fi
        position=$((position + ${#piece}))
    done
}

__@ID@_complete()
{
    local -a __@ID@_args
    __@ID@_words
    local program=${__@ID@_args[0]}
    local partial=${__@ID@_args[${#__@ID@_args[@]}-1]}
    local piece=${COMP_WORDS[COMP_CWORD]}
    # Bash replaces only the last piece, so candidates lose the pieces before it.
    local before_piece=${partial:0:${#partial}-${#piece}}
    [[ $program == "~/"* ]] && program=$HOME/${program:2}

    local out
    out=$("$program" @REQUEST@ "${__@ID@_args[@]:1}" 2>/dev/null) || return 0
    local directive=${out##*:}
    [[ $directive =~ ^[0-9]+$ ]] || return 0

    local -a names=() descriptions=()
    local line
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
    done <<<"${out%:*}"

    COMPREPLY=()
    if ((${#names[@]} == 0)); then
        if (((directive & 4) != 0)); then
            compopt +o default 2>/dev/null
        fi
        return 0
    fi

    # Descriptions only when bash lists the choices; a single candidate or the
    # first Tab must insert the bare name.
    local listing=0
    if ((${#names[@]} > 1)) && [[ ${COMP_TYPE-} == 63 || ${COMP_TYPE-} == 33 ]]; then
        listing=1
    fi
    local i name width=0 entry limit=$((${COLUMNS:-80} - 1))
    for ((i = 0; i < ${#names[@]}; i++)); do
        names[i]=${names[i]#"$before_piece"}
        if ((${#names[i]} > width)); then width=${#names[i]}; fi
    done
    for ((i = 0; i < ${#names[@]}; i++)); do
        name=${names[i]}
        if ((listing)) && [[ -n ${descriptions[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "$name" "${descriptions[i]}"
            COMPREPLY+=("${entry:0:limit}")
        else
            COMPREPLY+=("$name")
        fi
    done
    return 0
}

complete -o default -F __@ID@_complete @PROGRAM@
)script";

// The (Q) flag strips the user's quoting, so the program gets the words as a normal call would
// pass them. What follows the last colon of the output must be a number, or nothing is offered.
// Colons in names are escaped because _describe splits name from description at a bare colon. The
// closing test serves two ways of loading: autoloaded from fpath, the file is the body of the
// completion function and must complete at once; sourced, it only registers the function with
// compdef.
constexpr std::string_view kZsh = R"script(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# Candidates come from `@PROGRAM@ @REQUEST@ WORD... PARTIAL`: one line per
# candidate ("name" or "name<TAB>description"), then a line ":N" where N has
# bit 4 set when file names must not be offered in place of candidates.

__@ID@_complete()
{
    local -a request candidates
    local out directive line name description
    request=("${(@Q)words[2,CURRENT]}")
    out=$("${(Q)words[1]}" @REQUEST@ "${request[@]}" 2>/dev/null) || return 1
    directive=${out##*:}
    [[ $directive == <-> ]] || return 1

    for line in "${(@f)${out%:*}}"; do
        [[ -n $line ]] || continue
        name=${line%%$'\t'*}
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            description=${line#*$'\t'}
            candidates+=("$name:$description")
        else
            candidates+=("$name")
        fi
    done

    if (( ${#candidates} > 0 )); then
        _describe '@PROGRAM@' candidates
        return
    fi
    if (( (directive & 4) == 0 )); then
        _files
    fi
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    __@ID@_complete "$@"
else
    compdef __@ID@_complete @PROGRAM@
fi
)script";

// Command substitution splits the output at newlines, so the directive is the last list element
// and is removed before the rest is printed. Those lines go out unchanged, since fish itself reads
// a tab as the start of a description. Earlier completions for the program are erased first, and
// -f turns off fish's own file names, which is why the function calls __fish_complete_path itself
// when there is no candidate and the directive allows it.
constexpr std::string_view kFish = R"script(# fish completion for @PROGRAM@
#
# Candidates come from `@PROGRAM@ @REQUEST@ WORD... PARTIAL`: one line per
# candidate ("name" or "name<TAB>description"), then a line ":N" where N has
# bit 4 set when file names must not be offered in place of candidates.

function __@ID@_complete
    set -l words (commandline -opc)
    set -l partial (commandline -ct)
    set -l program $words[1]
    set -e words[1]
    set -l out ($program @REQUEST@ $words $partial 2>/dev/null)
    or return
    test (count $out) -gt 0
    or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    string match -qr '^[0-9]+$' -- $directive
    or return
    set -e out[-1]
    if test (count $out) -gt 0
        printf '%s\n' $out
    else if test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path $partial
    end
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -f -a '(__@ID@_complete)'
)script";

// Words that end before the cursor are passed as finished, and the word at the cursor goes last.
// The @( ) around the call keeps even a single output line an array, so Count and index -1 work on
// lines. When only the directive came back, the range would be 0..-1 and pick that line as a
// candidate, hence the test on Count. CompletionResult refuses an empty tooltip, so a candidate
// without a description shows its name there.
constexpr std::string_view kPowerShell = R"script(# powershell completion for @PROGRAM@
#
# Candidates come from `@PROGRAM@ @REQUEST@ WORD... PARTIAL`: one line per
# candidate ("name" or "name<TAB>description"), then a line ":N" where N has
# bit 4 set when file names must not be offered in place of candidates.

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements)
    $first = $elements[0]
    $program = if ($first.Value) { $first.Value } else { $first.Extent.Text }
    $words = @(
        $elements | Select-Object -Skip 1 |
            Where-Object { $_.Extent.EndOffset -lt $CursorPosition } |
            ForEach-Object { $_.Extent.Text }
    )

    # Before 7.3, and in legacy mode, an empty argument never reaches the
    # program unless it is written as "".
    $partial = $WordToComplete
    $version = $PSVersionTable.PSVersion
    $legacy = ($version.Major -lt 7) -or ($version.Major -eq 7 -and $version.Minor -lt 3) -or
        ($PSNativeCommandArgumentPassing -eq 'Legacy')
    if ($partial -eq '' -and $legacy) { $partial = '""' }

    $out = @(& $program @REQUEST@ @words $partial 2>$null)
    if ($out.Count -eq 0) { return }
    $directive = 0
    if (-not [int]::TryParse(($out[-1] -replace '^:', ''), [ref]$directive)) { return }
    $lines = if ($out.Count -gt 1) { $out[0..($out.Count - 2)] } else { @() }

    foreach ($line in $lines) {
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $name = $parts[0]
        $description = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $name }
        [System.Management.Automation.CompletionResult]::new(
            $name, $name, 'ParameterValue', $description)
    }
}
)script";

// Replaces byte for byte, so "my-tool.v2" gives "my_tool_v2". A leading digit may stay, because
// the templates put "__" in front of the identifier.
std::string functionId(std::string_view program) {
  std::string id(program);
  for (char& c : id) {
    // isalnum is undefined for negative values, which a plain char can have for bytes above 127;
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  return id;
}

// The placeholder must not be empty: find would match at every position and the loop would not
// end.
std::string fill(std::string_view script, std::string_view placeholder, std::string_view value) {
  std::string text(script);
  // Each search starts behind the value just inserted, so a value that contains the placeholder is
  // not expanded again.
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

std::string_view templateFor(Shell shell) {
  // With no default case, a compiler that checks enum switches can point out a Shell enumerator
  // added without a template.
  switch (shell) {
    case Shell::kBash:
      return kBash;
    case Shell::kZsh:
      return kZsh;
    case Shell::kFish:
      return kFish;
    case Shell::kPowerShell:
      return kPowerShell;
  }
  // Reached only with a value outside the enumerators, such as one made by a cast.
  return kBash;
}

}  // namespace

// For "my-tool" the last line of the bash template becomes "complete -o default -F
// __my_tool_complete my-tool": the command keeps its real name, and only the function name is
// adapted.
std::string completionScript(Shell shell, std::string_view program, bool descriptions) {
  std::string script = fill(templateFor(shell), "@PROGRAM@", program);
  // The string from functionId is a temporary that lives until fill has returned, so the view of
  // it stays valid.
  script = fill(script, "@ID@", functionId(program));
  // The choice about descriptions is stored in the script as the request name it calls; the
  // program reads it back through calledAs.
  return fill(script, "@REQUEST@",
              descriptions ? kCompleteRequest : kCompleteRequestNoDescriptions);
}

}  // namespace platform::cli
