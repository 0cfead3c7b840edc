#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "launcher/browser_page.h"
#include "launcher/window.h"
#include "support/result.h"

namespace spindrel {

// The loopback server of the browser window: the transport that carries the page's
// calls to the page bridge over HTTP. It listens on 127.0.0.1 only, on a port the
// system picks, and answers a request only when
//   - its Host header is "127.0.0.1:PORT" (no other name that leads to loopback),
//   - its path begins with this run's secret,
//   - and, for a call, it is a POST of JSON from the page's own origin that carries the
//     header kPageCallHeader and a body no larger than the limit.
// It serves exactly three things: the launcher page, its bridge script and the calls
// (and once, the ticket's redirection to the page);
// everything else is answered 404, and nothing a request holds ever names a file. No
// answer may be cached. Each connection is served on a thread of its own, so calls that
// overlap run side by side and answer in whatever order they end.
struct PageServerSettings {
  std::string secret;                     // the first segment of every path
  // The first segment of the one address that leads, once, to the page: the address for
  // the browser's command line, which other users of the machine may read, so that the
  // secret itself never stands in one. Empty: no such address.
  std::string ticket;
  std::size_t largest_call = 1 << 20;     // bytes of a call's body; more is refused (413)
  // The page as served, read when asked for (an Error when it cannot be read).
  std::function<Result<std::string>(const BrowserSite& site)> page;
  // The bridge script, made once the port is known.
  std::function<std::string(const BrowserSite& site)> bridge_script;
};

// A running loopback server; destroying it stops it and waits for its connections.
class PageServer {
 public:
  virtual ~PageServer() = default;
  // The addresses it serves.
  virtual const BrowserSite& site() const = 0;
};

// Loads the server module and starts the server with `settings`, carrying calls to
// `calls`, which must outlive it. An Error when the module cannot be loaded or no port
// can be had.
Result<std::unique_ptr<PageServer>> start_page_server(const PageServerSettings& settings, PageCalls& calls);

// The server module, loaded only for the browser window, so that no other run loads the
// HTTP library and what it brings. It is named `kPageServerModuleName` and exports a
// `PageServerModuleEntry` under `kPageServerModuleEntry`, which gives a running server,
// or nothing with `failure` set.
inline constexpr char kPageServerModuleName[] = "spindrel_page_server";
inline constexpr char kPageServerModuleEntry[] = "spindrel_page_server_start";
using PageServerModuleEntry = PageServer* (*)(const PageServerSettings& settings, PageCalls& calls,
                                              std::string& failure);

}  // namespace spindrel
