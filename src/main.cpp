// Process entry only: everything else lives in the libraries.
#ifdef PELMOR_HAVE_CLI
#include "cli/cli_main.h"
int main(int argc, char** argv) { return pelmor::cli_main(argc, argv); }
#else
#include <cstdio>
#include <cstring>
// In builds without PELMOR_HAVE_CLI, only "--version" or "-V" as the first argument succeeds;
// anything else prints a notice to standard error and returns 1.
int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::puts("pelmor 0.1.0");
    return 0;
  }
  std::fputs("pelmor 0.1.0: the command line is not available in this build yet\n", stderr);
  return 1;
}
#endif
