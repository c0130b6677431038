// SPDX-License-Identifier: MIT
// norvel-bench-gen NAME BYTES: writes the workload NAME of about BYTES bytes
// to standard output.
#include "workloads.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

// The names that norvel_bench::workload() knows.
const char *const names[] = {"w1",     "w2",     "w3",         "w4",       "w5",
                             "w6",     "value",  "ampersands", "name",     "percents",
                             "upload", "fields", "pairs4",     "fields32", "json"};

// Returns 2 so that main() can pass it straight on as the exit status, apart from the 1 of a
// failed write.
int usage(const char *message)
{
    fprintf(stderr, "norvel-bench-gen: %s\n", message);
    fprintf(stderr, "usage: norvel-bench-gen NAME BYTES\n  NAME is one of:");
    for (const char *name : names) {
        fprintf(stderr, " %s", name);
    }
    fprintf(stderr, "\n  BYTES is a number of bytes (w4 ignores it)\n");
    return 2;
}

bool known(const char *name)
{
    for (const char *known_name : names) {
        if (strcmp(name, known_name) == 0) {
            return true;
        }
    }
    return false;
}

// BYTES: decimal digits only, and small enough for a size_t.
bool parse_bytes(const char *text, size_t *bytes)
{
    // The digit loop below would pass an empty string, and strtoull() would then read it as 0.
    if (*text == '\0') {
        return false;
    }
    // strtoull() alone would skip leading spaces and take a sign, turning "-1" into its largest
    // value.
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    // strtoull() sets errno on overflow but does not clear it on success, so an older error would
    // look like a bad number.
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    // With a 64-bit size_t, 9223372036854775807 passes and 9223372036854775808 is refused; *bytes
    // is then left untouched.
    if (errno != 0 || *end != '\0' || value > static_cast<size_t>(-1) / 2) {
        return false;
    }
    *bytes = static_cast<size_t>(value);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        return usage("expected two arguments");
    }
    if (!known(argv[1])) {
        return usage("unknown workload name");
    }
    size_t bytes = 0;
    if (!parse_bytes(argv[2], &bytes)) {
        return usage("BYTES must be a non-negative decimal integer");
    }
    const std::string text = norvel_bench::workload(argv[1], bytes);
    // Buffered bytes may fail only when flushed, so a full disk could go unnoticed without the
    // fflush() check.
    if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) {
        perror("norvel-bench-gen: standard output");
        return 1;
    }
    return 0;
}
