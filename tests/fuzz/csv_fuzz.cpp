// SPDX-License-Identifier: MIT
// csv_fuzz -- the CSV reader on several threads against the reader on one.
//
// The input's first byte chooses how the second reader reads: its low two
// bits the bytes of a feed (the whole input, 1, 7 or 61), the next two the
// least bytes of a piece it splits a feed into (1, 2, 5 or 64), bit 4 its
// threads (1 or 3), bit 5 a weights column "n", bits 6 and 7 the event
// coding asked for (as the values say, 0/1, 1/2, as the values say).  The
// rest is the CSV text.  The first reader takes the text in one feed on
// one thread.  Both must give the same problem (code, argument, record,
// message), keep the same cells and places (csv_digest), and give the same
// samples or the same problem with missing values refused and dropped.
// The reader on one thread is the obvious reference: the pieces are its
// own machine run from a line end, merged in order.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "internal.hpp"
#include "tavisk_analysis.h"

namespace {

struct Read {
  int code = 0;
  std::string message, digest;
  int32_t argument = 0;
  int64_t record = -1;
  std::string samples[2];  // with missing values refused, dropped
};

std::string problem_text(int code, const tavisk_problem &p) {
  return std::to_string(code) + " " + std::to_string(p.argument) + " " + std::to_string(p.record) +
         " " + p.message;
}

Read read(const std::string &text, size_t feed, size_t piece, int32_t threads, bool weights,
          int32_t coding) {
  Read out;
  tavisk_csv *reader = nullptr;
  tavisk_problem problem{};
  if (tavisk_csv_new("time", "event", "group", "data.csv", &reader, &problem)) abort();
  if (weights && tavisk_csv_set_weights(reader, "n", &problem)) abort();
  if (tavisk_csv_set_event_coding(reader, coding, &problem)) abort();
  if (piece) {
    tavisk::analysis::csv_pieces(reader, piece, true);
    if (tavisk_csv_set_threads(reader, threads, &problem)) abort();
  }
  const size_t step = feed ? feed : std::max<size_t>(text.size(), 1);
  for (size_t at = 0; at < text.size() && out.code == 0; at += step)
    out.code =
        tavisk_csv_feed(reader, text.data() + at, std::min(step, text.size() - at), &problem);
  if (out.code == 0) out.code = tavisk_csv_finish(reader, &problem);
  if (out.code != 0) {
    out.message = problem_text(out.code, problem);
  } else {
    out.digest = tavisk::analysis::csv_digest(reader);
    const char *names[3] = {"time", "event", "group"};
    for (int drop = 0; drop < 2; ++drop) {
      tavisk_samples *samples = nullptr;
      int64_t dropped = -1, labels[2] = {-1, -1};
      const int code = tavisk_csv_samples(reader, "data.csv", names, nullptr, nullptr, drop, 1,
                                          &samples, &dropped, labels, &problem);
      std::string &s = out.samples[drop];
      if (code != 0) {
        s = problem_text(code, problem);
        continue;
      }
      s = std::to_string(dropped) + " " + std::to_string(labels[0]) + " " +
          std::to_string(labels[1]);
      for (int32_t c = 0; c < TAVISK_COUNT_COLUMNS; ++c) {
        int64_t m = 0;
        tavisk_samples_column(samples, c, nullptr, 0, &m, nullptr);
        std::vector<double> column(static_cast<size_t>(m));
        tavisk_samples_column(samples, c, column.data(), m, &m, nullptr);
        for (double x : column) s += " " + tavisk::analysis::shortest(x);
      }
      tavisk_samples_free(samples);
    }
  }
  tavisk_csv_free(reader);
  return out;
}

void differ(const char *what, const std::string &one, const std::string &many) {
  fprintf(stderr, "csv_fuzz: the %s differ\n  one thread:    %s\n  in pieces:     %s\n", what,
          one.c_str(), many.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t how = data[0];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const size_t feeds[4] = {0, 1, 7, 61}, pieces[4] = {1, 2, 5, 64};
  const int32_t codings[4] = {-1, TAVISK_STATUS_ZERO_ONE, TAVISK_STATUS_ONE_TWO, -1};
  const bool weights = how & 32;
  const int32_t coding = codings[how >> 6];
  const Read one = read(text, 0, 0, 1, weights, coding);
  const Read many =
      read(text, feeds[how & 3], pieces[(how >> 2) & 3], how & 16 ? 3 : 1, weights, coding);
  if (one.message != many.message) differ("problems", one.message, many.message);
  if (one.digest != many.digest) differ("cells", one.digest, many.digest);
  for (int drop = 0; drop < 2; ++drop)
    if (one.samples[drop] != many.samples[drop])
      differ("samples", one.samples[drop], many.samples[drop]);
  return 0;
}
