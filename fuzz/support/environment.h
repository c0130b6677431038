/* SPDX-License-Identifier: MIT */
// The process environment of one fuzz input.  It is an array of the
// target's own "NAME=value" strings that environ points to while the input
// runs, so that setting variables allocates nothing in the C library (whose
// setenv() keeps every value it was ever given).
#ifndef NORVEL_FUZZ_ENVIRONMENT_H
#define NORVEL_FUZZ_ENVIRONMENT_H

#include <unistd.h>

#include <string>
#include <vector>

namespace norvel_fuzz {

class Environment {
public:
    // Sets NAME to VALUE for the input; a variable never set stays unset.
    void set(const char *name, const std::string &value)
    {
        entries_.push_back(std::string(name) + "=" + value);
    }

    // Makes environ hold exactly the variables set, until the object goes.
    // Nothing may be set after this.
    void install()
    {
        for (std::string &entry : entries_)
            pointers_.push_back(&entry[0]);
        pointers_.push_back(nullptr);
        saved_ = environ;
        installed_ = true;
        environ = pointers_.data();
    }

    ~Environment()
    {
        if (installed_)
            environ = saved_;
    }

private:
    std::vector<std::string> entries_;
    std::vector<char *> pointers_;
    char **saved_ = nullptr;
    bool installed_ = false;
};

} // namespace norvel_fuzz

#endif
