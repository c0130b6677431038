/* SPDX-License-Identifier: MIT */
// What a form load leaves beside the table: the block that holds the request's
// text and files, and the list of files.
#ifndef NORVEL_INTAKE_FILES_H
#define NORVEL_INTAKE_FILES_H

#include <stddef.h>

#include "export.h"
#include "spool/spool.h"

namespace norvel {

// The block of the last form load: its decoded query and its body, where the
// table's names and values and the files' bytes lie.  Null when the last
// load was another one.
extern char *cgi_form_block;

// The spool file of the last form load and its mapping, when its body went
// to the spool; the strings after the query's lie there.
extern spool_map cgi_form_spool;

// The files of the last form load, in body order.
extern CGI_file *cgi_files;
extern int cgi_file_count;

// The body of another type than a form's that CGI_save_request() kept, in
// the form block after the query or in the spool's mapping; null when there
// is none.
extern const char *cgi_body;
extern size_t cgi_body_length;

// Positions of records, in increasing order, in a block from malloc().
struct position_list {
    int *at = nullptr;
    size_t count = 0;
    size_t room = 0;

    // Adds POSITION after the others; false when memory runs short.
    bool add(size_t position);
    bool holds(int position) const;
};

// The records of the last form load whose value holds a NUL byte, which a
// C string of the value hides: a multipart text field's data, or a decoded
// "%00".
extern position_list cgi_nul_values;

// Forgets the labels that CGI_file_label() made, or releases them.
void forget_labels();
void release_labels();

// Forgets the form block, the spool and the files without releasing them.
void forget_form();

// Releases the form block, the spool and the files, and forgets them.
void release_form();

} // namespace norvel

#endif
