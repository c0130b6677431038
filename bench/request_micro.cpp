// SPDX-License-Identifier: MIT
// In-process measure of CGI_find_value(): every value of a name that a
// table of 1,000,000 pairs holds 1,000 times, beside the loop a program
// wrote before it, one pass over every position comparing names
// (CGI_get_name_value_pair() and strcmp()).  Both report the same byte
// count, so the ratio of their rates is the inverse ratio of their times.
//
//   BM_find_value_1m / BM_table_pass_1m
//
// The table is loaded once, from a query given with CGI_set_query(), before
// the first timed loop.
#include "norvel.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

const int pair_count = 1000000;
const int every = 1000; // one pair in every 1,000 is called "tag"

// "f0=v0&f1=v1&...", with "tag=N" in place of every 1,000th pair.
const std::string &query()
{
    static const std::string text = [] {
        std::string out;
        out.reserve(static_cast<size_t>(pair_count) * 14);
        char pair[32];
        for (int i = 0; i < pair_count; i++) {
            int n = i % every == every / 2 ? snprintf(pair, sizeof pair, "tag=%d&", i)
                                           : snprintf(pair, sizeof pair, "f%d=v%d&", i, i);
            out.append(pair, static_cast<size_t>(n));
        }
        out.pop_back();
        return out;
    }();
    return text;
}

// Loads the table once; false, with the benchmark skipped, when it fails.
bool load_table(benchmark::State &state)
{
    static const bool loaded = [] {
        CGI_set_query(query().c_str());
        return CGI_save_env() == CGI_SUCCESS && CGI_number_of_parameters() == pair_count;
    }();
    if (!loaded)
        state.SkipWithError("the table did not load");
    return loaded;
}

// Both report the query's bytes, and check what they found.
void finish(benchmark::State &state, int found)
{
    if (found != pair_count / every)
        state.SkipWithError("not every value was found");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(query().size()));
}

void BM_find_value_1m(benchmark::State &state)
{
    if (!load_table(state))
        return;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        char *value;
        for (int i = CGI_find_value("tag", 0, &value); i >= 0;
             i = CGI_find_value("tag", i + 1, &value)) {
            benchmark::DoNotOptimize(value);
            found++;
        }
    }
    finish(state, found);
}

void BM_table_pass_1m(benchmark::State &state)
{
    if (!load_table(state))
        return;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        int count = CGI_number_of_parameters();
        for (int i = 0; i < count; i++) {
            char *name;
            char *value;
            CGI_get_name_value_pair(i, &name, &value);
            if (strcmp(name, "tag") == 0) {
                benchmark::DoNotOptimize(value);
                found++;
            }
        }
    }
    finish(state, found);
}

} // namespace

BENCHMARK(BM_find_value_1m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_table_pass_1m)->Unit(benchmark::kMillisecond);
