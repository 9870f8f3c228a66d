/*
 * Builds a test network state from an API base, aborting the process when any part of it cannot be
 * set up.
 */
#include "support/net_harness.h"

#include <cstdio>
#include <cstdlib>

#include "app/config.h"
#include "net/api_base.h"

namespace vyx::testing {

std::shared_ptr<NetState> make_test_net(std::string_view api_base, const ClientSettings& settings) {
  auto base = parse_api_base(api_base);
  // The origin is derived only from a parsed base; otherwise it carries the base's error.
  auto origin = base ? derive_origin(*base) : Result<boost::urls::url>(Err(base.error()));
  auto rules = compile_allowlist();
  if (!base || !origin || !rules) {
    std::fprintf(stderr, "make_test_net: cannot set up %.*s\n", static_cast<int>(api_base.size()),
                 api_base.data());
    std::abort();
  }
  auto engines = std::make_shared<EngineRegistry>();
  // The client gets a raw registry pointer; the shared registry is then moved into NetState, which
  // keeps it alive.
  HttpClient client = build_client(kUserAgent, settings, engines.get());
  return std::make_shared<NetState>(std::move(base).value(), std::move(origin).value(),
                                    std::move(rules).value(), std::string(kUserAgent),
                                    std::move(engines), std::move(client));
}

}  // namespace vyx::testing
