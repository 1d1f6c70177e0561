/*
 * A command-line parser and help renderer driven by CommandSpec tables. `Parser::parse` consumes
 * one command level, and it stores values through `store`, which rejects repeats and bad values.
 * When a token names a subcommand it recurses, with a fresh Matches hung under the parent's `sub`.
 * Help, version and every usage error stop parsing at once and come back as a ParseExit carrying
 * the status and the finished text. The render functions build usage and help from the same spec,
 * wrapping help text at 100 display columns measured with utf8::length.
 */
#include "cli/arg_parser.h"

#include <algorithm>

#include "cli/value_parser.h"
#include "core/utf8.h"

namespace pelmor::cli {

// Returns null for an id with no stored value; after a successful parse every switch and every
// argument with a default is present.
const std::string* Matches::get(std::string_view id) const {
  auto it = values.find(id);
  return it == values.end() ? nullptr : &it->second;
}

namespace {

constexpr std::size_t kHelpWidth = 100;
constexpr std::string_view kHelpCommandAbout = "Print this message or the help of the given subcommand(s)";

std::string join_path(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& p : path) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Any option or switch puts "[OPTIONS]" into the usage line.
bool has_options(const CommandSpec& c) {
  return std::any_of(c.args.begin(), c.args.end(), [](const ArgSpec& a) { return a.kind != ArgKind::Positional; });
}

// E.g. a required positional with value name FILE shows "<FILE>", an optional one "[FILE]", an
// option "--out <FILE>", a switch "--force".
std::string arg_display(const ArgSpec& a) {
  switch (a.kind) {
    case ArgKind::Positional: return (a.required ? "<" : "[") + a.value_name + (a.required ? ">" : "]");
    case ArgKind::Option: return "--" + a.long_name + " <" + a.value_name + ">";
    case ArgKind::Switch: return "--" + a.long_name;
  }
  // Reached only for a kind value outside the three enumerators handled above.
  return a.id;
}

// Greedy word wrap; continuation lines start with `indent` spaces.
void append_wrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
  // `pos` is the display column already used on the current line, starting at `column` where the
  // caller left off.
  std::size_t pos = column;
  bool first_word = true;
  std::size_t i = 0;
  while (i < text.size()) {
    // An explicit newline in the text starts a new line at the indent and resets the word state.
    if (text[i] == '\n') {
      out += '\n';
      out.append(indent, ' ');
      pos = indent;
      first_word = true;
      ++i;
      continue;
    }
    std::size_t end = text.find_first_of(" \n", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    std::size_t len = utf8::length(word);
    // A word that would pass column 100 goes to a new line, e.g. at pos 95 a five-column word
    // needs 95+1+5=101. The first word on a line is never moved, so an over-long word runs past
    // the width.
    if (!first_word && pos + 1 + len > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      pos = indent;
    } else if (!first_word) {
      out += ' ';
      ++pos;
    }
    out.append(word);
    pos += len;
    first_word = false;
    // Exactly one space after a word is consumed; a newline is left for the branch at the top of
    // the loop.
    i = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
}

std::string arg_help(const ArgSpec& a) {
  std::string help = a.help;
  // Appends the default and the choices to the help text, e.g. "Mode [default: fast] [possible
  // values: fast, slow]".
  if (a.default_value) help += " [default: " + *a.default_value + "]";
  if (!a.choices.empty()) {
    help += " [possible values: ";
    for (std::size_t i = 0; i < a.choices.size(); ++i) help += (i ? ", " : "") + a.choices[i];
    help += "]";
  }
  return help;
}

struct Row {
  std::string left;
  std::string help;
};

// The short form aligns every help text two columns past the widest left part. The long form puts
// help on its own line indented 10, with a blank line between rows.
void append_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows, bool long_help) {
  if (rows.empty()) return;
  out += "\n";
  out += heading;
  out += ":\n";
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, utf8::length(r.left));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    out += r.left;
    if (long_help) {
      out += "\n          ";
      append_wrapped(out, r.help, 10, 10);
      out += "\n";
      if (i + 1 < rows.size()) out += "\n";
    } else {
      // E.g. with a widest left part of 20 columns and this one 12, pad is 10, so the help starts
      // at column 22 and wraps back to it.
      std::size_t pad = width - utf8::length(r.left) + 2;
      out.append(pad, ' ');
      append_wrapped(out, r.help, width + 2, width + 2);
      out += "\n";
    }
  }
}

// Levenshtein distance over bytes, keeping only two rows, e.g. "buld" to "build" is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// The candidate closest to `word`, when it is close enough to be a likely typo or a prefix.
std::string similar(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t best_d = std::string::npos;
  for (const auto& c : candidates) {
    std::size_t d = edit_distance(word, c);
    bool prefix = word.size() >= 2 && c.rfind(word, 0) == 0;
    // The limit is a third of the candidate's length, but at least 1, and a typed prefix of two or
    // more characters always qualifies. E.g. "buld" suggests "build" (distance 1, limit 1), while
    // "se" suggests "serve" through the prefix rule. Ties keep the earlier candidate.
    if ((d <= std::max<std::size_t>(1, c.size() / 3) || prefix) && d < best_d) {
      best = c;
      best_d = d;
    }
  }
  return best;
}

class Parser {
 public:
  // Holds a reference to the arguments, so it lives only inside parse_command_line.
  Parser(const std::vector<std::string>& args) : args_(args) {}

  std::optional<ParseExit> parse(const CommandSpec& cmd, std::vector<std::string> path, std::size_t i, Matches& m);

 private:
  // Usage errors all exit with status 2 on standard error.
  ParseExit usage_error(std::string message, const CommandSpec& cmd, const std::vector<std::string>& path) {
    return ParseExit{2, true, render_usage_error(message, cmd, path)};
  }
  std::optional<ParseExit> store(const ArgSpec& a, std::string value, const CommandSpec& cmd,
                                 const std::vector<std::string>& path, Matches& m);
  std::optional<ParseExit> help_command(const CommandSpec& cmd, std::vector<std::string> path, std::size_t i);

  const std::vector<std::string>& args_;
};

std::optional<ParseExit> Parser::store(const ArgSpec& a, std::string value, const CommandSpec& cmd,
                                       const std::vector<std::string>& path, Matches& m) {
  // A value already present means the argument was given twice, a switch included.
  if (m.values.count(a.id))
    return usage_error("the argument '" + arg_display(a) + "' cannot be used multiple times", cmd, path);
  // A non-empty reason is shown as is; an empty one means the value is not among the choices, so
  // the list and a possible tip are shown instead.
  if (auto why = check_value(a, value)) {
    std::string shown = utf8::to_lossy(value);
    std::string msg = "invalid value '" + shown + "' for '" + arg_display(a) + "'";
    if (!why->empty()) {
      msg += ": " + *why;
    } else {
      msg += "\n  [possible values: ";
      for (std::size_t i = 0; i < a.choices.size(); ++i) msg += (i ? ", " : "") + a.choices[i];
      msg += "]";
      std::string tip = similar(shown, a.choices);
      if (!tip.empty()) msg += "\n\n  tip: a similar value exists: '" + tip + "'";
    }
    return usage_error(msg, cmd, path);
  }
  // The raw value is stored, not the lossy form used in messages.
  m.values[a.id] = std::move(value);
  return std::nullopt;
}

// Treats the tokens after "help" as a chain of subcommand names and prints the long help of the
// last one reached, e.g. "tool help serve" shows the help of "tool serve". Any unknown name ends
// in a usage error.
std::optional<ParseExit> Parser::help_command(const CommandSpec& root, std::vector<std::string> path,
                                              std::size_t i) {
  const CommandSpec* cmd = &root;
  for (; i < args_.size(); ++i) {
    if (args_[i] == "help" && cmd->help_subcommand && !cmd->subcommands.empty()) {
      path.push_back("help");
      // A "help" inside the chain shows the help command's own description and usage.
      return ParseExit{0, false, std::string(kHelpCommandAbout) + "\n\nUsage: " + join_path(path) + " [COMMAND]...\n"};
    }
    const CommandSpec* sub = cmd->find_subcommand(args_[i]);
    if (sub == nullptr)
      return usage_error("unrecognized subcommand '" + utf8::to_lossy(args_[i]) + "'", *cmd, path);
    cmd = sub;
    path.push_back(sub->name);
  }
  return ParseExit{0, false, render_help(*cmd, path, true)};
}

std::optional<ParseExit> Parser::parse(const CommandSpec& cmd, std::vector<std::string> path, std::size_t i,
                                       Matches& m) {
  // Positionals are filled in declaration order, one token each.
  std::size_t next_positional = 0;
  bool only_positionals = false;
  std::vector<const ArgSpec*> positionals;
  for (const auto& a : cmd.args)
    if (a.kind == ArgKind::Positional) positionals.push_back(&a);

  for (; i < args_.size(); ++i) {
    const std::string& tok = args_[i];
    // Only the first "--" is special; after it every token, another "--" included, is a
    // positional.
    if (!only_positionals && tok == "--") {
      only_positionals = true;
      continue;
    }
    // "--name=value" splits at the first '=', e.g. "--a=b=c" gives name "a" and value "b=c".
    if (!only_positionals && tok.size() > 2 && tok.compare(0, 2, "--") == 0) {
      std::string name = tok.substr(2);
      std::optional<std::string> inline_value;
      if (auto eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name.resize(eq);
      }
      // "--help=x" is not help; it falls through to the lookup and, with no argument named help,
      // is an unexpected argument.
      if (name == "help" && !inline_value) return ParseExit{0, false, render_help(cmd, path, true)};
      // Commands without a version treat "--version" as an ordinary name, so it is unexpected
      // unless declared.
      if (name == "version" && !inline_value && !cmd.version.empty())
        return ParseExit{0, false, cmd.name + " " + cmd.version + "\n"};
      const ArgSpec* arg = nullptr;
      std::vector<std::string> names;
      for (const auto& a : cmd.args) {
        if (a.kind == ArgKind::Positional) continue;
        names.push_back(a.long_name);
        if (a.long_name == name) arg = &a;
      }
      if (arg == nullptr) {
        std::string msg = "unexpected argument '" + utf8::to_lossy(tok) + "' found";
        std::string tip = similar(utf8::to_lossy(name), names);
        if (!tip.empty()) msg += "\n\n  tip: a similar argument exists: '--" + tip + "'";
        return usage_error(msg, cmd, path);
      }
      if (arg->kind == ArgKind::Switch) {
        if (inline_value)
          return usage_error("unexpected value '" + utf8::to_lossy(*inline_value) + "' for '--" + arg->long_name +
                                 "' found; no more were expected",
                             cmd, path);
        if (auto e = store(*arg, "true", cmd, path, m)) return e;
        continue;
      }
      std::string value;
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args_.size() && !(args_[i + 1].size() > 1 && args_[i + 1][0] == '-')) {
        value = args_[++i];
      } else {
        return usage_error("a value is required for '" + arg_display(*arg) + "' but none was supplied", cmd, path);
      }
      if (auto e = store(*arg, std::move(value), cmd, path, m)) return e;
      continue;
    }
    // Only -h and -V are known short forms; any other dash token is an error, reported as invalid
    // UTF-8 when it is not valid UTF-8.
    if (!only_positionals && tok.size() > 1 && tok[0] == '-') {
      if (tok == "-h") return ParseExit{0, false, render_help(cmd, path, false)};
      if (tok == "-V" && !cmd.version.empty()) return ParseExit{0, false, cmd.name + " " + cmd.version + "\n"};
      std::string msg = "unexpected argument '" + utf8::to_lossy(tok) + "' found";
      if (!utf8::is_valid(tok)) msg = "invalid UTF-8 was detected in the argument '" + utf8::to_lossy(tok) + "'";
      return usage_error(msg, cmd, path);
    }
    // On a command with subcommands, a bare token before "--" must name a subcommand; it never
    // fills a positional.
    if (!cmd.subcommands.empty() && !only_positionals) {
      if (tok == "help" && cmd.help_subcommand) return help_command(cmd, path, i + 1);
      const CommandSpec* sub = cmd.find_subcommand(tok);
      if (sub == nullptr) {
        std::vector<std::string> names;
        for (const auto& s : cmd.subcommands) names.push_back(s.name);
        std::string msg = "unrecognized subcommand '" + utf8::to_lossy(tok) + "'";
        std::string tip = similar(utf8::to_lossy(tok), names);
        if (!tip.empty()) msg += "\n\n  tip: a similar subcommand exists: '" + tip + "'";
        return usage_error(msg, cmd, path);
      }
      // The rest of the arguments belong to the subcommand; this level returns its result
      // directly, so its own missing-argument check and default filling below do not run.
      m.subcommand = sub->name;
      m.sub = std::make_shared<Matches>();
      path.push_back(sub->name);
      return parse(*sub, path, i + 1, *m.sub);
    }
    // More bare tokens than declared positionals is an error.
    if (next_positional >= positionals.size())
      return usage_error("unexpected argument '" + utf8::to_lossy(tok) + "' found", cmd, path);
    if (auto e = store(*positionals[next_positional++], tok, cmd, path, m)) return e;
  }

  // Reaching here on a command with subcommands means none was chosen, since choosing one returns
  // above.
  if (!cmd.subcommands.empty() && cmd.subcommand_required) {
    // A group without its command shows its help as the usage error.
    return ParseExit{2, true, render_help(cmd, path, false)};
  }
  std::vector<const ArgSpec*> missing;
  for (const auto& a : cmd.args)
    if (a.required && !m.values.count(a.id)) missing.push_back(&a);
  if (!missing.empty()) {
    std::string msg = "the following required arguments were not provided:";
    for (const ArgSpec* a : missing) msg += "\n  " + arg_display(*a);
    return usage_error(msg, cmd, path);
  }
  // Defaults are filled only after the required check, and an absent switch reads "false".
  for (const auto& a : cmd.args) {
    if (m.values.count(a.id)) continue;
    if (a.kind == ArgKind::Switch) m.values[a.id] = "false";
    else if (a.default_value) m.values[a.id] = *a.default_value;
  }
  return std::nullopt;
}

}  // namespace

// The path starts with the root's name; any stop of the parse comes back as the failure value.
Result<Matches, ParseExit> parse_command_line(const CommandSpec& root, const std::vector<std::string>& args) {
  Matches m;
  Parser parser(args);
  if (auto exit = parser.parse(root, {root.name}, 0, m)) return fail(std::move(*exit));
  return m;
}

// E.g. path {"tool", "serve"} with an option and a required positional FILE gives "tool serve
// [OPTIONS] <FILE>"; a group shows only its command placeholder.
std::string render_usage(const CommandSpec& command, const std::vector<std::string>& path) {
  std::string out = join_path(path);
  if (!command.subcommands.empty()) {
    out += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return out;
  }
  if (has_options(command)) out += " [OPTIONS]";
  for (const auto& a : command.args)
    if (a.kind == ArgKind::Positional) out += " " + arg_display(a);
  return out;
}

std::string render_help(const CommandSpec& command, const std::vector<std::string>& path, bool long_help) {
  std::string out;
  // Long help prefers `long_about`, falling back to `about` when that is empty.
  const std::string& about = long_help && !command.long_about.empty() ? command.long_about : command.about;
  if (!about.empty()) {
    append_wrapped(out, about, 0, 0);
    out += "\n\n";
  }
  out += "Usage: " + render_usage(command, path) + "\n";

  std::vector<Row> commands;
  for (const auto& s : command.subcommands) commands.push_back({"  " + s.name, s.about});
  if (!command.subcommands.empty() && command.help_subcommand)
    commands.push_back({"  help", std::string(kHelpCommandAbout)});
  append_rows(out, "Commands", commands, false);

  std::vector<Row> arguments, options;
  for (const auto& a : command.args) {
    if (a.kind == ArgKind::Positional) arguments.push_back({"  " + arg_display(a), arg_help(a)});
    else options.push_back({"      " + arg_display(a), arg_help(a)});
  }
  // The help row's text tells which other form exists, and only when a long description makes the
  // two forms differ.
  bool has_long = !command.long_about.empty();
  std::string help_text = !has_long ? "Print help"
                          : long_help ? "Print help (see a summary with '-h')"
                                      : "Print help (see more with '--help')";
  options.push_back({"  -h, --help", help_text});
  if (!command.version.empty()) options.push_back({"  -V, --version", "Print version"});
  // Sections print as Commands, Arguments, Options; the Commands list always uses the short,
  // aligned form.
  append_rows(out, "Arguments", arguments, long_help);
  append_rows(out, "Options", options, long_help);
  return out;
}

std::string render_usage_error(std::string_view message, const CommandSpec& command,
                               const std::vector<std::string>& path) {
  // Ends with the usage line and the hint to try --help, the format shared by every usage error.
  std::string out = "error: ";
  out.append(message);
  out += "\n\nUsage: " + render_usage(command, path) + "\n\nFor more information, try '--help'.\n";
  return out;
}

}  // namespace pelmor::cli
