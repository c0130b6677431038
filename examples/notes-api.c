/* SPDX-License-Identifier: MIT */
/*
 * notes-api.cgi - a small JSON API over a store of notes.
 *
 *   GET    notes-api.cgi          the notes: {"notes": [...]}, oldest first;
 *                                 ?order=newest, ?limit=N, and ?tag=T
 *                                 (repeatable) for notes holding every T
 *   POST   notes-api.cgi          a new note, from a JSON document or from a
 *                                 form: 201 Created, Location and the note
 *   GET    notes-api.cgi/ID       one note
 *   PUT    notes-api.cgi/ID       the note replaced by a JSON document
 *   DELETE notes-api.cgi/ID       the note removed: 204 No Content
 *
 * The routes are a table for CGI_route_request(), matched against the
 * request's PATH_INFO, the path after the program's own (see docs/servers.md
 * for the line nginx needs to set it).  Any other method is answered 405
 * Method Not Allowed with an Allow line naming those the resource takes
 * (the library writes it), any other path 404, and a request that changes
 * state from another site (CGI_cross_origin()) 403 Forbidden.
 *
 * A note is {"id": N, "title": TEXT, "text": TEXT, "priority": 1 to 5,
 * "tags": [...]}: a title of 1 to 200 bytes, a text of up to 4000, both
 * without control characters but tab, LF and CR, and tags from a fixed
 * list.  A JSON document gives every member but "id" (only "title" is
 * required; any other member is refused); a form gives the fields title,
 * text, priority and tag (a checkbox group: one field for each tag),
 * checked with the library's getters, and a JSON document's members with
 * the same checks (the parse functions).  Every error is answered by
 * CGI_error(): a problem document (application/problem+json) for a client
 * that asks for JSON or sends it, a small page for a browser; its detail
 * names the field at fault.
 *
 * The notes are kept in the directory that NOTES_DIR names, one file ID.json
 * each, with the last number given in "last-id" so that a number is never
 * given twice; every change is made under an exclusive lock of the file
 * "lock", and a note is written to a file of its own and then renamed over
 * the old one, so that a reader never sees half a note.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./notes-api.cgi -e NOTES_DIR=. -H 'Content-Type: application/json' --data-binary '{"title": "Buy bread"}'
 *   norvel-run ./notes-api.cgi -e NOTES_DIR=. /notes-api.cgi/1
 */
#define _DEFAULT_SOURCE /* flock(), dirent's d_type */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <jansson.h>
#include <norvel.h>

enum {
    longest_title = 200,
    longest_text = 4000,
    lowest_priority = 1,
    highest_priority = 5,
    default_priority = 3,
    largest_body = 64 * 1024,
    largest_id = 999999999,
};

static const char *const known_tags[] = {"home", "work", "urgent", "later"};
enum { number_of_tags = sizeof known_tags / sizeof known_tags[0] };

static const char *const orders[] = {"oldest", "newest"};

/* ---- answers ---- */

/* Writes DOCUMENT as the body of an answer with STATUS (200 writes no
 * Status line), and with LOCATION when it is not NULL; takes DOCUMENT's
 * reference. */
static void answer_json(int status, const char *location, json_t *document)
{
    char *text = document != NULL ? json_dumps(document, JSON_COMPACT) : NULL;
    json_decref(document);
    if (text == NULL) {
        CGI_error(500, "out of memory");
        return;
    }
    if (status != 200)
        CGI_status(status, NULL);
    if (location != NULL)
        CGI_header("Location", location);
    CGI_json_setup();
    fputs(text, stdout);
    fputs("\n", stdout);
    free(text);
}

/* ---- the store ---- */

struct store {
    char *directory;
    int lock; /* the descriptor of the lock file */
};

/* Opens the store and locks it, shared or exclusive; 0, or -1. */
static int open_store(struct store *store, int exclusive)
{
    const char *directory = getenv("NOTES_DIR");
    store->directory = NULL;
    store->lock = -1;
    if (directory == NULL || *directory == '\0')
        return -1;
    store->directory = strdup(directory);
    char path[4096];
    int n = snprintf(path, sizeof path, "%s/lock", directory);
    if (store->directory == NULL || n < 0 || (size_t)n >= sizeof path)
        return -1;
    store->lock = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (store->lock < 0 || flock(store->lock, exclusive ? LOCK_EX : LOCK_SH) != 0)
        return -1;
    return 0;
}

static void close_store(struct store *store)
{
    if (store->lock >= 0)
        close(store->lock); /* which also releases the lock */
    free(store->directory);
}

/* DIRECTORY/NAME into PATH; 0, or -1 when it does not fit. */
static int store_path(const struct store *store, const char *name, char *path, size_t size)
{
    int n = snprintf(path, size, "%s/%s", store->directory, name);
    return n >= 0 && (size_t)n < size ? 0 : -1;
}

static int note_path(const struct store *store, long id, char *path, size_t size)
{
    char name[32];
    snprintf(name, sizeof name, "%ld.json", id);
    return store_path(store, name, path, size);
}

/* The note numbered ID, or NULL when there is none. */
static json_t *read_note(const struct store *store, long id)
{
    char path[4096];
    if (note_path(store, id, path, sizeof path) != 0)
        return NULL;
    return json_load_file(path, JSON_REJECT_DUPLICATES, NULL);
}

/* Writes NOTE as note ID, replacing any; 0, or -1. */
static int write_note(const struct store *store, long id, const json_t *note)
{
    char path[4096];
    char temporary[4096];
    if (note_path(store, id, path, sizeof path) != 0 ||
        store_path(store, "new-note", temporary, sizeof temporary) != 0)
        return -1;
    if (json_dump_file(note, temporary, JSON_COMPACT) != 0)
        return -1;
    return rename(temporary, path);
}

/* The next number for a note (under the exclusive lock), or -1. */
static long next_id(const struct store *store)
{
    char path[4096];
    if (store_path(store, "last-id", path, sizeof path) != 0)
        return -1;
    /* No file: no note yet.  A file that does not hold a number is not
     * read as 0, which would give the numbers of stored notes again. */
    long last = 0;
    FILE *file = fopen(path, "re");
    if (file != NULL) {
        int read = fscanf(file, "%ld", &last);
        fclose(file);
        if (read != 1)
            return -1;
    } else if (errno != ENOENT) {
        return -1;
    }
    if (last < 0 || last >= largest_id)
        return -1;
    file = fopen(path, "we");
    if (file == NULL)
        return -1;
    fprintf(file, "%ld\n", last + 1);
    return fclose(file) == 0 ? last + 1 : -1;
}

/* The number that TEXT begins with when END follows it: one to nine
 * digits, without a leading zero; otherwise -1. */
static long number_before(const char *text, const char *end)
{
    size_t digits = strspn(text, "0123456789");
    if (digits == 0 || digits > 9 || text[0] == '0' || strcmp(text + digits, end) != 0)
        return -1;
    long number = 0;
    for (size_t i = 0; i < digits; i++)
        number = number * 10 + (text[i] - '0');
    return number;
}

static int compare_ids(const void *a, const void *b)
{
    long x = *(const long *)a;
    long y = *(const long *)b;
    return (x > y) - (x < y);
}

/* The numbers of every note, in order, into *IDS; their count, or -1. */
static long list_ids(const struct store *store, long **ids)
{
    DIR *directory = opendir(store->directory);
    *ids = NULL;
    if (directory == NULL)
        return -1;
    long count = 0;
    long room = 0;
    struct dirent *entry;
    while ((entry = readdir(directory)) != NULL) {
        long id = number_before(entry->d_name, ".json");
        if (id < 0)
            continue;
        if (count == room) {
            room = room > 0 ? room * 2 : 16;
            long *more = realloc(*ids, (size_t)room * sizeof **ids);
            if (more == NULL) {
                closedir(directory);
                return -1;
            }
            *ids = more;
        }
        (*ids)[count++] = id;
    }
    closedir(directory);
    if (count > 1)
        qsort(*ids, (size_t)count, sizeof **ids, compare_ids);
    return count;
}

/* ---- what a note may hold ---- */

/* The index of TAG among the known tags, or -1. */
static int tag_index(const char *tag)
{
    int index;
    return CGI_parse_choice(tag, known_tags, number_of_tags, &index) == CGI_SUCCESS ? index : -1;
}

/* What is wrong with a note: the detail of the answer, "FIELD: MESSAGE"
 * (the field copied: it may be a member of a document freed before the
 * answer). */
struct fault {
    char detail[128];
};

static int fault(struct fault *fault, const char *message, const char *field)
{
    if (field != NULL)
        snprintf(fault->detail, sizeof fault->detail, "%.64s: %s", field, message);
    else
        snprintf(fault->detail, sizeof fault->detail, "%s", message);
    return -1;
}

/* What a status of a parse function or a getter says of FIELD. */
static int status_fault(int status, const char *field, struct fault *fault_found)
{
    switch (status) {
    case CGI_ERR_MISSING: return fault(fault_found, "missing", field);
    case CGI_ERR_RANGE: return fault(fault_found, "out of range", field);
    default: return fault(fault_found, "not valid", field);
    }
}

/* A text member of a JSON note, checked as the form's fields are. */
static int check_json_text(json_t *value, const char *field, size_t min_bytes, size_t max_bytes,
                           struct fault *fault_found)
{
    if (!json_is_string(value))
        return fault(fault_found, "not a string", field);
    int status =
        CGI_check_text(json_string_value(value), json_string_length(value), min_bytes, max_bytes);
    return status == CGI_SUCCESS ? 0 : status_fault(status, field, fault_found);
}

/* The note that the JSON DOCUMENT describes, numbered ID, or NULL. */
static json_t *note_from_json(json_t *document, long id, struct fault *fault_found)
{
    if (!json_is_object(document)) {
        fault(fault_found, "the body is not a JSON object", NULL);
        return NULL;
    }
    const char *member;
    json_t *value;
    json_object_foreach(document, member, value)
    {
        if (strcmp(member, "title") != 0 && strcmp(member, "text") != 0 &&
            strcmp(member, "priority") != 0 && strcmp(member, "tags") != 0) {
            fault(fault_found, "no such member", member);
            return NULL;
        }
    }
    json_t *title = json_object_get(document, "title");
    json_t *text = json_object_get(document, "text");
    json_t *priority = json_object_get(document, "priority");
    json_t *tags = json_object_get(document, "tags");
    if (title == NULL) {
        fault(fault_found, "missing", "title");
        return NULL;
    }
    if (check_json_text(title, "title", 1, longest_title, fault_found) != 0 ||
        (text != NULL && check_json_text(text, "text", 0, longest_text, fault_found) != 0))
        return NULL;
    if (priority != NULL && !json_is_integer(priority)) {
        fault(fault_found, "not an integer", "priority");
        return NULL;
    }
    if (priority != NULL && (json_integer_value(priority) < lowest_priority ||
                             json_integer_value(priority) > highest_priority)) {
        fault(fault_found, "out of range", "priority");
        return NULL;
    }
    if (tags != NULL && !json_is_array(tags)) {
        fault(fault_found, "not an array", "tags");
        return NULL;
    }
    size_t i;
    json_array_foreach(tags, i, value)
    {
        if (!json_is_string(value) || tag_index(json_string_value(value)) < 0) {
            fault(fault_found, "not a known tag", "tags");
            return NULL;
        }
    }
    return json_pack("{s:I, s:O, s:s, s:I, s:o}", "id", (json_int_t)id, "title", title, "text",
                     text != NULL ? json_string_value(text) : "", "priority",
                     priority != NULL ? json_integer_value(priority) : (json_int_t)default_priority,
                     "tags", tags != NULL ? json_deep_copy(tags) : json_array());
}

/* The note that the form's fields describe, numbered ID, or NULL. */
static json_t *note_from_form(long id, struct fault *fault_found)
{
    const char *title;
    const char *text = "";
    long priority = default_priority;
    int status = CGI_get_text("title", 1, longest_title, &title);
    if (status != CGI_SUCCESS) {
        status_fault(status, "title", fault_found);
        return NULL;
    }
    status = CGI_get_text("text", 0, longest_text, &text);
    if (status != CGI_SUCCESS && status != CGI_ERR_MISSING) {
        status_fault(status, "text", fault_found);
        return NULL;
    }
    status = CGI_get_long("priority", lowest_priority, highest_priority, &priority);
    if (status != CGI_SUCCESS && status != CGI_ERR_MISSING) {
        status_fault(status, "priority", fault_found);
        return NULL;
    }
    /* The checkbox group: every value of "tag", each at most once. */
    int chosen[number_of_tags] = {0};
    char *tag;
    for (int i = CGI_find_value("tag", 0, &tag); i >= 0; i = CGI_find_value("tag", i + 1, &tag)) {
        int index = tag_index(tag);
        if (index < 0) {
            fault(fault_found, "not a known tag", "tag");
            return NULL;
        }
        chosen[index] = 1;
    }
    json_t *tags = json_array();
    for (int i = 0; i < number_of_tags; i++) {
        if (chosen[i])
            json_array_append_new(tags, json_string(known_tags[i]));
    }
    return json_pack("{s:I, s:s, s:s, s:I, s:o}", "id", (json_int_t)id, "title", title, "text",
                     text, "priority", (json_int_t)priority, "tags", tags);
}

/* The note that the request's body describes, numbered ID, or NULL with
 * the answer's STATUS and FAULT. */
static json_t *note_from_request(long id, int form_allowed, int *status, struct fault *fault_found)
{
    *status = 400;
    if (form_allowed && (CGI_content_type_is("application/x-www-form-urlencoded") ||
                         CGI_content_type_is("multipart/form-data")))
        return note_from_form(id, fault_found);
    if (!CGI_content_type_is("application/json")) {
        *status = 415;
        fault(fault_found, "the body must be application/json", NULL);
        return NULL;
    }
    size_t length;
    const char *body = CGI_get_body(&length);
    json_error_t error;
    json_t *document =
        body != NULL ? json_loadb(body, length, JSON_REJECT_DUPLICATES, &error) : NULL;
    if (document == NULL) {
        fault(fault_found, "the body is not a JSON document", NULL);
        return NULL;
    }
    json_t *note = note_from_json(document, id, fault_found);
    json_decref(document);
    return note;
}

/* ---- the routes ---- */

/* Whether NOTE carries every tag that the query's "tag" fields name. */
static int has_wanted_tags(json_t *note)
{
    json_t *tags = json_object_get(note, "tags");
    char *wanted;
    for (int i = CGI_find_value("tag", 0, &wanted); i >= 0;
         i = CGI_find_value("tag", i + 1, &wanted)) {
        int found = 0;
        size_t j;
        json_t *tag;
        json_array_foreach(tags, j, tag)
        {
            found |= wanted != NULL && strcmp(json_string_value(tag), wanted) == 0;
        }
        if (!found)
            return 0;
    }
    return 1;
}

static void list_notes(const struct store *store)
{
    long limit = largest_id;
    int order = 0;
    struct fault fault_found;
    int status = CGI_get_long("limit", 1, 1000, &limit);
    if (status != CGI_SUCCESS && status != CGI_ERR_MISSING) {
        status_fault(status, "limit", &fault_found);
        CGI_error(400, fault_found.detail);
        return;
    }
    status = CGI_get_choice("order", orders, 2, &order);
    if (status != CGI_SUCCESS && status != CGI_ERR_MISSING) {
        status_fault(status, "order", &fault_found);
        CGI_error(400, fault_found.detail);
        return;
    }
    long *ids;
    long count = list_ids(store, &ids);
    json_t *notes = json_array();
    if (count < 0 || notes == NULL) {
        json_decref(notes);
        free(ids);
        CGI_error(500, "the notes could not be read");
        return;
    }
    for (long i = 0; i < count && (long)json_array_size(notes) < limit; i++) {
        json_t *note = read_note(store, ids[order == 0 ? i : count - 1 - i]);
        if (note != NULL && has_wanted_tags(note))
            json_array_append(notes, note);
        json_decref(note);
    }
    free(ids);
    answer_json(200, NULL, json_pack("{s:o}", "notes", notes));
}

/* SCRIPT_NAME/ID, where the note numbered ID is found. */
static void location_of(long id, char *location, size_t size)
{
    const char *script = getenv("SCRIPT_NAME");
    snprintf(location, size, "%s/%ld", script != NULL ? script : "", id);
}

static void create_note(const struct store *store)
{
    int status;
    struct fault fault_found;
    json_t *note = note_from_request(0, 1, &status, &fault_found);
    if (note == NULL) {
        CGI_error(status, fault_found.detail);
        return;
    }
    /* A number only for a note that will be stored. */
    long id = next_id(store);
    if (id < 0 || json_object_set_new(note, "id", json_integer(id)) != 0 ||
        write_note(store, id, note) != 0) {
        json_decref(note);
        CGI_error(500, "the note could not be stored");
        return;
    }
    char location[4096];
    location_of(id, location, sizeof location);
    answer_json(201, location, note);
}

static void replace_note(const struct store *store, long id)
{
    json_t *old = read_note(store, id);
    if (old == NULL) {
        CGI_error(404, "no such note");
        return;
    }
    json_decref(old);
    int status;
    struct fault fault_found;
    json_t *note = note_from_request(id, 0, &status, &fault_found);
    if (note == NULL) {
        CGI_error(status, fault_found.detail);
        return;
    }
    if (write_note(store, id, note) != 0) {
        json_decref(note);
        CGI_error(500, "the note could not be stored");
        return;
    }
    answer_json(200, NULL, note);
}

static void delete_note(const struct store *store, long id)
{
    char path[4096];
    if (note_path(store, id, path, sizeof path) != 0 || unlink(path) != 0) {
        CGI_error(errno == ENOENT ? 404 : 500, "no such note");
        return;
    }
    CGI_status(204, NULL);
    CGI_end_headers();
}

static void show_note(const struct store *store, long id)
{
    json_t *note = read_note(store, id);
    if (note == NULL)
        CGI_error(404, "no such note");
    else
        answer_json(200, NULL, note);
}

/* The routes: the collection and one note. */
enum { list, create, show, replace, delete };
static const CGI_route routes[] = {
    [list] = {"GET", "/"},
    [create] = {"POST", "/"},
    [show] = {"GET", "/{id}"},
    [replace] = {"PUT", "/{id}"},
    [delete] = {"DELETE", "/{id}"},
};

/* The note's number in the path: one to nine digits without a leading
 * zero, as the store names its files; otherwise -1. */
static long note_id(void)
{
    const char *text = CGI_path_value("id");
    long id;
    if (text == NULL || text[0] == '0' || text[0] == '+' ||
        CGI_parse_long(text, 1, largest_id, &id) != CGI_SUCCESS)
        return -1;
    return id;
}

/* One request of ROUTE, the load done. */
static void answer_route(int route)
{
    long id = route == list || route == create ? 0 : note_id();
    if (id < 0) {
        CGI_error(404, "no such resource");
        return;
    }
    int changing = route == create || route == replace || route == delete;
    if (changing && CGI_cross_origin()) {
        CGI_error(403, "a change from another site is refused");
        return;
    }
    struct store store;
    if (open_store(&store, changing) != 0) {
        close_store(&store);
        CGI_error(500, "the notes cannot be opened (is NOTES_DIR set?)");
        return;
    }
    switch (route) {
    case list: list_notes(&store); break;
    case create: create_note(&store); break;
    case show: show_note(&store, id); break;
    case replace: replace_note(&store, id); break;
    default: delete_note(&store, id); break;
    }
    close_store(&store);
}

static void answer(void)
{
    CGI_set_body_limit(largest_body);
    int status = CGI_save_request();
    int route = CGI_route_request(routes, sizeof routes / sizeof routes[0]);
    if (status == CGI_ERR_TOO_LARGE)
        CGI_error(413, "the body is too large");
    else if (status != CGI_SUCCESS)
        CGI_error(400, "the request could not be read");
    else if (route == CGI_ROUTE_NOT_FOUND)
        CGI_error(404, "no such resource");
    else if (route == CGI_ROUTE_NOT_ALLOWED)
        CGI_error(405, "method not allowed");
    else
        answer_route(route);
    fflush(stdout);
    CGI_cleanup();
}

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0)
        answer();
    return 0;
}
