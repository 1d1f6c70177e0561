/*
 * Maps the parsed `serve` and `admin` commands onto their server options, filling in root "." and
 * the default ports when those flags were absent.
 */
#include "cli/server_options.h"

namespace pelmor {

DevServerOptions dev_server_options(const cli_cmd::Serve& serve) {
  DevServerOptions o;
  o.root = serve.root.value_or(".");
  o.port = serve.port.value_or(kDefaultServePort);
  // The free-port search is enabled only when no port was given; an explicit port, even 1111, is
  // used exactly as typed.
  o.find_free_port = !serve.port.has_value();
  o.host = serve.host;
  o.no_devtools = serve.no_devtools;
  o.open = serve.open;
  return o;
}

AdminServerOptions admin_server_options(const cli_cmd::Admin& admin) {
  AdminServerOptions o;
  o.root = admin.root.value_or(".");
  o.host = admin.host;
  o.port = admin.port.value_or(kDefaultAdminPort);
  o.create_admin = admin.create_admin;
  return o;
}

}  // namespace pelmor
