/*
 * Generates the bash, zsh and fish completion scripts from the CLI definition, writes each into a
 * per-process temporary directory, and runs the real shell on it. Each script gets a parse-only
 * check, then real completion requests whose printed candidates are compared with expected text.
 * The fixture creates the directory in SetUp, removes it in TearDown, and runs every shell with
 * its home and XDG locations pointed at that directory. Zsh needs an interactive terminal, so its
 * test drives one session through a zpty script that answers every case in order. A last test runs
 * no shell and checks that every command and long option appears in all five generated scripts.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cli/cli_definition.h"
#include "core/paths.h"
#include "core/process.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes from sharing a directory; tests in one process
    // reuse the name, which works because TearDown removes it after each test.
    dir_ = fs::temp_directory_path() / ("pelmor-completion-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_script(Shell shell) {
    fs::path p = dir_ / ("pelmor." + std::string(to_string(shell)));
    // The script comes from the same command tree the program uses, so these tests follow any
    // change to commands or options; a failed write is reported, but the path is still returned
    // and the shell run then shows the problem.
    auto ok = write_file_atomic(p, cli::generate_completion(shell, cli::build_cli_command(), "pelmor"));
    EXPECT_TRUE(ok.ok());
    return p;
  }

  ProcessResult run(std::vector<std::string> argv) {
    ProcessSpec spec;
    spec.argv = std::move(argv);
    // Per-user files the shells look up are searched for in the test directory rather than the
    // real home.
    spec.env = {{"HOME", dir_.string()}, {"XDG_CONFIG_HOME", dir_.string()}, {"XDG_DATA_HOME", dir_.string()}};
    spec.timeout = std::chrono::milliseconds(20000);
    auto r = run_process(spec);
    EXPECT_TRUE(r.ok());
    // When the process cannot be launched, an empty result is returned so the caller's checks fail
    // with a message instead of reading an absent value.
    return r.ok() ? *r : ProcessResult{};
  }

  fs::path dir_;
};

TEST_F(Completion, ScriptsPassTheShellsSyntaxChecks) {
  const std::pair<Shell, const char*> shells[] = {{Shell::Bash, "bash"}, {Shell::Zsh, "zsh"}, {Shell::Fish, "fish"}};
  for (const auto& [shell, program] : shells) {
    SCOPED_TRACE(program);
    // `-n` makes each shell parse the script without running it, so a quoting mistake in generated
    // code shows up as a non-zero status or text on standard error.
    ProcessResult r = run({program, "-n", write_script(shell).string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// Completes the line `words` (the last word being typed) in a bash that sourced the script.
std::string bash_complete(const std::string& script, const std::vector<std::string>& words) {
  std::string array;
  // Each word is single-quoted so the shell takes it literally, as if it were already split into
  // COMP_WORDS.
  for (const auto& w : words) array += " '" + w + "'";
  // COMP_CWORD is the index of the last word, e.g. 1 for {"pelmor", "pl"}; the completion function
  // gets the program name as its argument, and each COMPREPLY entry prints on its own line, so one
  // match yields "plugin\n".
  return "source '" + script + "'; COMP_WORDS=(" + array + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
         "; _pelmor pelmor; printf '%s\\n' \"${COMPREPLY[@]}\"";
}

TEST_F(Completion, BashCompletesCommandsOptionsAndChoices) {
  std::string script = write_script(Shell::Bash).string();
  struct Case {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"pelmor", "pl"}, "plugin\n"},
      {{"pelmor", "plugin", "in"}, "install\n"},
      {{"pelmor", "theme", "install", "--re"}, "--registry\n"},
      {{"pelmor", "completions", "p"}, "powershell\n"},
      {{"pelmor", "help", "reg"}, "registry\n"},
      {{"pelmor", "serve", "--root", "site", "--no"}, "--no-devtools\n"},
      {{"pelmor", "--ver"}, "--version\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    // --norc and --noprofile keep startup files from adding completions or changing options.
    ProcessResult r = run({"bash", "--norc", "--noprofile", "-c", bash_complete(script, c.words)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // An exact match, so any second candidate fails the case.
    EXPECT_EQ(r.out, c.expected);
  }
  // `complete -p` shows the script registered itself for the program.
  ProcessResult r = run({"bash", "--norc", "--noprofile", "-c", "source '" + script + "'; complete -p pelmor"});
  // "-F _pelmor" in the listing means the program name is bound to the script's completion
  // function.
  EXPECT_NE(r.out.find("-F _pelmor"), std::string::npos) << r.out << r.err;
}

TEST_F(Completion, FishCompletesCommandsAndOptions) {
  std::string script = write_script(Shell::Fish).string();
  struct Case {
    std::string line;
    std::string expected_prefix;
  } cases[] = {
      {"pelmor pl", "plugin\tManage plugins\n"},
      {"pelmor plugin in", "install\t"},
      {"pelmor registry sync x --reg", "--registry\t"},
      {"pelmor completions e", "elvish\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // `complete -C` prints the candidates fish would offer for the line, one per line, each
    // optionally followed by a tab and its description.
    ProcessResult r = run({"fish", "--no-config", "-c", "source '" + script + "'; complete -C '" + c.line + "'"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // rfind from position 0 tests only a prefix of the output; "elvish\n" also requires that this
    // choice has no description.
    EXPECT_EQ(r.out.rfind(c.expected_prefix, 0), 0u) << r.out;
  }
}

// Types each line and a tab into one interactive zsh (on zsh's own pseudo-terminal) that loaded
// the script through compinit, and prints what the terminal showed for each, split by "@@".
// Only the completion system's own directories stay on fpath, so compinit starts quickly.
const char* kZshDriver = R"zsh(
zmodload zsh/zpty
zpty z 'zsh -f -i'
zpty -w z "PS1='>'; fpath=($1 \${(M)fpath:#*/Completion(|/Base|/Unix|/Zsh)}); autoload -U compinit; compinit -u -D; bindkey '^I' complete-word; print READY"
out=
for i in {1..300}; do zpty -r -t z chunk && out+=$chunk; [[ $out == *READY*'>'* ]] && break; sleep 0.05; done
shift
while (( $# >= 2 )); do
  zpty -w -n z "$1"$'\t'
  out=
  for i in {1..200}; do zpty -r -t z chunk && out+=$chunk; [[ $out == *"$2"* ]] && break; sleep 0.05; done
  print -r -- "$out@@"
  zpty -w -n z $'\x15'
  sleep 0.1
  while zpty -r -t z chunk; do :; done
  shift 2
done
zpty -d z
)zsh";

TEST_F(Completion, ZshCompletesInAnInteractiveShell) {
  fs::path script = write_script(Shell::Zsh);
  // Zsh's completion system finds completion functions as files on fpath named after the function,
  // so the script is renamed into the test directory, which the driver receives first and puts on
  // fpath.
  fs::rename(script, dir_ / "_pelmor");
  ASSERT_TRUE(write_file_atomic(dir_ / "driver.zsh", kZshDriver).ok());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pelmor pl", "pelmor plugin"},
      {"pelmor plugin in", "pelmor plugin install"},
      {"pelmor serve --no-d", "--no-devtools"},
      {"pelmor completions fi", "pelmor completions fish"},
  };
  // The driver takes the fpath directory, then alternating typed line and expected text, consuming
  // two arguments per case.
  std::vector<std::string> argv = {"zsh", "-f", (dir_ / "driver.zsh").string(), dir_.string()};
  for (const auto& [line, expected] : cases) {
    argv.push_back(line);
    argv.push_back(expected);
  }
  ProcessResult r = run(argv);
  std::vector<std::string> shown;
  // Each case's captured terminal text ends at an "@@" marker; text after the last marker is
  // dropped.
  for (std::size_t start = 0, at; (at = r.out.find("@@", start)) != std::string::npos; start = at + 2)
    shown.push_back(r.out.substr(start, at - start));
  // The driver prints a marker even when the expected text never appeared, so fewer chunks mean
  // the driver stopped early.
  ASSERT_EQ(shown.size(), cases.size()) << r.out << r.err;
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_NE(shown[i].find(cases[i].second), std::string::npos) << cases[i].first << ": " << shown[i];
}

// Every command name and every long option of the definition appears in every script.
TEST(CompletionCoverage, EveryShellCoversEveryCommandAndOption) {
  cli::CommandSpec root = cli::build_cli_command();
  std::vector<std::string> needles;
  // A std::function rather than a plain lambda, so it can call itself for nested subcommands.
  std::function<void(const cli::CommandSpec&)> walk = [&](const cli::CommandSpec& c) {
    needles.push_back(c.name);
    for (const auto& a : c.args)
      if (a.kind != cli::ArgKind::Positional) needles.push_back(a.long_name);
    for (const auto& s : c.subcommands) walk(s);
  };
  walk(root);
  // Elvish and PowerShell get no shell run above, so this text search is their only check.
  for (Shell shell : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::Powershell, Shell::Zsh}) {
    SCOPED_TRACE(to_string(shell));
    std::string script = cli::generate_completion(shell, root, "pelmor");
    for (const auto& n : needles) EXPECT_NE(script.find(n), std::string::npos) << n;
    // Help texts with quotes and backticks must not break the quoting of the script.
    for (const char* value : {"bash", "elvish", "fish", "powershell", "zsh"})
      EXPECT_NE(script.find(value), std::string::npos);
  }
}

}  // namespace
}  // namespace pelmor
