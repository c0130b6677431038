// SPDX-License-Identifier: MIT
// Runs a fuzz target on saved inputs, without the fuzzing engine: each
// argument is a file, or a directory whose files are all run.  This is how
// the corpus of every target runs as an ordinary test, with any compiler.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_in(const std::filesystem::path &path)
{
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(path)) {
        for (const auto &entry : std::filesystem::directory_iterator(path)) {
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
        }
        std::sort(inputs.begin(), inputs.end());
    } else {
        inputs.push_back(path);
    }
    return inputs;
}

bool replay(const std::filesystem::path &input)
{
    std::ifstream file(input, std::ios::binary);
    if (!file) {
        fprintf(stderr, "replay: cannot read %s\n", input.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that a read past its end is
    // caught by the address sanitizer, as under the fuzzer.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    // The engine never passes a null pointer, not even for an empty input.
    static const uint8_t nothing = 0;
    fprintf(stderr, "replay: %s\n", input.c_str());
    LLVMFuzzerTestOneInput(data.empty() ? &nothing : data.data(), data.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    size_t replayed = 0;
    for (int i = 1; i < argc; i++) {
        for (const auto &input : inputs_in(argv[i])) {
            if (!replay(input))
                return 1;
            replayed++;
        }
    }
    if (replayed == 0) {
        fprintf(stderr, "replay: no inputs given\n");
        return 1;
    }
    fprintf(stderr, "replay: %zu inputs, all passed\n", replayed);
    return 0;
}
