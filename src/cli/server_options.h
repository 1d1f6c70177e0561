// What `serve` and `admin` hand to their servers once the command line's defaults are applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_command.h"

namespace pelmor {

inline constexpr std::uint16_t kDefaultServePort = 1111;
inline constexpr std::uint16_t kDefaultAdminPort = 3333;

struct DevServerOptions {
  std::string root;
  std::uint16_t port = kDefaultServePort;
  bool find_free_port = false;  // only when no port was given
  std::string host;
  bool no_devtools = false;
  bool open = false;
};

struct AdminServerOptions {
  std::string root;
  std::string host;
  std::uint16_t port = kDefaultAdminPort;
  std::optional<std::string> create_admin;
};

// Root "." when absent; port 1111 with the free-port search when absent.
DevServerOptions dev_server_options(const cli_cmd::Serve& serve);
// Root "." when absent; port 3333 when absent.
AdminServerOptions admin_server_options(const cli_cmd::Admin& admin);

}  // namespace pelmor
