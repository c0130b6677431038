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
 *   2. one load: CGI_save_env(), CGI_save_params_in_query_and_body() or
 *      CGI_save_form() (forms of either encoding, with their files);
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
 * two diagnostic dumps.  CGI_print_html_escaped() does not flush, nor do
 * the escapers and the header-line writers of version 1.1.  Request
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
 * Responses a program shapes itself (version 1.1): the status, a redirect,
 * cookies and any other header line; pages declared as UTF-8, JSON, and
 * any other content type; escaping for attribute values and for JSON; and
 * the cookies that the request carries.
 *
 * A response is written in this order: any number of header lines, the
 * status first (CGI_status(), then CGI_header() and CGI_set_cookie() in
 * any order), then one writer that
 * ends the header block (CGI_html5_setup(), CGI_json_setup(),
 * CGI_content_setup(), or any of the setup writers above), then the body.
 * CGI_redirect() writes a whole response by itself, after any header lines.
 * The header lines are not flushed; the writer that ends the block
 * flushes them with it.  All of these end their lines with CR LF.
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
 * The header writers return 0, CGI_ERR_HEADER, or EOF when a write (or,
 * for those that flush, the flush) failed.
 */
enum {
    /* A header name or value that would break the header block. */
    CGI_ERR_HEADER = 13
};

/*
 * CGI_header - write one header line "NAME: VALUE" and CR LF.
 *
 * NAME must be a token and VALUE a header value (see above); NULL for
 * either is refused.  An empty VALUE gives "NAME: " and CR LF.  Does not
 * flush.  The library does not check which header NAME is: "Status",
 * "Location" and "Content-type" have a meaning of their own to the server,
 * and are best written with CGI_status(), CGI_redirect() and the setup
 * writers, which check what they write.
 */
int CGI_header(const char *name, const char *value);

/*
 * CGI_status - write the status line "Status: CODE REASON" and CR LF.
 *
 * CODE must be from 200 to 599 and REASON a header value.  A NULL or
 * empty REASON gives the standard reason phrase for the codes that HTTP
 * defines (RFC 9110, and "Too Many Requests" for 429) and is refused for
 * every other code.  Write it at most once, and first of all the header
 * lines: some servers (busybox httpd) take the status from a Status line
 * only when it is the first line of the response, and otherwise send
 * 200 with the Status line as an ordinary header.  Does not flush.
 */
int CGI_status(int code, const char *reason);

/*
 * CGI_redirect - write a whole redirect response and flush.
 *
 * Writes "Status: CODE REASON", "Location: LOCATION" and the empty line
 * that ends the header block, each ended by CR LF, with the standard
 * reason phrase and no body.  CODE must be 301, 302, 303, 307 or 308
 * (303 See Other is the answer to a form's POST); LOCATION must be a header
 * value and not empty.  The location is written as it is: percent-encode
 * request data that goes into it, and prefer an absolute URL, since
 * servers treat a local path differently.  Nothing may be written after it.
 * Header lines written before it come before its Status line, which not
 * every server then honours (see CGI_status()); a redirect that must set a
 * cookie everywhere is written as CGI_status(303, NULL), CGI_set_cookie(),
 * CGI_header("Location", ...) and CGI_content_setup("text/plain").
 */
int CGI_redirect(int code, const char *location);

/*
 * CGI_set_cookie - write "Set-Cookie: NAME=VALUE" and, when ATTRIBUTES is
 * neither NULL nor "", "; ATTRIBUTES", then CR LF.  Does not flush.
 *
 * NAME must be a token.  VALUE must be zero or more cookie octets:
 * printable ASCII other than space, double quote, comma, semicolon and
 * backslash; percent-encode any other text with CGI_encode() first (and
 * CGI_decode() a copy of what CGI_get_cookie() gives back).  Note that
 * CGI_encode() keeps the comma, which a cookie value cannot hold: write
 * each "," of its result as "%2C" (examples/guestbook.c does).
 * ATTRIBUTES is written as given, as a header value, for instance
 * "Path=/; HttpOnly; SameSite=Lax"; no attribute is added that the caller
 * did not give.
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
 *   CGI_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
 *   CGI_content_setup("application/pdf");
 *
 * CONTENT_TYPE must be a header value and not empty, else CGI_ERR_HEADER
 * and nothing is written.  Returns 0, CGI_ERR_HEADER or EOF.
 */
int CGI_content_setup(const char *content_type);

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
 * not UTF-8.  A NULL TEXT writes null.  Does not flush.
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
 * The table holds the query's pairs first, then one record per part in
 * body order.  A text part's value is its data as sent (no decoding, CR LF
 * kept), NUL-terminated in place; a C string of it ends at a NUL byte the
 * data may hold.  A file part's value is its file name, so that the other
 * look-ups and the dumps see every field; its file is also in the list of
 * files, in body order, several under one name when the form sent them so.
 * Names and file names are NUL-terminated in place too.
 *
 * Returns CGI_SUCCESS, CGI_ERR_METHOD, CGI_ERR_LENGTH_RANGE,
 * CGI_ERR_TOO_LARGE, CGI_ERR_SHORT_BODY, CGI_ERR_FORM or
 * CGI_ERR_NO_MEMORY.  After a success CGI_get_query() gives the raw query
 * text ("" when there is none; the body is not part of it).  After any
 * failure the table is empty, there are no files and CGI_get_query()
 * returns NULL.  CGI_cleanup() releases the files with everything else;
 * a second load without it forgets them as it forgets the table.
 */
int CGI_save_form(void);

/*
 * CGI_set_body_limit - the largest CONTENT_LENGTH that CGI_save_form()
 * reads, in bytes; 67108864 (64 MiB) until it is called.  It holds until
 * it is called again (CGI_cleanup() keeps it).  The whole body is held in
 * memory at once, with a record of the table (24 bytes on 64-bit systems)
 * per field: at most 65536 for a multipart body, but one per "&" for a
 * form-encoded one.  Choose a limit the process can afford.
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

#ifdef __cplusplus
}
#endif

#endif /* NORVEL_H */
