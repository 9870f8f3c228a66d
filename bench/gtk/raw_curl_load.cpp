// The floor of the end-to-end api_call figure: the same GETs to the same server, made by curl's
// multi interface directly with reused handles (bench/curl_floor.h).
// Usage: raw_curl_load <url> <in flight> <requests> <rounds>
// Prints {"in_flight": n, "requests": n, "seconds": [one per round]} after a warm-up round.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/config.h"
#include "curl_floor.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <url> <in flight> <requests> <rounds>\n", argv[0]);
    return 2;
  }
  const int in_flight = std::atoi(argv[2]);
  const int requests = std::atoi(argv[3]);
  const int rounds = std::atoi(argv[4]);
  if (in_flight < 1 || requests < 1 || rounds < 1) {
    std::fprintf(stderr, "in flight, requests and rounds must be positive\n");
    return 2;
  }
  vyx::bench::CurlFloor floor(argv[1], std::string(vyx::kUserAgent), in_flight);
  (void)floor.run(requests);
  std::string out = "{\"in_flight\":" + std::to_string(in_flight) +
                    ",\"requests\":" + std::to_string(requests) + ",\"seconds\":[";
  for (int r = 0; r < rounds; ++r) {
    const vyx::bench::RoundResult round = floor.run(requests);
    if (round.ok != requests) {
      std::fprintf(stderr, "%d of %d requests failed\n", requests - round.ok, requests);
      return 1;
    }
    if (r > 0) out += ',';
    out += std::to_string(round.seconds);
  }
  out += "]}";
  std::puts(out.c_str());
  return 0;
}
