// SPDX-License-Identifier: MIT
// The pieces of a download that the file server's answers share with
// CGI_download_setup() and CGI_print_file().
#ifndef NORVEL_OUTPUT_DOWNLOAD_H
#define NORVEL_OUTPUT_DOWNLOAD_H

namespace norvel {

// The Content-Disposition line: KIND ("attachment" or "inline"), the
// FILENAME's ASCII fallback and, when it is UTF-8, its filename* form.
bool write_disposition(const char *kind, const char *filename);

// "Content-Length: LENGTH" and its line end.
bool write_length(long long length);

// Sends LENGTH bytes of FD from OFFSET after what standard output holds
// (which the caller has flushed), leaving FD's offset alone: in the kernel
// where standard output is a descriptor, else through the stream, which is
// then flushed.  False when a read or write failed or the file ended first.
bool send_file_range(int fd, long long offset, long long length);

} // namespace norvel

#endif
