/* SPDX-License-Identifier: MIT */
// Deterministic workloads for the benchmarks, generated at run time.
#ifndef NORVEL_BENCH_WORKLOADS_H
#define NORVEL_BENCH_WORKLOADS_H

#include <stddef.h>

#include <string>

namespace norvel_bench {

// The workload NAME of about BYTES bytes (for a name that takes a size);
// the same name and size give the same bytes on every run and machine.
// Names:
//   w1        a form: pairs field<N>=<English-like text, "+" for spaces,
//             about 3 % of the bytes in %XX escapes>, ~200-byte values
//   w2        a form whose values are UTF-8 text written entirely as %XX
//   w3        tiny pairs k1=v&k2=v&... (BYTES / 6 or so of them)
//   w4        a GET query of about 300 bytes and 10 pairs (BYTES ignored)
//   w5        text with about 2 % of & < > " ' and line breaks
//   w6        mixed text to percent-encode (letters, spaces, marks, UTF-8)
//   value     one pair whose value takes all the bytes
//   ampersands  BYTES "&" in a row
//   name      one name of BYTES bytes without "="
//   percents  a pair whose value is BYTES "%" signs
//   upload    a multipart/form-data body of one file of random bytes, with
//             the boundary norvel-bench-boundary-7578
//   fields    the same with 10,000 text fields
//   pairs4    pairs of four bytes, "a=1&" over and over
//   fields32  pairs like a large form's, "field_1234=some+value%21+here&"
//             over and over (30 bytes, escapes in every value)
//   json      a JSON array of notes with text members (a JSON body)
// Returns an empty string for an unknown name.
std::string workload(const std::string &name, size_t bytes);

} // namespace norvel_bench

#endif
