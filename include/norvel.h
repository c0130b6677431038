/*
 * norvel.h - form parameters and responses for CGI programs
 *
 * libnorvel serves a program that a web server starts once per request
 * (the Common Gateway Interface, RFC 3875).  It loads the request's form
 * parameters into one process-wide table of percent-decoded name/value
 * pairs and answers look-ups by name and by position.
 *
 * Calling order, once per request:
 *
 *   1. optionally CGI_set_query(), to load a query of your own choosing;
 *   2. one load: CGI_save_env() or CGI_save_params_in_query_and_body();
 *   3. any number of look-ups: CGI_get_value(), CGI_get_name_value_pair(),
 *      CGI_number_of_parameters(), CGI_get_query(), or cgidata directly;
 *   4. CGI_cleanup(), which releases everything and allows a new load.
 *
 * Ownership: the library owns the table, every name and value in it and
 * the raw parameter string.  The pointers it hands out are borrowed and
 * stay valid until CGI_cleanup().  A second load without CGI_cleanup() in
 * between forgets the first table without releasing it (its pointers stay
 * valid, and its memory is never returned).
 *
 * Output: the writers send a response's header block, a minimal HTML page
 * and formatted text to standard output, through the same stdio stream
 * that the program itself uses, and flush it before they return; so do the
 * two diagnostic dumps.  CGI_print_html_escaped() does not flush.  Request
 * data that goes into an HTML page must go through CGI_print_html_escaped().
 *
 * Strings are NUL-terminated byte strings; no character set is
 * interpreted, and bytes from 0x80 up pass through unchanged.
 *
 * Threads: all state is process-global and unsynchronised.  Call the
 * library from one thread at a time.
 */
#ifndef NORVEL_H
#define NORVEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status codes of the load operations and of CGI_split_namval().
 * The values are fixed; 2, 3, 5 and 6 are not used.
 */
enum {
    /* The operation completed.  An empty table is a success too. */
    CGI_SUCCESS = 0,
    /* CONTENT_LENGTH is out of range: beyond a signed 32-bit integer,
     * or negative (or too large for the query joined to it) where a
     * body would be read. */
    CGI_ERR_LENGTH_RANGE = 1,
    /* No REQUEST_METHOD, or one that is neither "GET" nor "POST". */
    CGI_ERR_METHOD = 4,
    /* CONTENT_LENGTH is unset or empty, or (CGI_save_env() only)
     * converts to 0. */
    CGI_ERR_NO_LENGTH = 7,
    /* CGI_split_namval() was given an empty string. */
    CGI_ERR_EMPTY = 8,
    /* Memory could not be allocated. */
    CGI_ERR_NO_MEMORY = 9,
    /* Standard input ended, or failed, before CONTENT_LENGTH bytes. */
    CGI_ERR_SHORT_BODY = 10
};

/*
 * One parameter.  The table is an array of these; its fields, their
 * order and their types are part of the interface.
 *
 *   reserved  always 0 in tables that a load builds; never read.
 *   name      the decoded name; "" when the pair has no name.
 *   value     the decoded value; "" after a bare "=", NULL when the
 *             pair has no "=" at all.
 *
 * A record that could not be filled (see CGI_split_namval()) has a NULL
 * name and a NULL value.
 */
typedef struct CGI_namval {
    int32_t reserved;
    char *name;
    char *value;
} CGI_namval;

/*
 * The parameter table of the current request: CGI_number_of_parameters()
 * records, or NULL when there is none.  Read it directly if you like; it
 * belongs to the library and is released by CGI_cleanup().
 */
extern CGI_namval *cgidata;

/*
 * CGI_save_env - load the request's parameters.
 *
 * Reads REQUEST_METHOD.  For "GET" the parameters are QUERY_STRING.  For
 * "POST", CONTENT_LENGTH must be present and convert to a non-zero number
 * (leading blanks and a sign are accepted, conversion stops at the first
 * non-digit, values beyond the 32-bit range are clamped); the parameters
 * are then QUERY_STRING when it is not empty, and otherwise exactly
 * CONTENT_LENGTH bytes of standard input.  CONTENT_TYPE is not consulted,
 * and a longer body is left unread.
 *
 * Returns CGI_SUCCESS, CGI_ERR_METHOD, CGI_ERR_NO_LENGTH,
 * CGI_ERR_SHORT_BODY (the body ended early; nothing is kept),
 * CGI_ERR_LENGTH_RANGE (a negative CONTENT_LENGTH where the body would be
 * read) or CGI_ERR_NO_MEMORY.  After a failure the table is empty and
 * CGI_get_query() returns NULL.
 *
 * The method and the query text, once captured, stay in force until
 * CGI_cleanup() or CGI_set_query(): a second load reads neither
 * REQUEST_METHOD nor (if it was set) QUERY_STRING again.
 */
int CGI_save_env(void);

/*
 * CGI_save_params_in_query_and_body - load the query and the body together.
 *
 * Like CGI_save_env() for "GET".  For "POST", CONTENT_LENGTH must be set
 * and not empty.  When CONTENT_TYPE is exactly
 * "application/x-www-form-urlencoded" (no charset, same case), the body
 * is read up to CONTENT_LENGTH bytes or its first LF, whichever comes
 * first, and joined after the query string with "&" between them; a body
 * shorter than CONTENT_LENGTH is no error.  With any other CONTENT_TYPE
 * only the query string is loaded and the body is left unread.
 *
 * Returns CGI_SUCCESS, CGI_ERR_METHOD, CGI_ERR_NO_LENGTH,
 * CGI_ERR_LENGTH_RANGE (CONTENT_LENGTH beyond the signed 32-bit range, or
 * negative, or too large for the query joined to it) or
 * CGI_ERR_NO_MEMORY.  CONTENT_LENGTH 0 loads the query alone.
 */
int CGI_save_params_in_query_and_body(void);

/*
 * CGI_set_query - make the next loads a GET request on QUERY.
 *
 * QUERY is not copied: every load until CGI_cleanup() or the next
 * CGI_set_query() copies it afresh, so it must stay valid until then.
 * REQUEST_METHOD, CONTENT_LENGTH and standard input are then ignored.  An
 * empty QUERY loads an empty table; a NULL QUERY loads QUERY_STRING from
 * the environment, still as a GET request.  The current table is not
 * touched until the next load.
 */
void CGI_set_query(const char *query);

/*
 * CGI_number_of_parameters - the number of records in the table (0 when
 * there is none).
 */
int CGI_number_of_parameters(void);

/*
 * CGI_get_name_value_pair - the record at position INDEX.
 *
 * When 0 <= INDEX < CGI_number_of_parameters(), stores the record's name
 * in *NAME and its value in *VALUE and returns the value (NULL for a pair
 * without "=").  Otherwise stores NULL in both and returns NULL.  NAME and
 * VALUE must not be NULL.  The strings belong to the library.
 */
char *CGI_get_name_value_pair(int index, char **name, char **value);

/*
 * CGI_get_value - the value of the first parameter called NAME.
 *
 * Names are compared byte for byte after decoding, case-sensitively.
 * Returns NULL when NAME is NULL, when no parameter has that name, and
 * when the first one that has it was written without "=".  The string
 * belongs to the library.
 */
char *CGI_get_value(const char *name);

/*
 * CGI_get_query - the raw, undecoded parameter string of the last load.
 *
 * NULL before any load, after a failed load and after CGI_cleanup().  A
 * GET request without a query gives "".  The string belongs to the
 * library.
 */
char *CGI_get_query(void);

/*
 * CGI_cleanup - end the request.
 *
 * Flushes standard output, releases the table, every name and value and
 * the raw string, and forgets the method and query text in force, so that
 * a new load can follow.  Pointers obtained earlier become invalid.
 * Calling it again, or before any load, only flushes.
 */
void CGI_cleanup(void);

/*
 * CGI_split_namval - cut a form-encoded string into decoded pairs.
 *
 * Fills the first COUNT records of TABLE from STRING, which is read and
 * not changed.  Pairs are separated by "&"; the first "=" of a pair
 * separates name and value; a LF also ends a value.  Each name and value
 * is a new block from malloc(), decoded as by CGI_decode(); the `reserved`
 * fields are not touched.  Pass a COUNT of at most one more than the
 * number of "&" in STRING; records beyond the end of the string get NULL
 * name and value.  STRING, and TABLE when COUNT is above 0, must not be
 * NULL.
 *
 * Returns CGI_SUCCESS, CGI_ERR_EMPTY when STRING is "" (TABLE is then not
 * touched), or CGI_ERR_NO_MEMORY, in which case every block this call
 * allocated has been released and the records it reached hold NULL.
 */
int CGI_split_namval(const char *string, CGI_namval *table, int count);

/*
 * CGI_decode - undo form encoding in place.
 *
 * "+" becomes a space and "%" with two hexadecimal digits the byte they
 * name.  The two bytes after any other "%" are converted as sscanf()'s
 * "%2x" would convert them (white space skipped, an optional sign); the
 * "%" and those two bytes become "?" when that fails.  A "%" in the last
 * two bytes of the string stays as it is.  One pass: the result of an
 * escape is never decoded again, and "%00" ends the string.  A NULL
 * STRING is ignored.
 */
void CGI_decode(char *string);

/*
 * CGI_encode - percent-encode a string for a URL query or a form value.
 *
 * Letters, digits and the twelve marks ! $ ( ) * , - . / _ ` ~ stay as
 * they are, a space becomes "+", and every other byte becomes "%" and two
 * lower-case hexadecimal digits.  CGI_decode() turns the result back into
 * STRING, byte for byte.
 *
 * Returns a new string that the caller releases with free(), or NULL when
 * it cannot be allocated (also when STRING is too long for three times its
 * length to fit in memory).  STRING must not be NULL.
 */
char *CGI_encode(const char *string);

/*
 * CGI_tolower - lower-case STRING in place, byte by byte, as tolower()
 * maps each byte's unsigned value in the current locale (in the "C" locale
 * only A to Z change).  STRING must not be NULL.
 */
void CGI_tolower(char *string);

/*
 * Response header blocks.  Each writes its header lines and the empty line
 * that ends the block, then flushes standard output.  The plain forms end
 * every line with LF, the _RFC forms (and CGI_xml_setup) with CR LF, as
 * RFC 3875 asks.
 *
 * Each returns 0, or EOF when a write or the flush failed (the client has
 * gone, or standard output is closed or full).  Every write is attempted
 * either way.
 */

/*
 * CGI_html_setup, CGI_html_setup_RFC - "Content-type: text/html", then the
 * opening of a page: <html><head><title>TITLE</title></head> and
 * <body bgcolor=#ffffff>, with no line breaks.  TITLE is written exactly as
 * given, not escaped: it must be the program's own text, never request
 * data.  A NULL TITLE gives an empty title element.
 */
int CGI_html_setup(const char *title);
int CGI_html_setup_RFC(const char *title);

/* CGI_plain_setup, CGI_plain_setup_RFC - "Content-type: text/plain". */
int CGI_plain_setup(void);
int CGI_plain_setup_RFC(void);

/* CGI_xml_setup - "Content-type: text/xml", with CR LF line ends. */
int CGI_xml_setup(void);

/*
 * CGI_content_length_setup, CGI_content_length_setup_RFC -
 * "Content-type: text/plain" and "Content-length: LENGTH", LENGTH written
 * as a signed decimal number.
 */
int CGI_content_length_setup(int32_t length);
int CGI_content_length_setup_RFC(int32_t length);

/*
 * CGI_html_close - the end of the page opened by CGI_html_setup():
 * "</body>", an empty line, "</html>", each line ended by LF.  Flushes;
 * returns 0 or EOF as the header writers do.
 */
int CGI_html_close(void);

/*
 * CGI_html_out - printf() to standard output, then flush.  Adds nothing of
 * its own.  Request data in the arguments is written as it is: print it
 * with CGI_print_html_escaped() instead.
 */
#if defined(__GNUC__)
void CGI_html_out(const char *format, ...) __attribute__((format(printf, 1, 2)));
#else
void CGI_html_out(const char *format, ...);
#endif

/*
 * CGI_print_env - a diagnostic dump of the request's CGI variables.
 *
 * Writes "<hr>\n", then a line "NAME: value<br>\n" for each of
 * REQUEST_METHOD, QUERY_STRING, REMOTE_HOST, REMOTE_ADDR, REMOTE_USER,
 * REMOTE_IDENT, CONTENT_TYPE and CONTENT_LENGTH as the environment holds
 * them now (nothing after the colon and blank when one is unset), then
 * "<hr>\n", and flushes.  The values are escaped as by
 * CGI_print_html_escaped(), since they come from the client.  Returns 0,
 * or EOF when a write or the flush failed.
 */
int CGI_print_env(void);

/*
 * CGI_print_namval - a diagnostic dump of the parameter table.
 *
 * Writes "<hr>\n", then "name -- value<br>\n" for each record (nothing in
 * place of a NULL name or value), then "<hr>\n", and flushes.  Names and
 * values are escaped as by CGI_print_html_escaped().  Returns 0, or EOF
 * when a write or the flush failed.
 */
int CGI_print_namval(void);

/*
 * CGI_print_html_escaped - write TEXT into an HTML page, safely.
 *
 * & < > " and ' become &amp; &lt; &gt; &quot; and &#x27;; a LF becomes
 * "<br/>" followed by a LF; CR and backspace are dropped; every other byte
 * is written as it is.  A NULL or empty TEXT writes nothing.  Does not
 * flush.
 */
void CGI_print_html_escaped(const char *text);

/*
 * FastCGI: the same program serving request after request.
 *
 * CGI_accept - end the request in hand and wait for the next one.
 *
 *   while (CGI_accept() > 0) {
 *       ...one request, written as for CGI...
 *   }
 *
 * Returns 1 when a request is ready and 0 when there are no more.
 *
 * Under plain CGI (standard input is not a listening socket and
 * NORVEL_FASTCGI_LISTEN is unset or empty) the first call returns 1 at
 * once; the second runs CGI_cleanup() and returns 0, and so does every
 * later call.  One binary serves both ways.
 *
 * As a FastCGI responder (standard input is a listening socket, as servers
 * and spawners hand it over), each call first ends the request before it:
 * flushes standard output and standard error, runs CGI_cleanup(), sends
 * the end of the request, and discards what the client sent of its body
 * that the program did not read.  It then waits for the next request and
 * makes it the process's request:
 *
 *   - getenv() sees the request's parameters (the server's CGI variables),
 *     followed by the environment the process started with, less every
 *     variable a server sets for a request (the CGI variables, HTTP_* and
 *     the like), so that nothing of an earlier request, nor of the
 *     spawner's environment, looks like part of this one.  Changes the
 *     program makes to the environment last until the end of the request.
 *     A parameter whose name is empty or holds "=" is left out; a value
 *     ends at its first NUL byte.
 *   - stdin reads the request's body, and ends where the body ends.
 *   - stdout and stderr go to the client: the library's writers and the
 *     program's own printf(), fwrite() and the like, through stdio.  The
 *     three are stdio streams of the library's own, put in place of the
 *     process's for as long as requests are served: a FILE pointer the
 *     program kept from before the first call, and writes to descriptors
 *     0, 1 and 2 themselves, do not reach the request.  Output is sent
 *     whenever stdio writes out its buffer: at every flush, and whenever
 *     the buffer fills.  Do not close the three streams.
 *
 * When the client goes away, or the server aborts the request, reads from
 * stdin return end-of-file and writes fail, so the writers return EOF; the
 * next call serves the next request.
 *
 * A request whose parameters exceed 1 MiB is answered with status 431, one
 * whose parameters do not add up with 400, neither reaching the program.
 * A connection that breaks the protocol is closed.  Every wait for the
 * client in the middle of a request is bounded by a time-out: 30 seconds,
 * or the whole number of seconds (1 to 86400) in NORVEL_FASTCGI_TIMEOUT;
 * so is every send.
 *
 * The process keeps up to 16 client connections open (servers keep some
 * between requests) and serves one request at a time.  Other roles than
 * the responder's are refused, and so is a second request on a connection
 * while one is in hand.
 *
 * Listening without a spawner: when standard input is not a listening
 * socket and NORVEL_FASTCGI_LISTEN is set, the first call listens on the
 * address it names: "unix:PATH" or an absolute PATH for a Unix socket (a
 * socket already at PATH is replaced, any other file is not, and the
 * socket is removed when the loop ends), or
 * HOST:PORT for TCP ("127.0.0.1:9000", "[::1]:9000", ":9000" for every
 * address).  When it cannot, it says why on standard error and returns 0.
 *
 * Stopping: SIGTERM, which servers and spawners send, makes the call in
 * progress return 0 when it is waiting, and the next call return 0 when a
 * request is in hand, once that request has ended.  For this the first
 * call installs a handler for SIGTERM, but only when the program has not
 * set a disposition of its own (its handler, or SIG_IGN, is left alone and
 * decides instead).  Once CGI_accept() has returned 0, standard input,
 * output and error and the environment are the process's own again, and
 * every later call returns 0.  A program that leaves the loop or calls
 * exit() with a request in hand still has that request ended, by a
 * handler the first call registers with atexit().
 */
int CGI_accept(void);

#ifdef __cplusplus
}
#endif

#endif /* NORVEL_H */
