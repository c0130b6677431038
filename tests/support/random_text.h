/* SPDX-License-Identifier: MIT */
// Random text for differential tests: strings dense with the bytes that
// steer the code under test, and strings with long plain runs between them,
// so that those bytes fall at every offset of the library's chunks.
#ifndef NORVEL_TESTS_RANDOM_TEXT_H
#define NORVEL_TESTS_RANDOM_TEXT_H

#include <random>
#include <string>

namespace norvel_test {

class RandomText {
public:
    // Bytes are drawn from SPECIAL or PLAIN (neither may hold a NUL); the
    // strings are up to LONGEST bytes long.  The same SEED gives the same
    // strings.
    RandomText(std::string special, std::string plain, int longest, unsigned seed)
        : special_(std::move(special)), plain_(std::move(plain)), length_(0, longest),
          pick_special_(0, special_.size() - 1), pick_plain_(0, plain_.size() - 1), rng_(seed)
    {
    }

    // The next string.  Round by round, the share of special bytes cycles
    // through 90 %, 40 % and 10 %.
    std::string next()
    {
        static const double rates[] = {0.9, 0.4, 0.1};
        double rate = rates[round_++ % 3];
        std::string text;
        for (int n = length_(rng_); n > 0; n--)
            text += unit_(rng_) < rate ? special_[pick_special_(rng_)] : plain_[pick_plain_(rng_)];
        return text;
    }

    std::mt19937 &rng() { return rng_; }

private:
    std::string special_;
    std::string plain_;
    std::uniform_int_distribution<int> length_;
    std::uniform_int_distribution<size_t> pick_special_;
    std::uniform_int_distribution<size_t> pick_plain_;
    std::uniform_real_distribution<double> unit_{0.0, 1.0};
    std::mt19937 rng_;
    unsigned round_ = 0;
};

} // namespace norvel_test

#endif
