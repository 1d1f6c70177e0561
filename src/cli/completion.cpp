/*
 * Turns a CommandSpec tree into completion scripts for bash, zsh, fish, elvish and powershell.
 * generate_completion first copies the tree, adding a `help` command under each command that has
 * subcommands and enables it. It then flattens that copy depth-first into Node records, parent
 * before children, so nodes[0] is always the root. Each shell writer walks the node list twice.
 * The first walk emits how typed words move from a command to one of its children. The second
 * emits what is offered at each command: options, switches, fixed choices, help and version flags,
 * and child names.
 */
#include "cli/completion.h"

#include <algorithm>
#include <functional>

namespace pelmor::cli {

namespace {

// The about text shared by every synthesized help command.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// One command of the tree with its place in it. Help commands are added as nodes whose
// children are the names of their siblings, so every shell completes `help <TAB>` too.
struct Node {
  std::vector<std::string> path;  // from the program name down
  const CommandSpec* spec = nullptr;  // null for a synthesized help node
  std::vector<std::pair<std::string, std::string>> children;  // name, about
  bool root = false;
};

// Copies only names, about texts and nested subcommands, dropping arguments. `help plugin <TAB>`
// can then offer the names under `plugin` while `help` accepts no options of its own.
// help_subcommand is cleared at every depth, so these copies never get a help command of their
// own.
CommandSpec names_only(const CommandSpec& c) {
  CommandSpec out;
  out.name = c.name;
  out.about = c.about;
  out.help_subcommand = false;
  for (const auto& s : c.subcommands) out.subcommands.push_back(names_only(s));
  return out;
}

// Rebuilds the tree bottom-up, so the help node of a command sits after all its real children and
// lists them before their own help nodes are added.
CommandSpec with_help_commands(const CommandSpec& c) {
  CommandSpec out = c;
  out.subcommands.clear();
  for (const auto& s : c.subcommands) out.subcommands.push_back(with_help_commands(s));
  // A leaf command gets no help node, even if help_subcommand is set, because there would be
  // nothing to ask help about.
  if (!c.subcommands.empty() && c.help_subcommand) {
    CommandSpec help;
    help.name = "help";
    help.about = std::string(kHelpAbout);
    help.help_subcommand = false;
    for (const auto& s : c.subcommands) help.subcommands.push_back(names_only(s));
    out.subcommands.push_back(std::move(help));
  }
  return out;
}

// Depth-first pre-order. Each node takes its own copy of the path, so siblings do not see each
// other's names. For the root with children `build` and `plugin`, the order is [pelmor], [pelmor
// build], [pelmor plugin], then plugin's children.
void collect(const CommandSpec& c, std::vector<std::string> path, std::vector<Node>& out, bool root) {
  Node n;
  n.path = path;
  n.spec = &c;
  n.root = root;
  // Children keep the spec order, so every script lists subcommands in the same order as the help
  // output.
  for (const auto& s : c.subcommands) n.children.emplace_back(s.name, s.about);
  out.push_back(n);
  for (const auto& s : c.subcommands) {
    auto p = path;
    p.push_back(s.name);
    collect(s, p, out, false);
  }
}

// Descriptions go inside single-line quoted strings in every script, so newlines become spaces
// before escaping.
std::string one_line(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Builds a shell identifier from a path. Dashes become underscores, so {pelmor, plugin, add} with
// "__" gives `pelmor__plugin__add`.
std::string ident(const std::vector<std::string>& path, std::string_view sep) {
  std::string out = join(path, sep);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// Only options take a value; switches and positionals do not.
bool takes_value(const ArgSpec& a) { return a.kind == ArgKind::Option; }

// --- bash ---

std::string bash_script(const std::vector<Node>& nodes, std::string_view bin) {
  // A bin name of `pelmor` gives the function `_pelmor`.
  std::string fn = "_" + ident({std::string(bin)}, "_");
  std::string s;
  s += fn + "() {\n";
  s += "    local i cur prev opts cmd\n";
  s += "    COMPREPLY=()\n";
  s += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "    prev=\"\"\n";
  s += "    if [[ ${COMP_CWORD} -gt 0 ]]; then prev=\"${COMP_WORDS[COMP_CWORD-1]}\"; fi\n";
  s += "    cmd=\"\"\n";
  // Scans the words before the cursor. The first word always sets the root state. Each later word
  // moves to a child only if a `parent,word` case matches. Option names and values match no case,
  // so they leave the state unchanged.
  s += "    for i in \"${COMP_WORDS[@]:0:COMP_CWORD}\"; do\n";
  s += "        if [[ -z \"${cmd}\" ]]; then cmd=" + ident(nodes[0].path, "__") + "; continue; fi\n";
  s += "        case \"${cmd},${i}\" in\n";
  // One transition per parent and child, help nodes included, e.g. `pelmor,plugin)
  // cmd=pelmor__plugin`.
  for (const auto& n : nodes)
    for (const auto& [child, about] : n.children) {
      auto p = n.path;
      p.push_back(child);
      s += "            " + ident(n.path, "__") + "," + child + ") cmd=" + ident(p, "__") + " ;;\n";
    }
  s += "            *) ;;\n";
  s += "        esac\n";
  s += "    done\n";
  s += "    case \"${cmd}\" in\n";
  for (const auto& n : nodes) {
    std::vector<std::string> opts;
    std::vector<std::string> file_opts, choice_cases, novalue_opts;
    // Positionals contribute only their fixed choices. A positional without choices falls through
    // to the `-o default` file completion registered below.
    for (const auto& a : n.spec->args) {
      if (a.kind == ArgKind::Positional) {
        for (const auto& c : a.choices) opts.push_back(c);
        continue;
      }
      opts.push_back("--" + a.long_name);
      if (!takes_value(a)) continue;
      // The value completion is chosen by the previous word. With fixed choices, those words are
      // offered. Ports and IP addresses get an empty reply, so no files are suggested. Any other
      // value completes as a file name.
      if (!a.choices.empty()) {
        choice_cases.push_back("                --" + a.long_name + ") COMPREPLY=( $(compgen -W \"" +
                               join(a.choices, " ") + "\" -- \"${cur}\") ); return 0 ;;\n");
      } else if (a.value == ValueKind::Port || a.value == ValueKind::IpAddress) {
        novalue_opts.push_back("--" + a.long_name);
      } else {
        file_opts.push_back("--" + a.long_name);
      }
    }
    // Every command accepts -h/--help. -V/--version is offered only where the spec sets a version
    // text.
    opts.push_back("-h");
    opts.push_back("--help");
    if (!n.spec->version.empty()) {
      opts.push_back("-V");
      opts.push_back("--version");
    }
    for (const auto& c : n.children) opts.push_back(c.first);
    s += "        " + ident(n.path, "__") + ")\n";
    s += "            opts=\"" + join(opts, " ") + "\"\n";
    // The `case "${prev}"` block is emitted only when some option of this node takes a value.
    if (!file_opts.empty() || !choice_cases.empty() || !novalue_opts.empty()) {
      s += "            case \"${prev}\" in\n";
      if (!file_opts.empty())
        s += "                " + join(file_opts, "|") + ") COMPREPLY=( $(compgen -f -- \"${cur}\") ); return 0 ;;\n";
      for (const auto& c : choice_cases) s += c;
      if (!novalue_opts.empty()) s += "                " + join(novalue_opts, "|") + ") COMPREPLY=(); return 0 ;;\n";
      s += "                *) ;;\n";
      s += "            esac\n";
    }
    // Reached when the previous word was not a value-taking option, so names are offered: options,
    // positional choices and child commands.
    s += "            COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n";
    s += "            return 0\n";
    s += "            ;;\n";
  }
  s += "        *) ;;\n";
  s += "    esac\n";
  s += "}\n\n";
  // `-o nosort` needs bash 4.4 or newer. Older bash registers the same function without it.
  s += "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || \"${BASH_VERSINFO[0]}\" -gt 4 ]]; then\n";
  s += "    complete -F " + fn + " -o nosort -o bashdefault -o default " + std::string(bin) + "\n";
  s += "else\n";
  s += "    complete -F " + fn + " -o bashdefault -o default " + std::string(bin) + "\n";
  s += "fi\n";
  return s;
}

// --- zsh ---

// Text for a description inside an _arguments spec, already inside single quotes.
std::string zsh_escape(std::string_view text) {
  // In the spec this text sits in single quotes. A quote is written as close, escaped quote,
  // reopen. The brackets, colon, backslash, dollar and backtick get a backslash, because
  // _arguments parses them in descriptions.
  std::string out;
  for (char c : one_line(text)) {
    switch (c) {
      case '\'': out += "'\\''"; break;
      case '\\': out += "\\\\"; break;
      case '[': out += "\\["; break;
      case ']': out += "\\]"; break;
      case ':': out += "\\:"; break;
      case '$': out += "\\$"; break;
      case '`': out += "\\`"; break;
      default: out += c;
    }
  }
  return out;
}

// The zsh action of a value. A list of choices becomes `(a b c)`. A single space completes
// nothing, which is used for ports and IP addresses. Any other value completes as a file.
std::string zsh_action(const ArgSpec& a) {
  if (!a.choices.empty()) return "(" + join(a.choices, " ") + ")";
  if (a.value == ValueKind::Port || a.value == ValueKind::IpAddress) return " ";
  return "_files";
}

// Emits one function per node, named from its path, e.g. `_pelmor__plugin`. A parent dispatches to
// its child's function by name, so the parent and child must be named from the same path.
std::string zsh_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string s = "#compdef " + std::string(bin) + "\n\n";
  for (const auto& n : nodes) {
    std::string fn = "_" + ident(n.path, "__");
    std::vector<std::string> specs;
    for (const auto& a : n.spec->args) {
      if (a.kind == ArgKind::Switch) {
        specs.push_back("'--" + a.long_name + "[" + zsh_escape(a.help) + "]'");
      } else if (a.kind == ArgKind::Option) {
        specs.push_back("'--" + a.long_name + "=[" + zsh_escape(a.help) + "]:" + zsh_escape(a.value_name) + ":" +
                        zsh_action(a) + "'");
      }
    }
    // `(- *)` makes help and version exclusive: once given, no other option or argument is
    // offered.
    specs.push_back("'(- *)'{-h,--help}'[Print help]'");
    if (!n.spec->version.empty()) specs.push_back("'(- *)'{-V,--version}'[Print version]'");
    for (const auto& a : n.spec->args) {
      if (a.kind != ArgKind::Positional) continue;
      // A single colon marks a required positional and a double colon an optional one.
      specs.push_back(std::string("'") + (a.required ? ":" : "::") + zsh_escape(a.value_name) + " -- " +
                      zsh_escape(a.help) + ":" + zsh_action(a) + "'");
    }
    s += fn + "() {\n";
    // A leaf only runs _arguments. A parent also needs the subcommand step below.
    if (n.children.empty()) {
      s += "    _arguments -s -S \\\n";
      for (std::size_t i = 0; i < specs.size(); ++i)
        s += "        " + specs[i] + (i + 1 < specs.size() ? " \\\n" : "\n");
      s += "}\n\n";
      continue;
    }
    s += "    local context curcontext=\"$curcontext\" state line\n";
    s += "    _arguments -C -s -S \\\n";
    for (const auto& sp : specs) s += "        " + sp + " \\\n";
    // The first word after the options is the subcommand, offered by the matching `_commands`
    // function. `*::arg:->args` hands the remaining words to the `args` state with $line[1] set to
    // that subcommand.
    s += "        ': :" + fn + "_commands' \\\n";
    s += "        '*::arg:->args'\n";
    s += "    case $state in\n";
    s += "        args)\n";
    // Renames the completion context after the chosen subcommand, so zstyle settings can target
    // it.
    s += "            curcontext=\"${curcontext%:*:*}:" + ident(n.path, "-") + "-command-$line[1]:\"\n";
    s += "            case $line[1] in\n";
    for (const auto& [child, about] : n.children) {
      auto p = n.path;
      p.push_back(child);
      s += "                (" + child + ") _" + ident(p, "__") + " ;;\n";
    }
    s += "            esac\n";
    s += "            ;;\n";
    s += "    esac\n";
    s += "}\n\n";
    // Lists `name:description` pairs for _describe. Only single quotes are escaped here, since the
    // text is not an _arguments spec.
    s += fn + "_commands() {\n";
    s += "    local commands; commands=(\n";
    for (const auto& [child, about] : n.children) {
      std::string d;
      for (char c : one_line(about)) {
        if (c == '\'') d += "'\\''";
        else d += c;
      }
      s += "        '" + child + ":" + d + "'\n";
    }
    s += "    )\n";
    s += "    _describe -t commands '" + zsh_escape(join(n.path, " ")) + " commands' commands \"$@\"\n";
    s += "}\n\n";
  }
  // When the file is autoloaded as the root completion function, the function is already running
  // and is called directly. When the file is sourced, it is registered with compdef.
  std::string fn = "_" + ident(nodes[0].path, "__");
  s += "if [ \"$funcstack[1]\" = \"" + fn + "\" ]; then\n";
  s += "    " + fn + " \"$@\"\n";
  s += "else\n";
  s += "    compdef " + fn + " " + std::string(bin) + "\n";
  s += "fi\n";
  return s;
}

// --- fish ---

std::string fish_quote(std::string_view text) {
  std::string out = "'";
  for (char c : one_line(text)) {
    // Inside fish single quotes only backslash and single quote are special, so both get a
    // backslash.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string fish_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string b(bin);
  // Helper function names derive from the bin name, so scripts for different bin names do not
  // clash.
  std::string path_fn = "__fish_" + ident({b}, "_") + "_command_path";
  std::string at_fn = "__fish_" + ident({b}, "_") + "_at";
  std::string s;
  s += "# The command path typed so far, as the command names joined by spaces.\n";
  s += "function " + path_fn + "\n";
  // Takes the tokens before the cursor and drops the program name. Matching then starts from the
  // root path.
  s += "    set -l tokens (commandline -opc)\n";
  s += "    set -e tokens[1]\n";
  s += "    set -l path " + fish_quote(join(nodes[0].path, " ")) + "\n";
  s += "    for t in $tokens\n";
  // Matches on `current path/token`. `pelmor/plugin` moves the path to `pelmor plugin`. Any other
  // token, such as an option or a value, leaves the path as it is.
  s += "        switch \"$path/$t\"\n";
  for (const auto& n : nodes)
    for (const auto& [child, about] : n.children) {
      auto p = n.path;
      p.push_back(child);
      s += "            case " + fish_quote(join(n.path, " ") + "/" + child) + "\n";
      s += "                set path " + fish_quote(join(p, " ")) + "\n";
    }
  s += "        end\n";
  s += "    end\n";
  s += "    echo $path\n";
  s += "end\n\n";
  s += "function " + at_fn + "\n";
  s += "    test (" + path_fn + ") = \"$argv[1]\"\n";
  s += "end\n\n";
  // File completion is turned off for the whole command. It is turned back on with -F only for
  // positionals without choices and for file-valued options.
  s += "complete -c " + b + " -f\n";
  for (const auto& n : nodes) {
    std::string cond = "-n " + fish_quote(at_fn + " \"" + join(n.path, " ") + "\"");
    std::string head = "complete -c " + b + " " + cond;
    for (const auto& a : n.spec->args) {
      if (a.kind == ArgKind::Positional) {
        if (!a.choices.empty()) s += head + " -a " + fish_quote(join(a.choices, " ")) + "\n";
        else s += head + " -F\n";
        continue;
      }
      std::string line = head + " -l " + a.long_name;
      if (a.kind == ArgKind::Option) {
        // `-x` requires a value and offers no files. With choices, the choices are offered as that
        // value. `-r -F` requires a value and completes it as a file.
        if (!a.choices.empty()) line += " -x -a " + fish_quote(join(a.choices, " "));
        else if (a.value == ValueKind::Port || a.value == ValueKind::IpAddress) line += " -x";
        else line += " -r -F";
      }
      s += line + " -d " + fish_quote(a.help) + "\n";
    }
    // Each line is guarded by the at-path condition, so each command offers only its own flags and
    // children.
    s += head + " -s h -l help -d 'Print help'\n";
    if (!n.spec->version.empty()) s += head + " -s V -l version -d 'Print version'\n";
    for (const auto& [child, about] : n.children)
      s += head + " -a " + fish_quote(child) + " -d " + fish_quote(about) + "\n";
  }
  return s;
}

// --- elvish ---

std::string elvish_quote(std::string_view text) {
  std::string out = "'";
  for (char c : one_line(text)) {
    // Elvish single-quoted strings escape a quote by doubling it.
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

// Builds a map from each path joined by `;` to a closure that emits that command's candidates. The
// walk below only extends the path when the longer key exists in the map.
std::string elvish_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string s;
  s += "use builtin;\n";
  s += "use str;\n\n";
  // Registered under the bin name. The completer gets every word on the line, including the one
  // being completed.
  s += "set edit:completion:arg-completer[" + std::string(bin) + "] = {|@words|\n";
  s += "    fn cand {|text desc|\n";
  s += "        edit:complex-candidate $text &display=$text' '$desc\n";
  s += "    }\n";
  s += "    var completions = [\n";
  for (const auto& n : nodes) {
    s += "        &" + elvish_quote(join(n.path, ";")) + "= {\n";
    for (const auto& a : n.spec->args) {
      if (a.kind == ArgKind::Positional) {
        for (const auto& c : a.choices) s += "            cand " + elvish_quote(c) + " " + elvish_quote(a.help) + "\n";
        continue;
      }
      s += "            cand --" + a.long_name + " " + elvish_quote(a.help) + "\n";
    }
    s += "            cand -h 'Print help'\n";
    s += "            cand --help 'Print help'\n";
    if (!n.spec->version.empty()) {
      s += "            cand -V 'Print version'\n";
      s += "            cand --version 'Print version'\n";
    }
    for (const auto& [child, about] : n.children)
      s += "            cand " + elvish_quote(child) + " " + elvish_quote(about) + "\n";
    s += "        }\n";
  }
  s += "    ]\n";
  s += "    var command = " + elvish_quote(join(nodes[0].path, ";")) + "\n";
  // `[1..-1]` drops the program name and the word under the cursor, so a half-typed subcommand
  // does not move the path.
  s += "    for word $words[1..-1] {\n";
  s += "        if (has-key $completions $command';'$word) {\n";
  s += "            set command = $command';'$word\n";
  s += "        }\n";
  s += "    }\n";
  // Calls the closure of the deepest command reached, which outputs its candidates.
  s += "    $completions[$command]\n";
  s += "}\n";
  return s;
}

// --- powershell ---

std::string ps_quote(std::string_view text) {
  // PowerShell single-quoted strings escape a quote by doubling it.
  std::string out = "'";
  for (char c : one_line(text)) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

std::string powershell_script(const std::vector<Node>& nodes, std::string_view bin) {
  std::string s;
  s += "using namespace System.Management.Automation\n";
  s += "using namespace System.Management.Automation.Language\n\n";
  // `-Native` registers the completer for an external program rather than a PowerShell command.
  s += "Register-ArgumentCompleter -Native -CommandName " + ps_quote(bin) + " -ScriptBlock {\n";
  s += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  s += "    $known = @(\n";
  for (const auto& n : nodes) s += "        " + ps_quote(join(n.path, ";")) + "\n";
  s += "    )\n";
  s += "    $commandElements = $commandAst.CommandElements\n";
  s += "    $command = " + ps_quote(join(nodes[0].path, ";")) + "\n";
  // Walks the words after the program name. Quoted words, expressions and the word being completed
  // are skipped, so only complete bare words can step into a subcommand listed in $known.
  s += "    for ($i = 1; $i -lt $commandElements.Count; $i++) {\n";
  s += "        $element = $commandElements[$i]\n";
  s += "        if ($element -isnot [StringConstantExpressionAst] -or\n";
  s += "            $element.StringConstantType -ne [StringConstantType]::BareWord -or\n";
  s += "            $element.Value -eq $wordToComplete) {\n";
  s += "            continue\n";
  s += "        }\n";
  s += "        $next = $command + ';' + $element.Value\n";
  s += "        if ($known -contains $next) { $command = $next }\n";
  s += "    }\n\n";
  s += "    $completions = @(switch ($command) {\n";
  auto result = [](const std::string& text, const char* type, std::string_view desc) {
    return "            [CompletionResult]::new(" + ps_quote(text) + ", " + ps_quote(text) +
           ", [CompletionResultType]::" + type + ", " + ps_quote(desc) + ")\n";
  };
  for (const auto& n : nodes) {
    s += "        " + ps_quote(join(n.path, ";")) + " {\n";
    for (const auto& a : n.spec->args) {
      if (a.kind == ArgKind::Positional) {
        for (const auto& c : a.choices) s += result(c, "ParameterValue", a.help);
        continue;
      }
      s += result("--" + a.long_name, "ParameterName", a.help);
    }
    s += result("-h", "ParameterName", "Print help");
    s += result("--help", "ParameterName", "Print help");
    if (!n.spec->version.empty()) {
      s += result("-V", "ParameterName", "Print version");
      s += result("--version", "ParameterName", "Print version");
    }
    for (const auto& [child, about] : n.children) s += result(child, "ParameterValue", about);
    // PowerShell's switch keeps testing later clauses after a match. `break` stops at the one
    // matching path.
    s += "            break\n";
    s += "        }\n";
  }
  s += "    })\n\n";
  // Keeps the results that start with the typed prefix and sorts them by display text.
  s += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
  s += "        Sort-Object -Property ListItemText\n";
  s += "}\n";
  return s;
}

}  // namespace

// The node pointers refer into `tree`, so every script is built before this function returns.
std::string generate_completion(Shell shell, const CommandSpec& root, std::string_view bin_name) {
  CommandSpec tree = with_help_commands(root);
  std::vector<Node> nodes;
  // The root path is the bin name rather than the spec's own name. That bin name starts every
  // identifier and path key in the scripts.
  collect(tree, {std::string(bin_name)}, nodes, true);
  switch (shell) {
    case Shell::Bash: return bash_script(nodes, bin_name);
    case Shell::Elvish: return elvish_script(nodes, bin_name);
    case Shell::Fish: return fish_script(nodes, bin_name);
    case Shell::Powershell: return powershell_script(nodes, bin_name);
    case Shell::Zsh: return zsh_script(nodes, bin_name);
  }
  // Reached only for a Shell value outside the listed cases; it yields an empty script.
  return {};
}

}  // namespace pelmor::cli
