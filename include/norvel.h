/* SPDX-License-Identifier: MIT */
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
 *   2. one load: CGI_save_request() (any method and body; since 1.2, and
 *      the one to use), CGI_save_env(), CGI_save_params_in_query_and_body()
 *      or CGI_save_form() (forms of either encoding, with their files);
 *   3. any number of look-ups: CGI_get_value(), CGI_get_name_value_pair(),
 *      CGI_number_of_parameters(), CGI_get_query(), or cgidata directly,
 *      and since 1.2 CGI_find_value() and the checked getters;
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
 * two diagnostic dumps.  Under FastCGI they do not flush: see CGI_accept()
 * for when a responder's output is sent.  CGI_print_html_escaped() does
 * not flush, nor do the escapers and the header-line writers of version
 * 1.1.  Request
 * data that goes into an HTML page must go through CGI_print_html_escaped().
 *
 * Strings are NUL-terminated byte strings; no character set is
 * interpreted, and bytes from 0x80 up pass through unchanged
 * (CGI_print_json_string() alone reads its text as UTF-8).
 *
 * Threads: all state is process-global and unsynchronised.  Call the
 * library from one thread at a time.
 */
#ifndef NORVEL_H
#define NORVEL_H

#include <stddef.h>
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
    /* No REQUEST_METHOD, or one the load does not take: "GET" and
     * "POST" are taken, by CGI_save_form() "HEAD" too, as "GET"
     * (compared case-sensitively), and by CGI_save_request() any token;
     * it refuses what is not one. */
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
 * A new program loads with CGI_save_request() (since 1.2) instead: any
 * method, any body, the query and a form body together.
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
 * A new program loads with CGI_save_request() (since 1.2) instead, which
 * reads a form body whole, whatever its charset parameter, and any method.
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
 * Flushes standard output (under FastCGI it leaves output to be sent as
 * CGI_accept() says), releases the table, every name and value and
 * the raw string, and forgets the method and query text in force, so that
 * a new load can follow.  It also releases the cookies read from
 * HTTP_COOKIE, which the next cookie look-up then reads afresh.  Pointers
 * obtained earlier become invalid.
 * Calling it again, or before any load or cookie look-up, only flushes.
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
 * length to fit in memory).  STRING must not be NULL.  For a path segment,
 * a cookie value or any one component of a URL, CGI_encode_component()
 * (since 1.2) encodes every byte but RFC 3986's unreserved characters.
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
 * data.  A NULL TITLE gives an empty title element.  For a page in UTF-8
 * (which browsers then send forms in) with its title escaped, use
 * CGI_html5_setup() (since 1.1).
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
 * Responses a program shapes itself (version 1.1): the status, a redirect,
 * cookies and any other header line; pages declared as UTF-8, JSON, and
 * any other content type; escaping for attribute values and for JSON; and
 * the cookies that the request carries.
 *
 * A response is written in this order: any number of header lines
 * (CGI_status(), CGI_header(), CGI_set_cookie(), CGI_set_cookie_text()),
 * then one writer that ends the header block (CGI_html5_setup(),
 * CGI_json_setup(), CGI_content_setup(), CGI_download_setup(),
 * CGI_end_headers(), or a setup writer above whose
 * lines also end with CR LF: the _RFC forms or CGI_xml_setup()), then the
 * body.  CGI_redirect() writes a whole response by itself, after any
 * header lines.  All of these end their lines with CR LF.  The setup
 * writers without _RFC end theirs with LF: after these header lines they
 * would leave a block of mixed line ends, so pair the header lines with
 * the _RFC forms instead.
 *
 * Held header lines (version 1.3).  CGI_status(), CGI_header(),
 * CGI_set_cookie() and CGI_set_cookie_text() write nothing: the library
 * keeps their lines until the block ends, so that they may be called in
 * any order.  The writer that ends the block writes the Status line first
 * (its own, for CGI_redirect(), or else the last CGI_status()'s: a later
 * call replaces an earlier one), then the held lines in the order they
 * were given, then its own lines.  Under FastCGI (since 1.3.0) the Status
 * line comes after the held lines and after a redirect's Location line,
 * just before the writer's other lines: HAProxy takes the later of Status
 * and Location (a 201 or a 303 with Location would arrive as 302), and
 * every FastCGI front end tested (nginx, lighttpd, Apache, Caddy, H2O,
 * HAProxy) honours that order; busybox httpd, which needs the Status line
 * first, runs programs as CGI only.
 * A program that calls CGI_status() (if at all) before its other header
 * lines writes, under plain CGI, the very bytes that 1.2 wrote.  The held lines take up to
 * 65536 bytes in all, each counted with its CR LF, the Status line
 * included: a line beyond that is refused with CGI_ERR_HEADER and not
 * kept, and the lines kept before it stay.  CGI_cleanup() (and so
 * CGI_accept() between FastCGI requests) forgets the lines that no writer
 * ended, the Status line included.  Write every header line through
 * CGI_header(): a line that the program prints itself goes out at once,
 * before the held ones, and a block that the program ends itself (an empty
 * line of its own) leaves the held lines unwritten; end it with
 * CGI_end_headers() instead.
 *
 * Every header writer checks all that it is given before it writes
 * anything: what would end a line early, start another line or end the
 * header block (response splitting) is refused with CGI_ERR_HEADER, and
 * the response is left exactly as it was.  A header value may hold any
 * byte except the control bytes 0x00 to 0x1F and 0x7F; the horizontal tab
 * is allowed.  A header name must be one or more token characters: letters,
 * digits and ! # $ % & ' * + - . ^ _ ` | ~.  Bytes from 0x80 up are
 * allowed in values and written as they are.
 *
 * The writers that end the block return 0, CGI_ERR_HEADER, or EOF when a
 * write (theirs or a held line's) or the flush failed; the ones that hold
 * a line return 0 or CGI_ERR_HEADER.
 */
enum {
    /* A header name or value that would break the header block. */
    CGI_ERR_HEADER = 13
};

/*
 * CGI_header - hold one header line "NAME: VALUE" and CR LF until the
 * block ends (see "Held header lines" above).
 *
 * NAME must be a token and VALUE a header value (see above); NULL for
 * either is refused.  An empty VALUE gives "NAME: " and CR LF.  The library does not check which header NAME is: "Status",
 * "Location" and "Content-type" have a meaning of their own to the server,
 * and are best written with CGI_status(), CGI_redirect() and the setup
 * writers, which check what they write.
 */
int CGI_header(const char *name, const char *value);

/*
 * CGI_status - hold the status line "Status: CODE REASON" and CR LF, in
 * place of any held before, until the block ends; the writer that ends it
 * writes the Status line first of all its lines under plain CGI, since
 * some servers (busybox httpd) take the status from a Status line only
 * when it is the first line of the response, and after the held lines and
 * Location under FastCGI (see "Held header lines" above).
 *
 * CODE must be from 200 to 599 and REASON a header value.  A NULL or
 * empty REASON gives the standard reason phrase for the codes that HTTP
 * defines (RFC 9110, and "Too Many Requests" for 429) and is refused for
 * every other code.  A refused call leaves the status held before.
 */
int CGI_status(int code, const char *reason);

/*
 * CGI_redirect - write a whole redirect response and flush.
 *
 * Writes "Status: CODE REASON" (its own, in place of any CGI_status()
 * held), the held header lines, "Location: LOCATION" and the empty line
 * that ends the header block (under FastCGI the Status line after the
 * Location line), each ended by CR LF, with the standard
 * reason phrase and no body.  CODE must be 301, 302, 303, 307 or 308
 * (303 See Other is the answer to a form's POST); LOCATION must be a header
 * value and not empty.  The location is written as it is: percent-encode
 * request data that goes into it.  A path ("/book?id=3") is answered alike
 * by lighttpd, Apache, busybox httpd and nginx, and a relative reference
 * is resolved by the client against the request's URL (RFC 9110 section
 * 10.2.2); an absolute URL is needed only to send the client to another
 * host.  Nothing may be written after it.  A cookie set before it
 * (CGI_set_cookie_text()) goes out with the redirect's status under every
 * server, since 1.3 writes the Status line first.
 */
int CGI_redirect(int code, const char *location);

/*
 * CGI_set_cookie - write "Set-Cookie: NAME=VALUE" and, when ATTRIBUTES is
 * neither NULL nor "", "; ATTRIBUTES", then CR LF.  Does not flush.
 *
 * NAME must be a token.  VALUE must be zero or more cookie octets:
 * printable ASCII other than space, double quote, comma, semicolon and
 * backslash.  For a value of any other text use CGI_set_cookie_text()
 * (since 1.2), which encodes what a cookie cannot hold, and
 * CGI_get_cookie_text(), which gives the text back.
 * ATTRIBUTES is written as given, as a header value, for instance
 * "Path=/; HttpOnly; SameSite=Lax"; no attribute is added that the caller
 * did not give.  The line is held until the block ends (see "Held header
 * lines" above).
 */
int CGI_set_cookie(const char *name, const char *value, const char *attributes);

/*
 * Cookies received.  The first of these three calls after the program
 * starts, or after CGI_cleanup(), reads HTTP_COOKIE; the cookies are then
 * kept until CGI_cleanup(), and neither a load nor a change of HTTP_COOKIE
 * reads them again.  Pairs are separated by ";"; a pair's name ends at its
 * first "="; blanks (spaces and tabs) around a name and around a value are
 * removed, then one pair of double quotes around a value.  Nothing is
 * percent-decoded.  A pair without "=" is skipped; "=VALUE" gives a cookie
 * whose name is "".  When memory cannot be had, the request is taken to
 * carry no cookies until CGI_cleanup().  The strings belong to the library
 * and stay valid until CGI_cleanup().
 */

/* CGI_number_of_cookies - the number of cookies the request carries. */
int CGI_number_of_cookies(void);

/*
 * CGI_get_cookie - the value of the first cookie called NAME, compared
 * byte for byte, case-sensitively; NULL when NAME is NULL, when HTTP_COOKIE
 * is not set and when no cookie has that name.  An empty value gives "".
 */
const char *CGI_get_cookie(const char *name);

/*
 * CGI_get_cookie_pair - the cookie at position INDEX, in the order the
 * request gives them.
 *
 * When 0 <= INDEX < CGI_number_of_cookies(), stores the cookie's name in
 * *NAME and its value in *VALUE and returns the value (never NULL).
 * Otherwise stores NULL in both and returns NULL.  NAME and VALUE must not
 * be NULL.
 */
const char *CGI_get_cookie_pair(int index, const char **name, const char **value);

/*
 * CGI_html5_setup - end the header block with
 * "Content-type: text/html; charset=utf-8" and open an HTML page:
 *
 *   <!DOCTYPE html>
 *   <html><head><meta charset="utf-8"><title>TITLE</title></head><body>
 *
 * each of the two lines ended by LF.  TITLE is escaped as by
 * CGI_print_attr_escaped(), so request data may go into it; NULL gives an
 * empty title element.  Flushes; CGI_html_close() ends the page.  Returns
 * 0 or EOF.
 */
int CGI_html5_setup(const char *title);

/*
 * CGI_json_setup - end the header block with
 * "Content-type: application/json" and flush.  Returns 0 or EOF.
 */
int CGI_json_setup(void);

/*
 * CGI_content_setup - end the header block with
 * "Content-type: CONTENT_TYPE" and flush, for any other kind of body:
 *
 *   CGI_content_setup("text/csv; charset=utf-8");
 *
 * A file to download is better served by CGI_download_setup() (since 1.2),
 * whose Content-Disposition every browser reads alike, and a stored file
 * by CGI_serve_file() (since 1.3), which also answers ranges and
 * conditional requests.
 *
 * CONTENT_TYPE must be a header value and not empty, else CGI_ERR_HEADER
 * and nothing is written.  Returns 0, CGI_ERR_HEADER or EOF.
 */
int CGI_content_setup(const char *content_type);

/*
 * CGI_end_headers - end the header block with no content type (version
 * 1.3), for an answer without a body: 204 No Content, 304 Not Modified, or
 * the answer to a HEAD request.
 *
 * Writes the Status line when CGI_status() was called (none otherwise, and
 * the server sends 200), the held header lines (see "Held header lines"
 * above) and the empty line, then flushes.  Returns 0 or EOF.
 */
int CGI_end_headers(void);

/*
 * CGI_error - write a whole error answer for CODE and flush (version 1.3).
 *
 * CODE must be from 400 to 599 with a standard reason phrase (see
 * CGI_status()), else CGI_ERR_HEADER and nothing is written.  Writes
 * "Status: CODE REASON" (in place of any CGI_status() held), the held
 * header lines, the Allow line after a CGI_ROUTE_NOT_ALLOWED, then a body
 * in the form the request prefers:
 *
 *   - application/problem+json (RFC 9457), one line:
 *     {"type":"about:blank","title":REASON,"status":CODE,"detail":DETAIL},
 *     "detail" left out when DETAIL is NULL; when the quality that the
 *     Accept header (RFC 9110 section 12.5.1; parameters other than q are
 *     ignored) gives JSON is above 0 and not below that of text/html.
 *     JSON's quality is the highest of those of the most specific ranges
 *     matching application/problem+json and application/json, and of any
 *     listed type ending in "+json" (application/vnd.api+json counts).  So
 *     the range of every type, which fetch() and curl send, and the range
 *     of every application type give JSON, and a browser's address bar,
 *     which ranks text/html above every other type, gives the page.  Without an Accept header (or with an
 *     empty one), JSON when the request's CONTENT_TYPE is application/json
 *     or a "+json" type.  An element of Accept that does not parse counts
 *     for nothing.
 *   - otherwise "text/html; charset=utf-8", a small HTML5 page whose title
 *     and heading are "CODE REASON", with DETAIL in a paragraph when it is
 *     not NULL.
 *
 * DETAIL is any text: escaped for the form written (& < > " ' for the
 * page, as a JSON string for the document), and each maximal subpart of an
 * invalid UTF-8 sequence replaced by U+FFFD, as CGI_print_json_string()
 * does; it never goes out raw.  For a HEAD request, the same lines and no
 * body.  Returns 0, CGI_ERR_HEADER or EOF.
 */
int CGI_error(int code, const char *detail);

/*
 * CGI_print_attr_escaped - write TEXT for a quoted attribute value or the
 * content of a textarea or title element.
 *
 * & < > " and ' become &amp; &lt; &gt; &quot; and &#x27;; every other byte,
 * LF and CR included, is written as it is.  A NULL TEXT writes nothing.
 * Does not flush.
 */
void CGI_print_attr_escaped(const char *text);

/*
 * CGI_print_json_string - write TEXT as one JSON string, quotes included.
 *
 * " and \ are escaped with a backslash; the control bytes become \b \f \n
 * \r \t or \u00XX (lower-case hexadecimal); < > and & become \u003c \u003e
 * and \u0026, and U+2028 and U+2029 \u2028 and \u2029, so that the string
 * may also stand inside an HTML <script> element.  Valid UTF-8 is written
 * as it is; a byte sequence that is not UTF-8 becomes \ufffd, once for
 * each maximal subpart (the longest start of a valid sequence, or else one
 * byte).  Parsing the output gives TEXT back, with U+FFFD where it was
 * not UTF-8.  A NULL TEXT writes null.  Does not flush.  A whole JSON
 * document is better written with the JSON writer (since 1.2:
 * CGI_json_begin_object() and the rest), which keeps its shape.
 */
void CGI_print_json_string(const char *text);

/*
 * Forms of either encoding, with their files (since 1.1).
 *
 * CGI_save_form() is a third load.  It reads the query and a form body of
 * either type, application/x-www-form-urlencoded or multipart/form-data
 * (RFC 7578), into the same table, and keeps the files of a multipart form
 * in a list of their own.  The body is read once, into one block that the
 * library owns; every text value and every file's bytes are handed out in
 * place in that block, never copied.  Like every other string the library
 * hands out, they stay valid until CGI_cleanup().
 */

/* Further status codes of CGI_save_form(). */
enum {
    /* A multipart body that breaks its format, or one of the bounds that
     * CGI_save_form() sets. */
    CGI_ERR_FORM = 11,
    /* CONTENT_LENGTH is above the body limit (CGI_set_body_limit()). */
    CGI_ERR_TOO_LARGE = 12
};

/*
 * One uploaded file: a part of a multipart body with a "filename"
 * parameter.  Every string belongs to the library.
 *
 *   name          the field's name, as sent.
 *   filename      the file name as sent, byte for byte: "" when the file
 *                 input was left empty.  Browsers send a '"' in a file name
 *                 as "%22", a CR as "%0D" and a LF as "%0A"; that text is
 *                 handed out as it came, not decoded (a name that really
 *                 holds "%22" arrives the same way).  The name comes from
 *                 the client: never use it as a path, or as part of one.
 *   content_type  the part's Content-Type as sent, without the blanks
 *                 around it (parameters such as a charset included), or
 *                 "application/octet-stream" when the part has none or an
 *                 empty one.
 *   data          the file's SIZE bytes, in place in the body, followed by
 *                 a NUL byte.  The bytes may hold NUL bytes themselves.
 *   size          the number of bytes.
 */
typedef struct CGI_file {
    const char *name;
    const char *filename;
    const char *content_type;
    const char *data;
    size_t size;
} CGI_file;

/*
 * CGI_save_form - load the query and the form body, text fields and files.
 *
 * A new program loads with CGI_save_request() (since 1.2) instead: the
 * same rules for a form, and any method and any other body too.
 *
 * Method: for "GET" and "HEAD" the parameters are the query text in force
 * (QUERY_STRING, or what CGI_set_query() set, which also makes the request
 * a GET), split and decoded as CGI_save_env() does.  For "POST" they are
 * the query's pairs followed by the body's.  Any other method, or none:
 * CGI_ERR_METHOD.  The method and query text are captured and stay in
 * force as for the other loads.
 *
 * Length (POST): CONTENT_LENGTH unset, empty or 0 means that there is no
 * body, and the query's pairs alone are loaded.  Otherwise it must be
 * ASCII digits only (leading zeros allowed); anything else, or a number
 * beyond size_t, is CGI_ERR_LENGTH_RANGE, whatever the type.  For the two
 * types below, a length above the body limit is CGI_ERR_TOO_LARGE (the
 * body is left unread and nothing is allocated), and a body that ends
 * before CONTENT_LENGTH bytes is CGI_ERR_SHORT_BODY.  Bytes beyond
 * CONTENT_LENGTH are left unread.
 *
 * Type: CONTENT_TYPE's media type, the text before any ";" without the
 * blanks around it, compared without regard to case.
 *
 *   application/x-www-form-urlencoded (any parameters): the body is split
 *   and decoded as the query is, as far as its first NUL byte.
 *
 *   multipart/form-data: the type must have one "boundary" parameter, a
 *   token or a quoted string of 1 to 70 bytes, in a well-formed parameter
 *   list.  The body is cut at its delimiters: "--" and the boundary, at
 *   the start of the body or after a CR LF, followed by blanks (space,
 *   tab) and a CR LF; or, for the closing delimiter, by "--", blanks and
 *   a CR LF or the end of the body.  A line that begins with a delimiter and goes on with
 *   other text is data.  What precedes the first delimiter and what
 *   follows the closing one is ignored; a body holding only the closing
 *   delimiter has no parts.  Line ends are CR LF: a body with LF line ends
 *   has no delimiter.  Each part has a block of header lines ended by an
 *   empty line, then its data, which ends at the CR LF before the next
 *   delimiter.  Header names are compared without regard to case; the
 *   part must have one "Content-Disposition: form-data" header with a
 *   "name" parameter.  Parameter names are compared without regard to
 *   case and their values are tokens or quoted strings; a backslash in a
 *   quoted string is an ordinary byte, and the string ends at the next
 *   '"'.  A part with a "filename" parameter (even "") is a file;
 *   "filename*" and every other parameter are ignored, as are headers
 *   other than Content-Disposition and Content-Type (no transfer encoding
 *   is undone) and a second Content-Type.
 *
 *   CGI_ERR_FORM for a multipart type without a valid boundary, a body
 *   without a delimiter or without the closing one, a part without the
 *   Content-Disposition above, with two of them, or with "name" or
 *   "filename" twice, a malformed header line or parameter (no ":", a
 *   quoted string that does not end, a line that begins with a blank, a
 *   CR, LF or NUL byte inside a line), a header block that never ends,
 *   and a body beyond the bounds: at most 65536 parts, 64 header lines a
 *   part and 16384 bytes a header line.
 *
 *   Any other type, or none: only the query's pairs are loaded and the
 *   body is left unread for the program.
 *
 * The checks, in the order they are made; the first that fails gives the
 * status, and nothing after it is looked at (CGI_save_request() makes the
 * same, with its own rule for the method):
 *
 *   1. REQUEST_METHOD: unset, or one the load does not take,
 *      CGI_ERR_METHOD.  GET and HEAD end the checks: no body is read.
 *   2. CONTENT_LENGTH: not ASCII digits only, or beyond size_t,
 *      CGI_ERR_LENGTH_RANGE.  Unset, empty or 0 ends the checks: no body,
 *      and CONTENT_TYPE is not looked at.
 *   3. CONTENT_TYPE: multipart/form-data without a valid boundary,
 *      CGI_ERR_FORM.  For CGI_save_form(), a type that is not a form type
 *      ends the checks here (the body is left unread, and no limit
 *      applies); CGI_save_request() goes on, to read it whole.
 *   4. The body limit: CONTENT_LENGTH above it, CGI_ERR_TOO_LARGE, with
 *      nothing read.
 *   5. Reading the body: CGI_ERR_NO_MEMORY, CGI_ERR_SPOOL (with a spool),
 *      CGI_ERR_SHORT_BODY for a body that ends early.
 *   6. Parsing a multipart body: CGI_ERR_FORM; the table: CGI_ERR_NO_MEMORY.
 *
 * So a multipart type without a boundary whose length is above the limit
 * is CGI_ERR_FORM, and a CONTENT_LENGTH that is not digits is
 * CGI_ERR_LENGTH_RANGE whatever the type and the limit.
 *
 * The table holds the query's pairs first, then one record per part in
 * body order.  A text part's value is its data as sent (no decoding, CR LF
 * kept), NUL-terminated in place; a C string of it ends at a NUL byte the
 * data may hold.  A file part's value is its file name, so that the other
 * look-ups and the dumps see every field; its file is also in the list of
 * files, in body order, several under one name when the form sent them so.
 * Names and file names are NUL-terminated in place too.
 *
 * Returns CGI_SUCCESS, CGI_ERR_METHOD, CGI_ERR_LENGTH_RANGE,
 * CGI_ERR_TOO_LARGE, CGI_ERR_SHORT_BODY, CGI_ERR_FORM,
 * CGI_ERR_NO_MEMORY, or with a spool (CGI_set_spool()) CGI_ERR_SPOOL.
 * After a success CGI_get_query() gives the raw query
 * text ("" when there is none; the body is not part of it).  After any
 * failure the table is empty, there are no files and CGI_get_query()
 * returns NULL.  CGI_cleanup() releases the files with everything else;
 * a second load without it forgets them as it forgets the table.
 */
int CGI_save_form(void);

/*
 * CGI_set_body_limit - the largest CONTENT_LENGTH that CGI_save_form() and
 * CGI_save_request() read, in bytes; 67108864 (64 MiB) until it is called.  It holds until
 * it is called again (CGI_cleanup() keeps it).  The whole body is held in
 * memory at once, unless it goes to the spool (CGI_set_spool()), with a
 * record of the table (24 bytes on 64-bit systems) per field: at most 65536
 * for a multipart body, but one per "&" for a form-encoded one.  Choose a
 * limit the process can afford.
 */
void CGI_set_body_limit(size_t bytes);

/* CGI_number_of_files - the number of files of the last load (0 when none). */
int CGI_number_of_files(void);

/*
 * CGI_get_file - the first file of the field called NAME, compared byte
 * for byte; NULL when NAME is NULL or no file has that name.  The record
 * belongs to the library.
 */
const CGI_file *CGI_get_file(const char *name);

/*
 * CGI_get_file_at - the file at position INDEX, from 0 in body order;
 * NULL when INDEX is not below CGI_number_of_files().
 */
const CGI_file *CGI_get_file_at(int index);

/*
 * Uploads of any size (since 1.2).
 *
 * By default a body is held in memory whole, so the body limit is also the
 * memory a request may take.  With a spool, a body above a threshold goes
 * into a file instead, which is then mapped: the table, the files and
 * their bytes are handed out in place exactly as from memory, and stay
 * valid until CGI_cleanup(), which unmaps the file and closes it.
 *
 * What it costs: a multipart body's delimiter lines are found while the
 * body streams into the file through a buffer of 256 KiB, so the parser
 * then reads only the header block of each part and the line of each
 * delimiter.  The pages it writes into (a NUL after each name, file name
 * and content type, and one over the CR before each delimiter) become the
 * process's own memory, a page (4 KiB) or two for each part; the pages of a
 * file's data stay out of the process until the program reads them, and
 * CGI_file_write() never does.  A body of one large file therefore costs a
 * few pages whatever its size.  A body of many small parts costs about
 * what it costs in memory: every page that holds a delimiter, plus 8 bytes
 * a delimiter while the body is read.  A form-encoded body is decoded in
 * place, so each of its pages is written and held once decoded: spooling
 * it saves no memory.  On a system with 32-bit pointers a spooled body is
 * still bounded by the address space, since it is mapped whole.
 *
 * The spool file is in a directory of the program's choice and has no name
 * there from the moment it is made (O_TMPFILE, or mode 0600 under a random
 * name that is unlinked at once): no other process can open it, and a
 * process that is killed in the middle of a request leaves nothing behind.
 * The space it takes is freed when CGI_cleanup() closes it.
 */

enum {
    /* The body could not be written to the spool (a full file system, or
     * a file size limit while SIGXFSZ is ignored) or mapped from it; or
     * CGI_set_spool() was given a directory that cannot be used. */
    CGI_ERR_SPOOL = 18
};

/*
 * CGI_set_spool - spool every body longer than THRESHOLD bytes into a file
 * in DIRECTORY.
 *
 * From then on (CGI_cleanup() keeps the setting, and so does FastCGI's
 * CGI_accept() from one request to the next) CGI_save_form() and
 * CGI_save_request() read a body of more than THRESHOLD bytes (a form's, or
 * one of any other type that CGI_get_body() then gives) into a spool file
 * in DIRECTORY rather than into memory; under FastCGI this is the request's STDIN stream.  DIRECTORY
 * NULL means the value of TMPDIR, or "/tmp" when it is unset or empty.  The
 * directory is opened once, here: changing the working directory or TMPDIR
 * later does not move the spool, and the library keeps a descriptor of it
 * open (close-on-exec) until the setting changes.  THRESHOLD 0 spools every
 * body; SIZE_MAX turns spooling off (DIRECTORY is then not looked at), as
 * it is until the first call.
 *
 * The body limit (CGI_set_body_limit()) still applies to a spooled body;
 * with a spool it may be raised to what the file system can hold.  The
 * file can also meet the process's file size limit (RLIMIT_FSIZE): a
 * program that sets one should ignore SIGXFSZ, which would otherwise end
 * the process, so that the load can return CGI_ERR_SPOOL instead.
 *
 * A load whose body cannot be spooled returns CGI_ERR_SPOOL: the file
 * could not be made, written (ENOSPC, EFBIG, EIO) or mapped.  As after
 * every failed load there is no table and there are no files, and nothing
 * is left in DIRECTORY; what the body still held is left unread.
 *
 * Returns 0, or CGI_ERR_SPOOL when DIRECTORY is not a directory in which
 * the process can make a spool file (it is tried); the setting is then
 * unchanged.
 */
int CGI_set_spool(const char *directory, size_t threshold);

/*
 * CGI_file_write - write the bytes of FILE, a file of the last load, to
 * FD, a file descriptor the program opened for writing.
 *
 * Create the target with a name of the program's own choosing, never one
 * made from FILE's filename.  The bytes go to FD's current offset, which
 * moves past them.  From a spooled body they are copied by the kernel
 * (copy_file_range()), without passing through the process, and on a file
 * system that shares blocks between files without being copied at all;
 * where the kernel will not copy between the two files (another file
 * system, a target that is not a regular file or is open with O_APPEND, an
 * older kernel) they are written with write(), and so is a file whose body
 * is in memory.  Interrupted and short writes are carried on.
 *
 * Returns 0, or EOF with errno kept from the call that failed (EINVAL for
 * a NULL FILE); the bytes written before the failure stay written.
 */
int CGI_file_write(const CGI_file *file, int fd);

/*
 * CGI_file_label - the file name of FILE as a label that a program may show
 * in a page or store beside the file, never as a path to open.
 *
 * It is the text after the last "/" or backslash of the file name (old
 * browsers send a whole path), in which "%22" becomes '"' (what browsers and
 * curl send for one), "%0D" and "%0A" (in either case) and every control
 * byte (0x00 to 0x1F and 0x7F) become "_", and what is not UTF-8 becomes
 * U+FFFD, once for each maximal subpart as in CGI_print_json_string().  It
 * is at most 255 bytes long, the first whole characters that fit; "file"
 * when nothing is left.  The label still needs escaping for where it goes
 * (CGI_print_html_escaped(), CGI_print_json_string()).
 *
 * The string belongs to the library and stays valid until CGI_cleanup(); a
 * file of the last load has one label, however often it is asked for.
 * Returns NULL for a NULL FILE, and when no memory is left for the label.
 */
const char *CGI_file_label(const CGI_file *file);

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
 * Under plain CGI (standard input is not a listening socket, systemd
 * passed none, and NORVEL_FASTCGI_LISTEN is unset or empty) the first
 * call returns 1 at once; the second runs CGI_cleanup() and returns 0, and
 * so does every later call.  One binary serves both ways.
 *
 * As a FastCGI responder (standard input is a listening socket, as servers
 * and spawners hand it over), each call first ends the request before it:
 * runs CGI_cleanup(), sends what standard output still holds together
 * with the end of the request, and discards what the client sent of its
 * body that the program did not read.  It then waits for the next request
 * and makes it the process's request:
 *
 *   - getenv() sees the request's parameters (the server's CGI variables),
 *     followed by the environment the process started with, less every
 *     variable a server sets for a request (the CGI variables, HTTP_* and
 *     the like), so that nothing of an earlier request, nor of the
 *     spawner's environment, looks like part of this one.  Changes the
 *     program makes to the environment last until the end of the request.
 *     A parameter whose name is empty or holds "=" is left out; a value
 *     ends at its first NUL byte.  A name the server sends twice has the
 *     later value (since 1.3.0), as a server's configuration sets a
 *     parameter over the one the server sends by itself (H2O sends
 *     SCRIPT_NAME and PATH_INFO, then what it is told to send).
 *   - stdin reads the request's body, and ends where the body ends.
 *   - stdout and stderr go to the client: the library's writers and the
 *     program's own printf(), fwrite() and the like, through stdio.  The
 *     three are stdio streams of the library's own, put in place of the
 *     process's for as long as requests are served: a FILE pointer the
 *     program kept from before the first call, and writes to descriptors
 *     0, 1 and 2 themselves, do not reach the request.  Do not close the
 *     three streams.
 *   - When output is sent (since 1.3.0): the writers do not flush under
 *     FastCGI (they still return EOF once the client has gone or the
 *     server has aborted the request).  Standard output has a buffer of
 *     64 KiB; what is written to it is sent when the request ends (at the
 *     next CGI_accept(), or exit()), together with the end of the request
 *     and in one send when it fits; when the buffer fills; and when the
 *     program calls fflush(stdout).  A program that streams, or pushes
 *     events, flushes after each part; a server buffers or passes on what
 *     it gets as it is configured to (nginx: fastcgi_buffering).  Standard
 *     error is unbuffered: each write to it is sent at once.  Under plain
 *     CGI nothing of this applies: each writer flushes as it says.
 *   - HEAD (since 1.3.0): the answer to a HEAD request is its header block
 *     alone.  What the program writes to standard output after the empty
 *     line that ends the block is dropped, and counted as written, so that
 *     the writers succeed and a Content-Length the program wrote stays
 *     that of the body a GET would have.  Under plain CGI dropping it is
 *     the server's: lighttpd, Apache and nginx through fcgiwrap do,
 *     busybox httpd does not.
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
 * The process keeps every connection a server opens for as long as the
 * server keeps it (nginx with fastcgi_keep_conn, Apache with enablereuse):
 * an idle connection is the server's to close, and is closed by the
 * process only when it runs out of descriptors to take a new one (then
 * the one that brought a request least recently gives way).  It waits on
 * all of them at once (epoll), at a cost that does not grow with their
 * number, and serves one request at a time.  Other roles than the
 * responder's are refused, and so is a second request on a connection
 * while one is in hand.
 *
 * Socket activation (version 1.2): when standard input is not a listening
 * socket, LISTEN_PID is the process's id and LISTEN_FDS is at least 1 (as
 * systemd starts a service for its .socket unit), the first call takes
 * descriptor 3: a listening socket is served as one from standard input
 * is; a connected one (a socket unit with Accept=yes) is served alone,
 * until it closes.  The call removes LISTEN_PID, LISTEN_FDS and
 * LISTEN_FDNAMES from the environment, so that no child takes them for its
 * own, and marks descriptor 3 close-on-exec; other descriptors passed are
 * left alone.
 *
 * Listening without a spawner: when there is neither, and
 * NORVEL_FASTCGI_LISTEN is set, the first call listens on the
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
 *
 * A pool of workers (version 1.2): with NORVEL_FASTCGI_WORKERS=N (1 to
 * 1024) in the environment and a listening socket from any of the three
 * ways above, the first call starts N workers and the process becomes
 * their supervisor inside that call; it serves no request itself.  A worker
 * is the program file run again from the path the program was started from
 * (a relative path taken from the working directory of the first call),
 * with the listening socket as standard input and the startup arguments
 * and environment less NORVEL_FASTCGI_WORKERS: a responder exactly as one
 * started alone, from main() on.  The workers share the socket; each takes
 * its own connections.
 *   - A worker that exits or dies is replaced at once, each time with a
 *     line on standard error that gives its status; while workers keep
 *     ending within a second of their start, each replacement waits longer
 *     (from 50 ms, doubling, up to 1 s).
 *   - SIGTERM or SIGINT stops the pool: every worker is sent SIGTERM and
 *     ends after the request in hand (it serves what already reached its
 *     connections, and accepts no more); once all have ended, the call
 *     returns 0, so that the program's loop ends and main() returns as for
 *     one responder.  A second SIGTERM or SIGINT kills the workers that are
 *     left with SIGKILL.
 *   - SIGHUP replaces every worker, one at a time: a worker of the program
 *     file as it is on disk now is started, then the old one is sent
 *     SIGTERM and ends after its request in hand, and so on.  A new
 *     version put in place of the program file (renamed over it, as
 *     install(1) and package managers do) is thus served with no request
 *     refused.  The first new worker runs half a second beside the old
 *     ones before any of them is told to end: if it ends in that time (a
 *     build that cannot start), that is said on standard error and the
 *     old workers stay until the next SIGHUP.
 *   - The connections an old worker keeps are not closed under the server
 *     (since 1.3.0): once its request in hand has ended, it hands every
 *     idle one to the workers that go on, which serve the requests the
 *     server sends on them next, and only then ends.  So an upgrade loses
 *     no request behind a server that never sends one again (H2O, nginx
 *     with fastcgi_next_upstream off, HAProxy without retry-on).  The
 *     descriptors pass over a socket pair the supervisor makes, named to
 *     each worker by NORVEL_FASTCGI_HANDOFF, which the worker's first call
 *     takes out of the environment; a worker whose program set a SIGTERM
 *     disposition of its own closes its connections instead.  A worker
 *     killed (SIGKILL, a crash) loses what it held: the request in hand
 *     and, behind a server that does not retry, the requests sent next on
 *     its idle connections.
 *   - A worker is sent SIGTERM when its supervisor ends, however it ends,
 *     and then its CGI_accept() returns 0 as above.
 * While it supervises, the call takes SIGCHLD, SIGTERM, SIGINT and SIGHUP
 * for itself (the program's handlers for them do not run) and gives their
 * dispositions back before it returns; a worker starts with the program's
 * own.  A value of NORVEL_FASTCGI_WORKERS out of range, or a program whose
 * path or arguments cannot be found (/proc is needed), is said on standard
 * error and the call returns 0.  Without NORVEL_FASTCGI_WORKERS, or under
 * plain CGI, nothing is started.
 */
int CGI_accept(void);

/*
 * Reading a request the way an application does (since 1.2): any method
 * and body, every value of a name, numbers and text checked, the request's
 * headers, cookies as text, and cross-site posts refused.
 *
 *   if (CGI_save_request() != CGI_SUCCESS) ...400...
 *   if (CGI_cross_origin()) ...403...
 *   long page;
 *   switch (CGI_get_long("page", 1, 1000, &page)) {
 *   case CGI_SUCCESS: break;
 *   case CGI_ERR_MISSING: page = 1; break;
 *   default: ...400...
 *   }
 */

/* Status codes of the getters. */
enum {
    /* No field of that name, or its first one has no "=" or an empty
     * value (zero bytes); also a NULL NAME or OUT. */
    CGI_ERR_MISSING = 14,
    /* The value is not of the kind asked for. */
    CGI_ERR_INVALID = 15,
    /* The value is of that kind but outside the bounds. */
    CGI_ERR_RANGE = 16
};

/*
 * CGI_save_request - load the query and the body of a request of any
 * method, whatever the body's type.  The load to use from 1.2 on.
 *
 * Method: REQUEST_METHOD may be any token (RFC 9110: one or more of the
 * token characters listed for header names above); methods are compared
 * byte for byte, so "get" is a method of its own, not "GET".  None, an
 * empty one, or one that is not a token: CGI_ERR_METHOD.  CGI_set_query()
 * makes the request a GET as for the other loads, and the method and query
 * text are captured and stay in force as for them.
 *
 * The query's pairs come first in the table, split and decoded as
 * CGI_save_form() does.  "GET" and "HEAD" read no body, whatever
 * CONTENT_LENGTH says.  Every other method reads one when CONTENT_LENGTH is
 * above 0, on CGI_save_form()'s rules: CONTENT_LENGTH unset, empty or 0
 * means no body; otherwise it must be ASCII digits only, else
 * CGI_ERR_LENGTH_RANGE; above the body limit (CGI_set_body_limit()) it is
 * CGI_ERR_TOO_LARGE, with nothing read; a body that ends before
 * CONTENT_LENGTH bytes is CGI_ERR_SHORT_BODY.  These rules hold for a body
 * of every type.  Bytes beyond CONTENT_LENGTH are left unread.  The checks
 * are made in the order CGI_save_form() lists (a method that is not a
 * token fails the first), so that a request that breaks two rules gets
 * the status of the earlier: a multipart type without a boundary whose
 * length is above the limit is CGI_ERR_FORM.
 *
 * A body of either form type (application/x-www-form-urlencoded,
 * multipart/form-data) is loaded exactly as CGI_save_form() loads it, its
 * files and its statuses (CGI_ERR_FORM) included.  A body of any other
 * type, or of none, is read whole into the library's block, followed by a
 * NUL byte, and CGI_get_body() gives it; the table then holds the query's
 * pairs alone.  Under FastCGI the body is the request's own (its STDIN
 * stream), read the same way.
 *
 * Returns CGI_SUCCESS, CGI_ERR_METHOD, CGI_ERR_LENGTH_RANGE,
 * CGI_ERR_TOO_LARGE, CGI_ERR_SHORT_BODY, CGI_ERR_FORM, CGI_ERR_NO_MEMORY,
 * or with a spool (CGI_set_spool()) CGI_ERR_SPOOL.  After a success CGI_get_query() gives the raw query
 * text ("" when there is none).  After any failure there is no table, no
 * file and no body, and CGI_get_query() returns NULL.
 */
int CGI_save_request(void);

/*
 * CGI_get_body - the body that CGI_save_request() read because it was not
 * of a form type: its bytes, which may hold NUL bytes and are followed by
 * one more, with their number stored in *LENGTH unless LENGTH is NULL.
 * Otherwise (another load, a form body, no body, a failed load, after
 * CGI_cleanup()) NULL, with 0 stored in *LENGTH.  The bytes belong to the
 * library and stay valid until CGI_cleanup().
 */
const char *CGI_get_body(size_t *length);

/*
 * CGI_find_value - the next field called NAME at or after position FROM.
 *
 * Returns the position of the first record at or after FROM whose name is
 * NAME (compared byte for byte) and stores its value in *VALUE unless VALUE
 * is NULL (NULL for a pair without "=").  Returns -1, storing NULL in
 * *VALUE, when there is none, when NAME is NULL and when FROM is negative.
 * Every value of a name, in one pass over the table:
 *
 *   for (i = CGI_find_value("tag", 0, &v); i >= 0;
 *        i = CGI_find_value("tag", i + 1, &v))
 *       ...
 */
int CGI_find_value(const char *name, int from, char **value);

/*
 * The getters: a field's first value, checked.
 *
 * Each reads the value of the first record called NAME (as
 * CGI_get_value() finds it) and stores into *OUT only when it returns
 * CGI_SUCCESS.  No such field, a first one without "=", or one with an
 * empty value: CGI_ERR_MISSING, as for a NULL NAME or OUT.  A value of the
 * wrong kind is CGI_ERR_INVALID before any bound is looked at, and one of
 * the right kind outside the bounds CGI_ERR_RANGE.  Bounds with MIN above
 * MAX admit nothing.  Nothing is trimmed: a blank around a number makes it
 * CGI_ERR_INVALID.
 *
 * A field's bytes are checked whole.  A value that holds a NUL byte, which
 * its C string would hide, is CGI_ERR_INVALID for every getter: a
 * multipart text field may hold one as sent, and a form-encoded value
 * after CGI_save_form() or CGI_save_request() one decoded from "%00".
 * (After CGI_save_env() and CGI_save_params_in_query_and_body(), which
 * record no such thing, a value is read up to its first NUL byte.)
 */

/*
 * CGI_get_long - an integer: an optional "+" or "-" and one or more ASCII
 * digits, nothing else (no blanks, no "0x"; leading zeros and "-0" are
 * fine).  CGI_ERR_RANGE for a number beyond the range of long or outside
 * [MIN, MAX].
 */
int CGI_get_long(const char *name, long min, long max, long *out);

/*
 * CGI_get_double - a decimal number: an optional sign, digits with an
 * optional "." and digits, or a "." and digits, and an optional exponent
 * ("e" or "E", an optional sign, digits), as "1", "-2.5", ".5", "5." and
 * "6.02e23".  It is read in the "C" locale whatever the program's locale
 * (the decimal mark is always "."), rounded correctly to the nearest
 * double.  A number too large for a double (it would be an infinity) or
 * outside [MIN, MAX] is CGI_ERR_RANGE; one too small rounds to 0 or a
 * subnormal, which is in range when the bounds allow it.  Anything else
 * (hexadecimal, "inf", "nan", a "," for the decimal mark) is
 * CGI_ERR_INVALID.  A NaN in MIN or MAX admits nothing.
 */
int CGI_get_double(const char *name, double min, double max, double *out);

/*
 * CGI_get_choice - which of COUNT strings CHOICES the value is: stores the
 * index of the first one equal to it, byte for byte, in *OUT.  A value
 * equal to none of them, or CHOICES NULL or COUNT not above 0, is
 * CGI_ERR_INVALID; a NULL entry of CHOICES equals nothing.
 */
int CGI_get_choice(const char *name, const char *const *choices, int count, int *out);

/*
 * CGI_get_text - a text field: stores the value itself in *OUT (it belongs
 * to the library) when it is valid UTF-8 (no overlong form, no surrogate,
 * nothing beyond U+10FFFF) holding no control character (U+0000 to
 * U+001F, U+007F to U+009F) but tab, LF and CR.  Its length in bytes
 * outside [MIN_BYTES, MAX_BYTES] is CGI_ERR_RANGE.
 */
int CGI_get_text(const char *name, size_t min_bytes, size_t max_bytes, const char **out);

/*
 * The parse functions (version 1.3): the getters' checks for a text from
 * anywhere, such as every value of a checkbox group (CGI_find_value()), a
 * path value (CGI_path_value()) or a member of a JSON body.  Each getter
 * above is its own rule for a missing field followed by one of these
 * applied to the field's first value, so the two never disagree on a
 * value.
 *
 * CGI_parse_long, CGI_parse_double, CGI_parse_choice - TEXT read with the
 * grammar, bounds and statuses of CGI_get_long(), CGI_get_double() and
 * CGI_get_choice(): CGI_ERR_MISSING for a NULL or empty TEXT or a NULL
 * OUT, then CGI_ERR_INVALID, then CGI_ERR_RANGE; *OUT is written only on
 * CGI_SUCCESS.
 *
 * CGI_check_text - CGI_get_text()'s rule for the LENGTH bytes at TEXT
 * (which need no NUL after them; a NUL among them is CGI_ERR_INVALID):
 * CGI_SUCCESS, CGI_ERR_MISSING for a NULL TEXT, CGI_ERR_INVALID, or
 * CGI_ERR_RANGE for a LENGTH outside [MIN_BYTES, MAX_BYTES] (so a LENGTH
 * of 0 passes when MIN_BYTES is 0).
 */
int CGI_parse_long(const char *text, long min, long max, long *out);
int CGI_parse_double(const char *text, double min, double max, double *out);
int CGI_parse_choice(const char *text, const char *const *choices, int count, int *out);
int CGI_check_text(const char *text, size_t length, size_t min_bytes, size_t max_bytes);

/*
 * CGI_number_of_query_parameters - how many of the table's first records
 * came from the query text: every load puts the query's pairs first, and
 * the rest of the table came from the body.  0 when there is no table and
 * when the load read no query (CGI_save_env() reads either the query or
 * the body of a POST, never both).
 */
int CGI_number_of_query_parameters(void);

/*
 * CGI_get_header - the request header NAME, compared without regard to
 * case, as the server passed it to the program: "Content-Type" and
 * "Content-Length" from CONTENT_TYPE and CONTENT_LENGTH, every other from
 * "HTTP_" and NAME upper-cased with each "-" as "_" (so "X-Id" and "X_Id"
 * name the same variable; servers drop, or pass as another, a header whose
 * name holds "_").  NULL when it is not set, when NAME is NULL or not a
 * token, and when a NAME longer than 122 bytes finds no memory for its
 * variable's name.  The string is the environment's: it stays valid until the
 * environment changes (under FastCGI, until the next CGI_accept()).
 */
const char *CGI_get_header(const char *name);

/*
 * CGI_content_type_is - whether CONTENT_TYPE's media type, the text before
 * any ";" without the blanks around it, is MEDIA_TYPE, compared without
 * regard to case: CGI_content_type_is("application/json").  0 when it
 * differs, when CONTENT_TYPE is unset or has an empty media type, and when
 * MEDIA_TYPE is NULL.
 */
int CGI_content_type_is(const char *media_type);

/*
 * CGI_cross_origin - whether the request changes state from another site
 * and must be refused; the program then answers with status 403.
 *
 * Non-zero when REQUEST_METHOD is set and is not "GET", "HEAD" or
 * "OPTIONS", and either
 *   - Sec-Fetch-Site is present and is neither "same-origin" nor "none"
 *     (byte for byte, as browsers send them), or
 *   - Sec-Fetch-Site is absent, Origin is present, and the host and port
 *     written after its scheme ("https://" and the like) differ from Host,
 *     compared without regard to case.  The scheme is not compared, since
 *     TLS often ends at a proxy in front of the server, and neither is a
 *     port left implicit: "http://a" and Host "a:80" differ.  An Origin of
 *     "null", one that is not a scheme, "://" and a host with an optional
 *     port and nothing after them, and a missing or empty Host count as
 *     another site.
 * 0 otherwise, so that clients that send neither header (curl, scripts)
 * pass.  Browsers send Sec-Fetch-Site, or at least Origin, with every
 * cross-site POST.
 */
int CGI_cross_origin(void);

/*
 * CGI_set_cookie_text - CGI_set_cookie() for any text: writes
 * "Set-Cookie: NAME=" and TEXT with every byte that is not a cookie octet
 * (see CGI_set_cookie()), and every "%", written as "%" and two upper-case
 * hexadecimal digits, then "; ATTRIBUTES" when ATTRIBUTES is neither NULL
 * nor "", then CR LF.  NAME and ATTRIBUTES are checked as for
 * CGI_set_cookie(), and a NULL TEXT is refused: CGI_ERR_HEADER, with
 * nothing written.  The line is held until the block ends, as
 * CGI_set_cookie()'s.  Returns 0 or CGI_ERR_HEADER.
 */
int CGI_set_cookie_text(const char *name, const char *text, const char *attributes);

/*
 * CGI_get_cookie_text - the first cookie called NAME (as CGI_get_cookie()
 * finds it), percent-decoded: "%" and two hexadecimal digits become the
 * byte they name, except "%00", which stays as it is so that the text
 * never ends early; any other "%", and "+", stay as they are.  For every
 * TEXT without a NUL byte, what CGI_set_cookie_text() writes this reads
 * back byte for byte.  NULL as for CGI_get_cookie(), and when memory
 * cannot be had.  The string belongs to the library and stays valid until
 * CGI_cleanup().
 */
const char *CGI_get_cookie_text(const char *name);

/*
 * Writing what an application answers (version 1.2): JSON documents,
 * file downloads, URL components and conditional answers.
 */

/* A further status code of the JSON writer. */
enum {
    /* A JSON call that would break the document's shape. */
    CGI_ERR_JSON = 17
};

/*
 * The JSON writer: one document at a time, written to standard output
 * compactly (no blanks, no line breaks), with its commas and colons.
 *
 *   CGI_json_setup();
 *   CGI_json_begin_object();
 *   CGI_json_key("name");   CGI_json_string(name);
 *   CGI_json_key("size");   CGI_json_integer(size);
 *   CGI_json_key("tags");   CGI_json_begin_array();
 *                           CGI_json_string("new");
 *                           CGI_json_end_array();
 *   CGI_json_end_object();  (the document is complete, and flushed)
 *
 * The writer keeps the document's shape.  Values nest at most 64 levels
 * deep (an object or array at the top is the first level).  In an object
 * CGI_json_key() comes before every value and nowhere else; an array and
 * the top level take values, never keys; an end must match the last begin
 * still open, and an object may not end after a key without its value.  A
 * call that would break any of this writes nothing, returns CGI_ERR_JSON,
 * and leaves the document as if it had not been made.  Key order and
 * repeated keys are the caller's: nothing checks that keys are unique.
 *
 * Strings, keys included, are written as CGI_print_json_string() writes
 * them: escaped so that the document may stand inside an HTML <script>
 * element, with U+FFFD for each maximal subpart that is not UTF-8.
 *
 * The document's text is held in a buffer of the writer's own (16 KiB)
 * and goes to standard output when the buffer fills and when the
 * top-level value is complete; then the writer flushes standard output.
 * Write nothing else to standard output in the middle of a document: it
 * would come before the part the writer still holds.  A value after a
 * complete document begins another one, written after a LF, so that a
 * program may answer JSON lines (one document per line); no LF follows
 * the last document.  The header block is the caller's:
 * CGI_json_setup() before the first value, or any other setup writer, in
 * a body of any type.  CGI_cleanup() and CGI_accept() forget a document
 * that was not complete (what the writer holds of it is written out first);
 * the next value then begins a new document, without a LF before it.
 *
 * Each returns 0, CGI_ERR_JSON, or EOF when a write that it made of the
 * buffer, or the flush, failed; after EOF the document's shape is kept as
 * if the write had succeeded, so that the calls that follow stay valid.
 */

/* CGI_json_begin_object, CGI_json_end_object - "{" and "}". */
int CGI_json_begin_object(void);
int CGI_json_end_object(void);

/* CGI_json_begin_array, CGI_json_end_array - "[" and "]". */
int CGI_json_begin_array(void);
int CGI_json_end_array(void);

/*
 * CGI_json_key - the next member's name in the object open, as a string,
 * and ":".  KEY is a NUL-terminated string; NULL is CGI_ERR_JSON.
 */
int CGI_json_key(const char *key);

/*
 * CGI_json_string - TEXT as a string value, or null when TEXT is NULL.
 * CGI_json_string_n - the LENGTH bytes at BYTES as a string, NUL bytes
 * included (each as \u0000); null when BYTES is NULL, whatever LENGTH is.
 */
int CGI_json_string(const char *text);
int CGI_json_string_n(const char *bytes, size_t length);

/* CGI_json_integer - NUMBER in decimal, with "-" when it is negative. */
int CGI_json_integer(long long number);

/*
 * CGI_json_number - NUMBER, a finite double, as JavaScript's
 * JSON.stringify() writes it: the fewest significant digits that read back
 * as the same double, the nearest of them to NUMBER (of two equally near,
 * the one ending in an even digit), with "." as the decimal point whatever
 * the program's locale (LC_NUMERIC is neither read nor changed), and never
 * a blank.  Magnitudes from 1e-6 up to below 1e21 are in fixed notation, a
 * whole number without a fraction ("12", "-3", "100000000000000000000");
 * others with an exponent, its sign always and no leading zeros ("1e+21",
 * "1e-7", "1.5e-9", "5e-324").  The one difference: negative zero is
 * "-0.0", so that its sign survives (JavaScript writes 0, and many parsers
 * take "-0" for the integer 0).  A NaN or an infinity, which JSON cannot
 * express, is CGI_ERR_JSON.
 */
int CGI_json_number(double number);

/* CGI_json_bool - true for any non-zero TRUTH, false for 0. */
int CGI_json_bool(int truth);

/* CGI_json_null - null. */
int CGI_json_null(void);

/*
 * CGI_download_setup - end the header block for a file sent as an
 * attachment, and flush:
 *
 *   Content-type: CONTENT_TYPE
 *   Content-Disposition: attachment; filename="FALLBACK";
 *    filename*=UTF-8''ENCODED                     (on one line)
 *   Content-Length: LENGTH
 *
 * each line ended by CR LF, then the empty line.  The Content-Disposition
 * line is written only when FILENAME is not NULL, Content-Length only when
 * LENGTH is 0 or more.
 *
 * FALLBACK, for clients that do not read filename*, is FILENAME with each
 * byte outside printable ASCII (0x20 to 0x7E; a space stays) and each of
 * " \ % / ; written as "_".  ENCODED is FILENAME percent-encoded as UTF-8
 * (RFC 8187): "/" and "\" are first written as "_", so that no client sees
 * a path, then every byte other than letters, digits and
 * ! # $ & + - . ^ _ ` | ~ becomes "%" and two upper-case hexadecimal
 * digits.  A FILENAME that is not valid UTF-8 is still sent, with FALLBACK
 * alone and no filename*.  An empty FILENAME gives filename="" alone.
 *
 * CONTENT_TYPE must be a header value (see CGI_header()) and not empty;
 * otherwise CGI_ERR_HEADER, and nothing is written.  Returns 0,
 * CGI_ERR_HEADER or EOF.  Send the bytes with CGI_print_file() or any
 * writer; the server closes the response after them.
 */
int CGI_download_setup(const char *content_type, const char *filename, long long length);

/*
 * CGI_print_file - write FD's bytes, from its current offset to its end,
 * to the response.
 *
 * Flushes standard output first, so that what the program wrote comes
 * before.  Under plain CGI the bytes go from FD to descriptor 1 in the
 * kernel (sendfile(), or splice() when standard output is a pipe), not
 * through the program; where neither applies (FD a socket, say, or
 * standard output a file opened for appending) they are read and written
 * in blocks of 64 KiB.  As a FastCGI
 * responder they go out through standard output as STDOUT records.  On
 * return FD's offset is at its end, or where a failure stopped; FD stays
 * open, the caller's to close.
 *
 * Returns 0 when every byte up to the end of FD was written, or EOF when
 * a read or a write failed (errno tells which way), and then part of the
 * bytes may have been sent: the response is then best ended at once, as
 * the client sees a body shorter than its Content-Length.
 */
int CGI_print_file(int fd);

/*
 * CGI_encode_component - percent-encode STRING for any one component of
 * a URL.
 *
 * Every byte other than the unreserved characters of RFC 3986 (letters,
 * digits and - . _ ~) becomes "%" and two upper-case hexadecimal digits; a
 * space becomes "%20".  The result may stand as a path segment, a query
 * name or value, a fragment, a cookie value or part of a Location, and
 * CGI_decode() turns it back into STRING, byte for byte.
 *
 * Returns a new string that the caller releases with free(), or NULL when
 * STRING is NULL or memory cannot be had.
 */
char *CGI_encode_component(const char *string);

/*
 * CGI_etag_matches - whether the request's If-None-Match header
 * (HTTP_IF_NONE_MATCH) names ETAG, so that the program may answer
 * "304 Not Modified" with no body:
 *
 *   if (CGI_etag_matches(etag)) {
 *       CGI_status(304, NULL);
 *       CGI_header("ETag", etag);
 *       CGI_end_headers();
 *   }
 *
 * ETAG is the entity tag as the program sends it in its ETag header:
 * "..." or W/"...", the quoted part made of the bytes RFC 9110 allows
 * there: 0x21, 0x23 to 0x7E and 0x80 to 0xFF (so no space, no '"' and no
 * control byte).  Non-zero when the header is "*" or a
 * comma-separated list (blanks around the commas allowed, empty elements
 * skipped) that holds an entity tag equal to ETAG by the weak comparison
 * of RFC 9110 (W/ is ignored on both sides: W/"x" matches "x").  0 when
 * the header is absent or empty, when it does not parse as such a list
 * (then nothing in it counts), and when ETAG is NULL or not an entity tag.
 */
int CGI_etag_matches(const char *etag);

/*
 * Routes (version 1.3): the request's method and path against a table of
 * routes, with 404 and 405 for free.
 *
 *   static const CGI_route routes[] = {
 *       {"GET", "/notes"}, {"POST", "/notes"},
 *       {"GET", "/notes/{id}"}, {"DELETE", "/notes/{id}"},
 *       {"GET", "/static/{path...}"},
 *   };
 *   switch (CGI_route_request(routes, 5)) {
 *   case 2: show_note(CGI_path_value("id")); break;
 *   ...
 *   case CGI_ROUTE_NOT_ALLOWED: CGI_error(405, NULL); break;
 *   default: CGI_error(404, NULL); break;
 *   }
 */
typedef struct CGI_route {
    const char *method;  /* a token such as "GET", or NULL for every method */
    const char *pattern; /* "/", "/files", "/files/{id}", "/static/{path...}" */
} CGI_route;

enum { CGI_ROUTE_NOT_FOUND = -404, CGI_ROUTE_NOT_ALLOWED = -405 };

/*
 * CGI_route_request - match the request's method (REQUEST_METHOD) and path
 * (PATH_INFO; "/" when it is unset or empty) against the COUNT ROUTES.
 *
 * Returns the index of the route that matches, CGI_ROUTE_NOT_FOUND when no
 * route's pattern matches the path (and for a NULL ROUTES or a COUNT below
 * 1), or CGI_ROUTE_NOT_ALLOWED when patterns match but none of their
 * routes takes the method.
 *
 * A pattern is "/" or "/" followed by segments separated by "/".  A
 * segment is literal text, matched byte for byte; {NAME}, one whole,
 * non-empty segment of the path; or, as the last segment only,
 * {NAME...}, the rest of the path after that "/", possibly empty, "/"
 * included: "/static/{path...}" matches "/static/" and "/static/a/b", not
 * "/static".  A pattern that ends in "/" matches only a path that ends in
 * "/"; an empty segment ("/a//b") matches only an empty one.  A NAME is
 * any bytes but "/", "{" and "}".
 *
 * A route takes a method when its method equals it byte for byte or is
 * NULL (every method, OPTIONS included: the program answers it); for a
 * HEAD request a route naming GET takes it too.  When several routes
 * match, the most specific wins: compared segment by segment from the
 * left, a literal beats {NAME}, which beats {NAME...}; then a route naming
 * the method beats one naming GET for a HEAD request, which beats one with
 * NULL; among equals the first in the table.  An unset REQUEST_METHOD is
 * taken by the NULL routes alone.
 *
 * A route whose pattern does not parse (NULL, not starting with "/", an
 * empty or unclosed {}, {NAME...} not last, a segment mixing text and {})
 * never matches, and one line on standard error names its pattern
 * ("PROGRAM: libnorvel: the route pattern ... does not parse", as warnx()
 * writes it), once per process for each such route (for the first 64 such
 * routes); the other routes work.  The line comes when a request's path reaches the
 * fault (a path that parts from the pattern before it never reads it),
 * and for every route at fault when no route took the request
 * (CGI_ROUTE_NOT_FOUND or CGI_ROUTE_NOT_ALLOWED), where such a route is the
 * likely cause: checking every pattern on every request would cost a CGI
 * program more than the matching does.
 *
 * After CGI_ROUTE_NOT_ALLOWED, the writer that ends the header block
 * (CGI_error(405, ...), or CGI_status(204, NULL) and CGI_end_headers() for
 * an OPTIONS request the program answers) also writes, after the held
 * lines and before its own, "Allow:" with the methods of the routes whose
 * pattern matched, once each, in the table's order: HEAD after GET, and
 * OPTIONS only when a route names it.  Matching allocates nothing and
 * takes time linear in the size of the table.  With NORVEL_RUN_ROUTES in
 * the environment (norvel-run(1) sets it), a line on standard error
 * names the route taken, for norvel-run to show.
 */
int CGI_route_request(const CGI_route *routes, int count);

/*
 * CGI_path_value - the text that {NAME} or {NAME...} matched in the last
 * CGI_route_request() that returned a route, as the server passed
 * PATH_INFO (servers decode it: it is not decoded again).  NULL when NAME
 * is NULL, when the route has no segment of that name (of two, the first
 * counts), when the last CGI_route_request() returned no route, and when
 * memory for the values could not be had.  The string belongs to the
 * library and stays valid until CGI_cleanup() or the next
 * CGI_route_request().
 */
const char *CGI_path_value(const char *name);

/*
 * Serving stored files (version 1.3): ranges, resumed downloads,
 * conditional requests and HEAD, answered as a file server answers them.
 */

/* A further status code of the file server. */
enum {
    /* The descriptor is not a regular file open for reading. */
    CGI_ERR_FILE = 19
};

/*
 * CGI_serve_file - answer a GET or HEAD request with the regular file open
 * for reading at FD, its header block and its bytes, and flush.
 *
 *   int fd = open(path, O_RDONLY);
 *   int status = CGI_serve_file(fd, "application/pdf", etag, "report.pdf", 1);
 *   if (status == CGI_ERR_METHOD) ...   405, the program's to answer
 *   close(fd);
 *
 * The file is served from its first byte, whatever FD's offset, which is
 * left as it was; FD stays open, the caller's to close.  Its size and
 * modification time come from fstat().  CONTENT_TYPE is as for
 * CGI_download_setup(); ETAG, when not NULL, is the file's entity tag as
 * CGI_etag_matches() takes it ("..." or W/"..."), sent as ETag.  When
 * FILENAME is not NULL, a Content-Disposition line names it as
 * CGI_download_setup() does (filename and filename*), with "attachment"
 * when AS_ATTACHMENT is non-zero (the browser saves the file) and
 * "inline" otherwise (it shows it); no such line when FILENAME is NULL.
 *
 * The whole file (200, no Status line) has the lines
 *
 *   Content-type: CONTENT_TYPE
 *   Content-Disposition: ...            (when FILENAME is not NULL)
 *   Content-Length: SIZE
 *   Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT
 *   ETag: ETAG                          (when ETAG is not NULL)
 *   Accept-Ranges: bytes
 *
 * Last-Modified is the modification time cut down to the second, in GMT
 * whatever the program's time zone and locale.  A HEAD request gets these
 * lines and no body, whatever its Range.
 *
 * The request's conditions are read from the environment, in RFC 9110's
 * order (GET and HEAD alike):
 *
 *   If-Match that holds no tag equal to ETAG by strong comparison (neither
 *   tag weak) answers "412 Precondition Failed"; "*" matches, even without
 *   ETAG.  Without If-Match, an If-Unmodified-Since date before the file's
 *   time answers 412.  Then an If-None-Match that holds ETAG by weak
 *   comparison (W/ ignored), or is "*", answers "304 Not Modified";
 *   without If-None-Match, an If-Modified-Since date at or after the
 *   file's time answers 304.
 *
 * Dates are read in the three forms of RFC 9110 (IMF-fixdate, RFC 850
 * with its two-digit year placed within 50 years after the current one,
 * and asctime's) and compared in whole seconds.  A date, or a list of
 * entity tags, that does not parse counts as no header at all.  A 304 has
 * Last-Modified and ETag, no Content-type, no Content-Length and no body;
 * a 412 has "Content-Length: 0" and no body.
 *
 * Range, on a GET: "bytes=" (the unit in any case) and a comma-separated
 * list of "A-B", "A-" (to the end) and "-N" (the last N bytes), with blanks
 * after "=" and around the commas.  Ranges are clipped to the file's end.
 * One range that holds a byte of the file answers "206 Partial Content"
 * with "Content-Range: bytes A-B/SIZE" and only those bytes.  Ranges that
 * overlap or touch are first merged ("0-499,500-999" is one range), and
 * what remains is sent in ascending order; more than one answers 206 as
 * multipart/byteranges, each part with CONTENT_TYPE and its Content-Range,
 * its boundary random and absent from the bytes sent, its Content-Length
 * exact.  Ranges none of which holds a byte of the file (a start at or
 * beyond the end, "-0", any range of an empty file) answer "416 Range Not
 * Satisfiable" with "Content-Range: bytes * /SIZE" (no blank between "*"
 * and "/") and "Content-Length: 0".  The whole file (200) is answered
 * instead when Range does not parse as a whole (a range whose end comes
 * before its start included), names another unit, holds a number beyond
 * 64 bits, or, a defence against range floods, holds more than 16 ranges
 * or ranges that together hold more bytes than the file.
 *
 * If-Range decides whether Range applies at all: an entity tag equal to
 * ETAG by strong comparison (a weak tag never is, so that a client that
 * resumes under a weak ETAG starts over), or a date equal to the file's
 * time in whole seconds while that time is at least one second before now
 * (a change within the same second could otherwise go unseen).  Any other
 * If-Range, one that does not parse included, answers the whole file.
 *
 * The bytes are sent as CGI_print_file() sends them: in the kernel under
 * plain CGI, as STDOUT records from a FastCGI responder.  This call ends
 * the header block: the lines held by CGI_header(), CGI_set_cookie() and
 * the like come in it after the Status line and before its own.  Its
 * 206, 304, 412 and 416 replace a status held by CGI_status(); the whole
 * file's answer keeps a held status (a file served as a 404 page, say).
 *
 * Apache and nginx pass every answer on unchanged.  lighttpd applies a
 * Range itself to a 200 that this call chose to send whole (a flood, or
 * ranges holding more than the file), and for a large file sends such a
 * 206 without its body; set server.range-requests = "disable" for the
 * programs' URLs to keep it from doing so.
 *
 * Returns 0 when the answer was written whole.  Nothing is written, and
 * the program may answer as it likes, on CGI_ERR_HEADER (CONTENT_TYPE not
 * a header value or empty, or ETAG not an entity tag), CGI_ERR_METHOD
 * (REQUEST_METHOD unset or other than GET and HEAD: routing it, 405 or
 * 412 for PUT and the like, is the program's) and CGI_ERR_FILE (FD not a
 * regular file open for reading, or fstat() failed); the checks are made
 * in that order.  EOF when a write failed, or, once the header block is
 * out, a read failed or the file had shrunk: the client then sees a body
 * shorter than its Content-Length, and the response is best ended at once.
 */
int CGI_serve_file(int fd, const char *content_type, const char *etag, const char *filename, int as_attachment);

/*
 * CGI_print_file_range - write LENGTH bytes of FD from OFFSET to the
 * response, for answers of the program's own making.
 *
 * Flushes standard output first, and sends as CGI_print_file() does; FD's
 * offset is left as it was.  Returns 0 when all LENGTH bytes were written
 * (LENGTH 0 writes nothing and returns 0); EOF when the file holds fewer
 * (what there is is written), when a read or a write failed, and when
 * OFFSET or LENGTH is negative (then nothing is written, and standard
 * output is not flushed).
 */
int CGI_print_file_range(int fd, long long offset, long long length);

/*
 * Templates that escape by HTML context (version 1.3).
 *
 * A template is an HTML page with Mustache tags in it; a view is the data
 * that fills them.  The parser follows the HTML around every value as a
 * browser's tokenizer does and fixes, once, how that value is written
 * there; a value in a place where no escaping would hold is refused at
 * parse.  There is no tag that writes a value unescaped.
 *
 *   char error[256];
 *   CGI_template *page = CGI_template_load("list.html", error, sizeof error);
 *   if (page == NULL) { fprintf(stderr, "%s\n", error); return 1; }
 *   ...                                   (parse once, render per request)
 *   CGI_view *view = CGI_view_new();
 *   CGI_view_text(view, "title", "My files");
 *   CGI_view_begin_list(view, "files");
 *   CGI_view_begin_item(view);
 *   CGI_view_text(view, "name", "a&b.txt");
 *   CGI_view_integer(view, "size", 1234);
 *   CGI_view_end_item(view);
 *   CGI_view_end_list(view);
 *   CGI_html_setup();  (or any setup writer)
 *   CGI_render(page, view);
 *   CGI_view_free(view);
 *
 * with list.html holding
 *
 *   <h1>{{title}}</h1>
 *   {{#files}}<a href="/files/{{name}}">{{name}}</a> {{size}}
 *   {{/files}}{{^files}}<p>No files.</p>{{/files}}
 *
 * Syntax.  Mustache's interpolation, sections, inverted sections and
 * comments, with its rule that a section, inverted section, end or
 * comment tag alone on its line (blanks around it allowed) takes the line
 * with it:
 *
 *   {{name}}       the value NAME (blanks inside the braces allowed)
 *   {{.}}          the current scalar: a text, integer or boolean item of
 *                  the list a section goes through, or the text, integer
 *                  or true a section is over; nothing in an item's
 *                  section or at the top level
 *   {{#name}}...{{/name}}   a section: once per item or scalar of a list;
 *                  once over true, any integer or a non-empty text, with
 *                  that value as {{.}}; never over false, a missing name,
 *                  an empty list or an empty text
 *   {{^name}}...{{/name}}   an inverted section: once exactly when the
 *                  section would not render
 *   {{! text }}    a comment, which writes nothing
 *
 * A name is looked up in the current item, then outward through the items
 * of the enclosing sections, then at the top level; a missing name writes
 * nothing (in a JSON island, null).  A name holds no blanks and none of
 * { } < > & " ' = # ^ / ! and no ".": dotted names (a.b), raw output
 * ({{{name}}}, {{&name}}), partials ({{>name}}), template inheritance
 * ({{<name}}, {{$name}}) and set delimiters ({{=<% %>=}}) are refused at
 * parse.  Sections nest at most 64 deep.  A list given as a value writes
 * nothing.
 *
 * Contexts.  Each value is written for the place it stands in:
 *
 *   - page text, the text of title and textarea, and a quoted attribute
 *     value: as CGI_print_attr_escaped() writes it (& < > " ' as
 *     character references, line breaks kept);
 *   - a URL attribute (href, src, action, formaction, poster, cite, data,
 *     background, ping, longdesc, manifest, icon, usemap, codebase,
 *     xlink:href, and any attribute whose name holds "url", "uri" or
 *     "src"), read as a browser reads the URL (character references
 *     decoded, leading blanks and C0 controls stripped, tabs and line
 *     breaks removed, case ignored):
 *       . at the very start of the value: written as given, attribute-
 *         escaped, when it has no scheme or the scheme http, https or
 *         mailto; any other ("javascript:", " JaVa\tScRiPt:", "data:")
 *         is replaced by "#blocked", and so is a value that begins with
 *         ":" (browsers read ":x" as a relative path, but no relative
 *         reference of RFC 3986 begins so: it is refused rather than
 *         guessed at);
 *       . elsewhere before the first "?" or "#": percent-encoded except
 *         for RFC 3986's unreserved characters and "/" (a stored path
 *         keeps its slashes);
 *       . just after the single "/" (or "\") that the URL's text begins
 *         with, as in src="/{{p}}": the same, but a leading "/" of the
 *         value is written "%2F" and an empty value as ".", so that the
 *         URL begins "/./" and never "//" or "/\": it cannot name another
 *         host ("/./x" is "/x" to every browser);
 *       . in the query or the fragment: as CGI_encode_component() encodes.
 *   - inside <script type="application/json"> (the type written literally
 *     in the template, compared without case): a whole JSON value: a text
 *     as a string with its quotes, an integer as a number, a boolean as
 *     true or false, a missing name as null; with < > & U+2028 and U+2029
 *     escaped as CGI_print_json_string() escapes them, so that it cannot
 *     end the script.
 *
 * Refused at parse, each with its place and reason in the message:
 *
 *   - a value in a tag's name, where an attribute's name stands
 *     (<a {{v}}>), or in an unquoted attribute value (quote it);
 *   - a value in an event handler attribute (on...), style, srcdoc, any
 *     attribute whose name ends in "srcset", a meta element's content,
 *     and the to, from, by, values and attributeName attributes of SVG's
 *     animate, set, animateMotion and animateTransform;
 *   - a value in the text of script (other than the JSON island), style,
 *     xmp, iframe, noembed, noframes, noscript and plaintext, in a comment,
 *     a <!DOCTYPE>, a processing instruction or a bogus comment;
 *   - a value at the start of an attribute that loads active content or
 *     sets the base: script src, iframe src, frame src, object data,
 *     object codebase, embed src, link href, base href, and a script's
 *     href and xlink:href; and in such an attribute a value in the host
 *     after "//" (write the origin or path: src="/static/{{p}}");
 *   - any value in a URL attribute whose literal text begins with a
 *     scheme other than http, https or mailto
 *     (href="javascript:f('{{v}}')", href=" &#106;avascript:{{v}}");
 *   - before a URL's first literal "/", "?" or "#": a ":" after a value
 *     (href="{{a}}:x", href="java{{v}}:x") and two values side by side
 *     (href="{{a}}{{b}}"), which could assemble a scheme;
 *     href="{{page}}.html" and href="page{{n}}.html" are fine;
 *   - a value just after a "&" that it could complete into a character
 *     reference (href="&#{{n}}"), or just after "<" in a title or
 *     textarea;
 *   - in a JSON island, a value other than where JSON takes a value (in a
 *     string literal, as a member name), and any section;
 *   - after an <svg> or a <math> tag, a value anywhere inside a later
 *     raw-text or RCDATA element (title, textarea, script, style, ...),
 *     whose text a browser reads as markup or as text depending on the
 *     elements open around it, which the parser does not follow; and
 *     "<!--" there;
 *   - "<!--" in a script's text, after which "</script>" may not end it;
 *   - a section whose start and end find the HTML in different places:
 *     another tokenizer state, tag, attribute, part of a URL, or raw-text
 *     element (<a href="{{#s}}" title="{{/s}}">, {{#s}}<p {{/s}}>).
 *     <a {{#s}}class="x"{{/s}}> and {{#s}}<b>{{/s}}</b> are fine: element
 *     nesting is not followed.  A section may end inside an attribute's
 *     name (<input {{#on}}checked{{/on}}>) when the name ends right after
 *     it, and not before an "=".
 *   - template text that is not UTF-8 or holds a NUL byte.
 *
 * The view: the data, built by calls in the manner of the JSON writer.
 * Values are named at the top level or in the current item.  A list,
 * opened under a name by CGI_view_begin_list(), holds items (each between
 * CGI_view_begin_item() and CGI_view_end_item(), with named values inside)
 * or scalars (each added with a NULL name while the list is open and no
 * item is), never both.  A name given twice in one item keeps the last.
 * Text is copied into the view (the caller's buffer may change after the
 * call), with U+FFFD for each maximal subpart of an invalid UTF-8
 * sequence, as CGI_print_json_string() reads it; names are copied as they
 * are.  A view costs its text once and a record a value (64 bytes
 * on a 64-bit system).
 *
 * Memory: CGI_template_parse() and CGI_template_load() allocate the
 * template, CGI_view_new() and the view calls the view (from malloc());
 * CGI_render() allocates nothing.  A template is immutable once parsed:
 * a FastCGI program parses once, before its loop, and renders it for any
 * number of requests.  The functions take no lock: use a template and a
 * view from one thread at a time.
 */

/* A further status code: a refused template, or a view used out of shape. */
enum {
    CGI_ERR_TEMPLATE = 20
};

typedef struct CGI_template CGI_template;
typedef struct CGI_view CGI_view;

/*
 * CGI_template_parse - parse the LENGTH bytes at TEXT (no NUL needed) as a
 * template; the text is copied, and the caller's buffer may change after
 * the call.
 *
 * Returns the template, which CGI_template_free() releases, or NULL: then,
 * when ERROR_SIZE is above 0, ERROR holds a message ended by NUL and cut to
 * ERROR_SIZE bytes:
 *
 *   line 3, column 15: {{v}} refused: a value in an unquoted attribute
 *   value: quote the value in the template
 *
 * (on one line): the line and column of what is refused (both from 1, the
 * column in bytes), the tag (or, for refused text, no tag) and why.  A
 * NULL TEXT, and memory that runs out ("out of memory"), give NULL with a
 * message too.  ERROR may be NULL when ERROR_SIZE is 0.
 */
CGI_template *CGI_template_parse(const char *text, size_t length, char *error, size_t error_size);

/*
 * CGI_template_load - parse the regular file at PATH as a template, as
 * CGI_template_parse() parses text.  A file that cannot be read gives
 * NULL and the message "PATH: " and the reason (strerror()'s text).
 */
CGI_template *CGI_template_load(const char *path, char *error, size_t error_size);

/* CGI_template_free - release TEMPLATE_; NULL is allowed. */
void CGI_template_free(CGI_template *template_);

/* CGI_view_new - an empty view, or NULL when memory cannot be had. */
CGI_view *CGI_view_new(void);

/*
 * CGI_view_text, CGI_view_integer, CGI_view_bool - add a value named NAME
 * to the current item (the top level outside every list), or, with a
 * NULL NAME, a scalar to the open list.  TEXT is NUL-terminated and
 * copied; NUMBER is written in decimal ("-" when negative); TRUTH, any
 * non-zero value for true, is written as true or false.
 *
 * CGI_view_begin_list - open a list named NAME in the current item.
 * CGI_view_begin_item - open an item in the open list.
 * CGI_view_end_item, CGI_view_end_list - close the item or the list that
 * was opened last.
 *
 * Each returns 0, CGI_ERR_NO_MEMORY when memory runs out, or
 * CGI_ERR_TEMPLATE for a call out of shape: a NULL VIEW or TEXT, a NULL
 * NAME outside an open list or a named value in a list outside an item, a
 * list opened in a list, an item outside a list, items and scalars mixed
 * in one list, an end that does not match what is open.  After either
 * failure the view is as it was before the call.
 */
int CGI_view_text(CGI_view *view, const char *name, const char *text);
int CGI_view_integer(CGI_view *view, const char *name, long long number);
int CGI_view_bool(CGI_view *view, const char *name, int truth);
int CGI_view_begin_list(CGI_view *view, const char *name);
int CGI_view_begin_item(CGI_view *view);
int CGI_view_end_item(CGI_view *view);
int CGI_view_end_list(CGI_view *view);

/* CGI_view_free - release VIEW; NULL is allowed. */
void CGI_view_free(CGI_view *view);

/*
 * CGI_render - write TEMPLATE_ filled from VIEW to standard output,
 * through the same stdio stream as every writer (after a setup writer;
 * as a FastCGI responder, into the request), and flush it as the other
 * writers do.  Nothing is allocated.
 *
 * A NULL TEMPLATE_ or VIEW, or a view with a list or item still open, is
 * CGI_ERR_TEMPLATE, and nothing is written.  Returns 0, CGI_ERR_TEMPLATE,
 * or EOF when a write or the flush failed.  Neither argument changes: a
 * template and a view may be rendered any number of times.
 */
int CGI_render(const CGI_template *template_, const CGI_view *view);

#ifdef __cplusplus
}
#endif

#endif /* NORVEL_H */
