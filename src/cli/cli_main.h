// The process entry of `pelmor`: runs the command line and returns the exit status.
#pragma once

namespace pelmor {

int cli_main(int argc, char** argv);

}  // namespace pelmor
