#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spindrel {

// Where the loopback server serves the launcher for one run. Every address lies below
// the secret, so nothing is reached without it.
struct BrowserSite {
  std::string origin;  // "http://127.0.0.1:PORT", the page's origin
  std::string secret;  // this run's secret, 64 hexadecimal digits
  std::string ticket;  // the one-time start address's segment, 64 hexadecimal digits

  // "ORIGIN/TICKET/": the address the browser is started on, which leads to the page
  // once and to nothing after.
  std::string start_address() const { return origin + "/" + ticket + "/"; }

  // "ORIGIN/SECRET/": the launcher page, the address the window opens.
  std::string page_address() const { return origin + "/" + secret + "/"; }
  // "ORIGIN/SECRET/bridge.js": the generated bridge script.
  std::string bridge_address() const { return page_address() + "bridge.js"; }
  // "ORIGIN/SECRET/call/": the calls, one address per operation below it.
  std::string calls_address() const { return page_address() + "call/"; }
};

// The page's security policy as the server sends it: `page_policy` (the policy the page
// declares for itself; empty when it declares none, which is taken as "default-src
// 'none'") with the bridge script added to its script sources and the calls to its
// connection sources, and nothing else widened.
std::string served_page_policy(std::string_view page_policy, const BrowserSite& site);

// The launcher page as the server hands it out: `page_html` with the policy of its
// Content-Security-Policy meta element widened by served_page_policy, and the bridge
// script loaded before anything else of the page runs.
std::string served_page(std::string_view page_html, const BrowserSite& site);

// The browser window's bridge script: `window.launcher` for `operations`, each call a
// POST of its JSON arguments to the calls address with the header that marks a page
// call; besides, the page may not navigate away from its own address nor open windows.
std::string browser_bridge_script(const std::vector<std::string>& operations, const BrowserSite& site);

// The header, of our own, that every page call carries. A page of another origin can
// send it only after a preflight request, which the server never allows.
inline constexpr char kPageCallHeader[] = "Spindrel-Page-Call";

}  // namespace spindrel
