// SPDX-License-Identifier: MIT
// The estimator's worked cases, read from tests/vectors/estimator_cases.txt
// (the file's header describes the format).  The same file feeds the Python
// and R tests, so every front end checks the same bits.
#ifndef TAVISK_TESTS_WORKED_CASES_HPP
#define TAVISK_TESTS_WORKED_CASES_HPP

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavisk_test {

struct EstimatorCase {
  std::string name;
  std::vector<double> tab1;  // column by column
  int32_t n1 = 0;
  std::vector<double> tab2;
  int32_t n2 = 0;
  double pmix = 0.0;
  int32_t nmix = 0;
  std::vector<double> grid;  // times, then shares of sample 2
  std::vector<uint64_t> cumhaz;
  std::vector<uint64_t> sehaz;
  std::vector<uint64_t> infl1;
  std::vector<uint64_t> infl2;
};

// gtest names a case by its name.
inline void PrintTo(const EstimatorCase &c, std::ostream *os) { *os << c.name; }

// Reads every case of the file; any malformed line is an exception that
// names the file and the line.
inline std::vector<EstimatorCase> load_estimator_cases(const std::string &path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<EstimatorCase> cases;
  EstimatorCase c;
  bool open = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    std::vector<std::string> values;
    for (std::string v; fields >> v;) values.push_back(v);
    auto reals = [&](std::vector<double> &out) {
      for (const std::string &v : values) {
        char *end = nullptr;
        out.push_back(std::strtod(v.c_str(), &end));  // takes nan, inf, -inf
        if (*end != '\0') throw std::runtime_error(where + "bad number " + v);
      }
    };
    auto bits = [&](std::vector<uint64_t> &out) {
      for (const std::string &v : values) {
        char *end = nullptr;
        out.push_back(std::strtoull(v.c_str(), &end, 16));
        if (v.size() != 16 || *end != '\0') throw std::runtime_error(where + "bad bits " + v);
      }
    };
    auto count = [&]() {
      if (values.size() != 1) throw std::runtime_error(where + "one count expected");
      return static_cast<int32_t>(std::stol(values[0]));
    };
    if (key == "case") {
      if (open || values.size() != 1) throw std::runtime_error(where + "unexpected case");
      c = EstimatorCase();
      c.name = values[0];
      open = true;
    } else if (!open) {
      throw std::runtime_error(where + "field outside a case");
    } else if (key == "end") {
      cases.push_back(c);
      open = false;
    } else if (key == "tab1") { reals(c.tab1);
    } else if (key == "tab2") { reals(c.tab2);
    } else if (key == "grid") { reals(c.grid);
    } else if (key == "n1") { c.n1 = count();
    } else if (key == "n2") { c.n2 = count();
    } else if (key == "nmix") { c.nmix = count();
    } else if (key == "pmix") {
      std::vector<double> p;
      reals(p);
      if (p.size() != 1) throw std::runtime_error(where + "one pmix expected");
      c.pmix = p[0];
    } else if (key == "cumhaz") { bits(c.cumhaz);
    } else if (key == "sehaz") { bits(c.sehaz);
    } else if (key == "infl1") { bits(c.infl1);
    } else if (key == "infl2") { bits(c.infl2);
    } else {
      throw std::runtime_error(where + "unknown field " + key);
    }
  }
  if (open) throw std::runtime_error(path + ": last case has no end");
  return cases;
}

}  // namespace tavisk_test

#endif
