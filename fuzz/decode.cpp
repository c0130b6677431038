// SPDX-License-Identifier: MIT
// Fuzz target: the decoder.
//
// Input: any bytes; the text up to the first NUL is decoded in place, in a
// block of exactly its size.  The result must be what a direct model gives
// (which converts every unusual escape with the C library's own sscanf),
// and no byte beyond the NUL may be read or written.
#include "norvel.h"
#include "support/check.h"
#include "support/decode_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = norvel_fuzz::leading_text(data, size);
    char *copy = norvel_fuzz::exact_copy(text);
    CGI_decode(copy);
    FUZZ_CHECK(strlen(copy) <= text.size());
    FUZZ_CHECK(copy == norvel_test::model_decode(text));
    free(copy);
    CGI_decode(nullptr);
    return 0;
}
