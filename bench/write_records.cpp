// SPDX-License-Identifier: MIT
// write_records -- a CSV of one record per subject for the reader's
// benchmarks, written fast and the same on every run.
//
//   write_records FILE RECORDS days|micro [SEED]
//
// The header is time,event,group; group is control or treated, half each.
// days: whole days up to 3650, the latent time exponential with mean 1500
// (control) or 900 days, censored uniformly over ten years: a registry's
// shape, 3650 distinct times (about 14 bytes a record).  micro: times with
// six decimals below 3, mean 1 or 0.4, censored uniformly on [0, 3):
// python/bench/read_speed.py's shape, millions of distinct times (about 19
// bytes a record).  The generator is xoshiro256** (Blackman and Vigna),
// seeded by splitmix64.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

uint64_t state[4];

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

uint64_t next() {
  const uint64_t result = rotl(state[1] * 5, 7) * 9, t = state[1] << 17;
  state[2] ^= state[0];
  state[3] ^= state[1];
  state[1] ^= state[2];
  state[0] ^= state[3];
  state[2] ^= t;
  state[3] = rotl(state[3], 45);
  return result;
}

void seed(uint64_t s) {
  for (uint64_t &w : state) {
    s += 0x9E3779B97F4A7C15u;
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    w = z ^ (z >> 31);
  }
}

double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || (strcmp(argv[3], "days") != 0 && strcmp(argv[3], "micro") != 0)) {
    fprintf(stderr, "usage: write_records FILE RECORDS days|micro [SEED]\n");
    return 2;
  }
  const long long records = atoll(argv[2]);
  const bool days = strcmp(argv[3], "days") == 0;
  seed(argc > 4 ? strtoull(argv[4], nullptr, 10) : 7);
  FILE *out = fopen(argv[1], "wb");
  if (!out) {
    perror(argv[1]);
    return 1;
  }
  std::string text = "time,event,group\n";
  char line[64];
  for (long long i = 0; i < records; ++i) {
    const bool treated = next() >> 63;
    const double mean = days ? (treated ? 900.0 : 1500.0) : (treated ? 0.4 : 1.0);
    const double latent = -mean * log(uniform());
    const double censor = (days ? 3650.0 : 3.0) * uniform();
    const bool event = latent <= censor;
    const double t = event ? latent : censor;
    int n;
    if (days) {
      n = snprintf(line, sizeof line, "%d,%d,%s\n", static_cast<int>(ceil(t)), event ? 1 : 0,
                   treated ? "treated" : "control");
    } else {
      n = snprintf(line, sizeof line, "%.6f,%d,%s\n", t, event ? 1 : 0,
                   treated ? "treated" : "control");
    }
    text.append(line, static_cast<size_t>(n));
    if (text.size() >= (size_t{1} << 22)) {
      if (fwrite(text.data(), 1, text.size(), out) != text.size()) {
        perror(argv[1]);
        return 1;
      }
      text.clear();
    }
  }
  if (fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
