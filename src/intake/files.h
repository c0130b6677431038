/* SPDX-License-Identifier: MIT */
// What a form load leaves beside the table: the block that holds the request's
// text and files, and the list of files.
#ifndef NORVEL_INTAKE_FILES_H
#define NORVEL_INTAKE_FILES_H

#include "export.h"

namespace norvel {

// The block of the last form load: its decoded query and its body, where the
// table's names and values and the files' bytes lie.  Null when the last
// load was another one.
extern char *cgi_form_block;

// The files of the last form load, in body order.
extern CGI_file *cgi_files;
extern int cgi_file_count;

// Forgets the form block and the files without releasing them.
void forget_form();

// Releases the form block and the files, and forgets them.
void release_form();

} // namespace norvel

#endif
