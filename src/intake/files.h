// What a form load leaves beside the table: the block that holds the request's
// text and files, and the list of files.
#ifndef NORVEL_INTAKE_FILES_H
#define NORVEL_INTAKE_FILES_H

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

// Forgets the labels that CGI_file_label() made, or releases them.
void forget_labels();
void release_labels();

// Forgets the form block, the spool and the files without releasing them.
void forget_form();

// Releases the form block, the spool and the files, and forgets them.
void release_form();

} // namespace norvel

#endif
