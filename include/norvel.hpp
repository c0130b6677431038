// SPDX-License-Identifier: MIT
/*
 * norvel.hpp - the C++ interface of libnorvel
 *
 * A thin, header-only layer over norvel.h for C++17 and later: a request
 * object that loads the parameters and releases them when it goes out of
 * scope, look-ups that answer std::optional<std::string_view>, a range of
 * the parameters for a range-based for, the files of a multipart form as
 * views of their bytes, std::string_view forms of the encoder and the
 * HTML escaper, and (version 1.1) of the header writers and the attribute
 * and JSON escapers, with the cookies as optional views, and (version
 * 1.2) the load of any method and body, the body as a view, every value of
 * a name as a range, the checked getters, the request's headers and
 * cookies as text, a JSON document writer object, the download header and
 * the component encoder.  Everything here
 * is inline and calls the C
 * functions (or reads cgidata) directly; nothing is exported, nothing runs
 * before main(), and neither exceptions nor RTTI are required of the
 * program's build (-fno-exceptions and -fno-rtti both work).  Link with
 * -lnorvel as a C program does.
 *
 *   #include <norvel.hpp>
 *
 *   int main()
 *   {
 *       norvel::request request;
 *       norvel::status status = request.load_query_and_body();
 *       CGI_html_setup_RFC("Hello");
 *       if (status == norvel::status::success) {
 *           CGI_html_out("<p>Hello, ");
 *           norvel::write_html_escaped(request.value("user").value_or("stranger"));
 *           CGI_html_out("!</p>\n");
 *       }
 *       CGI_html_close();
 *   }                              // CGI_cleanup() runs here
 *
 * The setup writers (but CGI_content_setup()), CGI_html_out() and the
 * dumps of norvel.h are used from C++ as they are; this header adds no
 * wrappers for them.
 *
 * Strings: a function that takes a `const char *` reads a NUL-terminated
 * string and hands it to the C function unchanged, so it stops at the
 * first NUL exactly as the C function does.  A function that takes a
 * std::string_view reads every byte of the view, NUL bytes included, and
 * says what it does with them.  A std::string argument takes the
 * std::string_view form; a string literal or a char array the
 * `const char *` form.
 *
 * Views: every std::string_view that a look-up returns points into the
 * library's own store.  It stays valid until CGI_cleanup() (that is, until
 * the request object is destroyed), and it is NUL-terminated: data() may
 * be passed to any function of norvel.h that takes a C string.  (The one
 * exception is the empty name of a record that holds none, whose data()
 * is nullptr; see parameter.)
 *
 * Exceptions: nothing here throws, except that the std::string of encode()
 * may fail to be allocated (see there).  The functions that call into the library are
 * still not declared noexcept, because the C functions are not: a
 * noexcept wrapper would make some compilers add a call of
 * std::terminate() to every caller, which the C call does not cost.
 *
 * Threads: as for norvel.h, all state is process-global and
 * unsynchronised; use it from one thread at a time.
 */
#ifndef NORVEL_HPP
#define NORVEL_HPP

#if !defined(__cplusplus) || __cplusplus < 201703L
#error "norvel.hpp needs C++17 or later; C programs include norvel.h"
#endif

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "norvel.h"

namespace norvel {

/*
 * status - the result of a load, with the values of the C status codes.
 *
 * static_cast<int>(s) gives the C code, and static_cast<norvel::status>(c)
 * the status of a C code.  See norvel.h for when each is returned;
 * `empty` comes only from CGI_split_namval(), and `missing`, `invalid` and
 * `range` only from the checked getters (see result).
 */
enum class status : int {
    success = CGI_SUCCESS,
    length_range = CGI_ERR_LENGTH_RANGE,
    method = CGI_ERR_METHOD,
    no_length = CGI_ERR_NO_LENGTH,
    empty = CGI_ERR_EMPTY,
    no_memory = CGI_ERR_NO_MEMORY,
    short_body = CGI_ERR_SHORT_BODY,
    form = CGI_ERR_FORM,
    too_large = CGI_ERR_TOO_LARGE,
    missing = CGI_ERR_MISSING,
    invalid = CGI_ERR_INVALID,
    range = CGI_ERR_RANGE,
    spool = CGI_ERR_SPOOL,
};

/*
 * file - one uploaded file of a multipart form, as CGI_file describes it:
 * views of the field's name, the file name as sent ("" for a file input
 * left empty; never use it as a path), the content type as sent (or
 * "application/octet-stream") and the file's bytes, which may hold NUL
 * bytes.  The views point into the library's block and are valid as long
 * as the table is (until CGI_cleanup()).
 */
struct file {
    std::string_view name;
    std::string_view filename;
    std::string_view content_type;
    std::string_view data;
};

/*
 * parameter - one record of the table, as the range of
 * request::parameters() gives it.
 *
 *   name   the decoded name; "" when the pair has no name.  A record that
 *          holds no name at all (a NULL name in the C table, which a load
 *          leaves only for a body that starts with a NUL byte) gives an
 *          empty view too, one whose data() is nullptr; its value is then
 *          empty as well.  So such a record reads like "" without "=",
 *          which is how CGI_print_namval() shows it.
 *   value  the decoded value; an empty view after a bare "=", and an
 *          empty optional for a pair without "=".
 *
 * Use it with a structured binding: for (auto [name, value] : ...).
 */
struct parameter {
    std::string_view name;
    std::optional<std::string_view> value;
};

namespace detail {

// A string of the table as an optional view: empty for NULL.
inline std::optional<std::string_view> optional_view(const char *text) noexcept
{
    if (text == nullptr)
        return std::nullopt;
    return std::string_view(text);
}

// A block from malloc() that is released when it goes out of scope, also
// when a std::string allocation throws in a program built with exceptions.
struct malloced_string {
    char *text;
    ~malloced_string() { std::free(text); }
};

// The views of RECORD's strings and bytes.
inline file file_of(const CGI_file &record) noexcept
{
    return {record.name, record.filename, record.content_type,
            std::string_view(record.data, record.size)};
}

// The load's record of F, found by its bytes and file name, so that the
// library sees the record it handed out; null when F is not one of them.
inline const CGI_file *load_record(const file &f) noexcept
{
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *record = CGI_get_file_at(i);
        if (record->data == f.data.data() && record->size == f.data.size() &&
            record->filename == f.filename.data())
            return record;
    }
    return nullptr;
}

// A record made from F's views: their strings came from the library, each
// followed by a NUL.
inline CGI_file record_from(const file &f) noexcept
{
    return {f.name.data(), f.filename.data(), f.content_type.data(), f.data.data(), f.data.size()};
}

// Whether the NUL-terminated STORED equals NAME, which holds no NUL byte.
inline bool same_name(const char *stored, std::string_view name) noexcept
{
    return std::strncmp(stored, name.data(), name.size()) == 0 && stored[name.size()] == '\0';
}

} // namespace detail

/*
 * parameter_range - the records of the table, in their order, for a
 * range-based for.  request::parameters() makes one.
 *
 * It holds the position and the length of the table as they were when it
 * was made: a later load or CGI_cleanup() leaves it dangling.  Its
 * iterators are input iterators whose operator* returns a parameter by
 * value.  size() is the number of records, empty() whether there are
 * none, and operator[] the record at an index below size() (no check).
 */
class parameter_range {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = parameter;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = parameter;

        iterator() noexcept = default;
        explicit iterator(const CGI_namval *record) noexcept : record_(record) {}

        parameter operator*() const noexcept
        {
            const char *name = record_->name;
            return {name != nullptr ? std::string_view(name) : std::string_view(),
                    detail::optional_view(record_->value)};
        }
        iterator &operator++() noexcept
        {
            ++record_;
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++record_;
            return before;
        }
        friend bool operator==(iterator a, iterator b) noexcept { return a.record_ == b.record_; }
        friend bool operator!=(iterator a, iterator b) noexcept { return a.record_ != b.record_; }

    private:
        const CGI_namval *record_ = nullptr;
    };

    parameter_range(const CGI_namval *table, std::size_t count) noexcept
        : begin_(table), end_(table + count)
    {
    }

    iterator begin() const noexcept { return iterator(begin_); }
    iterator end() const noexcept { return iterator(end_); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
    bool empty() const noexcept { return begin_ == end_; }
    parameter operator[](std::size_t index) const noexcept { return *iterator(begin_ + index); }

private:
    const CGI_namval *begin_;
    const CGI_namval *end_;
};

/*
 * value_range - every value of one name, in the order of the table, for a
 * range-based for; request::values() makes one.
 *
 *   for (std::string_view tag : request.values("tag"))
 *       ...
 *
 * Each value is a view into the library's store, as value() gives it; a
 * pair without "=" gives an empty view whose data() is nullptr.  The range
 * holds NAME's pointer, which must stay valid while it is used, and finds
 * each next value with CGI_find_value(), so one walk over the range is one
 * pass over the table.  A later load or CGI_cleanup() leaves it dangling.
 */
class value_range {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        iterator() noexcept = default;
        iterator(const char *name, int from) : name_(name) { find(from); }

        std::string_view operator*() const noexcept
        {
            return value_ != nullptr ? std::string_view(value_) : std::string_view();
        }
        iterator &operator++()
        {
            find(position_ + 1);
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            find(position_ + 1);
            return before;
        }
        friend bool operator==(const iterator &a, const iterator &b) noexcept
        {
            return a.position_ == b.position_;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept
        {
            return a.position_ != b.position_;
        }

    private:
        void find(int from) { position_ = CGI_find_value(name_, from, &value_); }

        const char *name_ = nullptr;
        int position_ = -1;
        char *value_ = nullptr;
    };

    explicit value_range(const char *name) noexcept : name_(name) {}

    iterator begin() const { return iterator(name_, 0); }
    iterator end() const noexcept { return iterator(); }
    bool empty() const { return begin() == end(); }

private:
    const char *name_;
};

/*
 * result - what a checked getter gives: the status, and the value when the
 * status is status::success (a value-initialised T otherwise).  It tests
 * true when the getter succeeded:
 *
 *   if (auto page = request.get<long>("page", 1, 1000))
 *       show(page.value);
 *   else if (page.status != norvel::status::missing)
 *       ...400...
 */
template <class T> struct result {
    norvel::status status;
    T value;

    explicit operator bool() const noexcept { return status == norvel::status::success; }
    T value_or(T fallback) const { return status == norvel::status::success ? value : fallback; }
};

namespace detail {

// The type of the bounds of the getter of T: the value's own for numbers,
// a length in bytes for text.
template <class T> struct getter_bound;
template <> struct getter_bound<long> { using type = long; };
template <> struct getter_bound<double> { using type = double; };
template <> struct getter_bound<std::string_view> { using type = std::size_t; };

} // namespace detail

/*
 * request - the parameters of the current request, for as long as the
 * object lives.
 *
 * Constructing one does nothing; a load fills the library's table, and the
 * destructor calls CGI_cleanup(), which flushes standard output and
 * releases the table, every name and value and the raw string, and forgets
 * the method, the query text and any preset, so that a request object made
 * afterwards loads afresh.  The object holds no data of its own: the table
 * is the library's one process-wide store, and every look-up reads it as
 * it is at the call.
 *
 * Not copyable and not movable, like std::lock_guard: it stands for a
 * scope of the one store, and a second owner of that scope (a copy), or an
 * object that has given it away (a moved-from one), would have nothing of
 * its own to release or to keep.  C++17 still lets a function return one
 * by value (return norvel::request();), and std::optional<norvel::request>
 * with emplace() gives one whose scope is decided at run time.
 *
 * Keep one alive at a time.  Two objects alive at once are two handles on
 * the same store: both see the same table, a load through either replaces
 * it for both, and the first one destroyed releases it for both, leaving
 * the other's views dangling.
 *
 * As in C, load once per request object: a second load without
 * CGI_cleanup() in between forgets the first table without releasing it.
 */
class request {
public:
    request() = default;
    ~request() { CGI_cleanup(); }
    request(const request &) = delete;
    request &operator=(const request &) = delete;
    request(request &&) = delete;
    request &operator=(request &&) = delete;

    /*
     * set_query - make the loads of this request a GET request on QUERY,
     * as CGI_set_query() does.  QUERY is not copied and must stay valid
     * until the object is destroyed; nullptr takes QUERY_STRING from the
     * environment, still as a GET request.
     */
    void set_query(const char *query) { CGI_set_query(query); }

    /*
     * load_env - load the request's parameters with CGI_save_env(): a GET
     * request's query string, or a POST request's query string when it
     * has one and otherwise exactly CONTENT_LENGTH bytes of the body.
     */
    [[nodiscard]] status load_env() { return static_cast<status>(CGI_save_env()); }

    /*
     * load_query_and_body - load the parameters with
     * CGI_save_params_in_query_and_body(): a GET request's query string,
     * or a POST request's query string and its form-encoded body joined.
     */
    [[nodiscard]] status load_query_and_body()
    {
        return static_cast<status>(CGI_save_params_in_query_and_body());
    }

    /*
     * load_form - load the parameters with CGI_save_form(): the query and
     * a form body of either type, application/x-www-form-urlencoded or
     * multipart/form-data, whose files then appear through file(),
     * file_at() and files_size().  The body limit is set with
     * norvel::set_body_limit().
     */
    [[nodiscard]] status load_form() { return static_cast<status>(CGI_save_form()); }

    /*
     * load - load the request with CGI_save_request(): any method, the
     * query, and a body of any type; a form body fills the table (and the
     * files) as load_form() does, any other is kept for body().
     */
    [[nodiscard]] status load() { return static_cast<status>(CGI_save_request()); }

    /*
     * body - the body that load() kept because it was not of a form type,
     * every byte of it, NUL bytes included; an empty view whose data() is
     * nullptr when there is none.  Not NUL-terminated in the view, but a
     * NUL byte follows it in the store.
     */
    [[nodiscard]] std::string_view body() const
    {
        std::size_t length = 0;
        const char *bytes = CGI_get_body(&length);
        return bytes != nullptr ? std::string_view(bytes, length) : std::string_view();
    }

    /*
     * values - every value of the parameters called NAME, in order, as a
     * value_range of views.  NAME is compared byte for byte and must stay
     * valid while the range is used.
     */
    [[nodiscard]] value_range values(const char *name) const { return value_range(name); }

    /*
     * query_size - how many of the table's first records came from the
     * query (CGI_number_of_query_parameters()); the rest came from the body.
     */
    [[nodiscard]] std::size_t query_size() const
    {
        return static_cast<std::size_t>(CGI_number_of_query_parameters());
    }

    /*
     * get - the first value of NAME, checked, as a result<T>:
     *
     *   get<long>(name, min, max)              CGI_get_long()
     *   get<double>(name, min, max)            CGI_get_double()
     *   get<std::string_view>(name, min, max)  CGI_get_text(), the bounds
     *                                          in bytes
     *
     * status::missing, status::invalid or status::range as the C getter
     * returns them.
     */
    template <class T>
    [[nodiscard]] result<T> get(const char *name, typename detail::getter_bound<T>::type min,
                                typename detail::getter_bound<T>::type max) const
    {
        if constexpr (std::is_same_v<T, long>) {
            long value = 0;
            int code = CGI_get_long(name, min, max, &value);
            return {static_cast<status>(code), value};
        } else if constexpr (std::is_same_v<T, double>) {
            double value = 0;
            int code = CGI_get_double(name, min, max, &value);
            return {static_cast<status>(code), value};
        } else {
            const char *text = nullptr;
            int code = CGI_get_text(name, min, max, &text);
            return {static_cast<status>(code),
                    text != nullptr ? std::string_view(text) : std::string_view()};
        }
    }

    /*
     * choice - which of CHOICES the first value of NAME is, as
     * CGI_get_choice(): the index of the first equal one.
     *
     *   auto sort = request.choice("sort", {"name", "date", "size"});
     */
    [[nodiscard]] result<int> choice(const char *name,
                                     std::initializer_list<const char *> choices) const
    {
        int index = 0;
        int code = CGI_get_choice(name, choices.begin(), static_cast<int>(choices.size()), &index);
        return {static_cast<status>(code), index};
    }

    /*
     * header - the request header NAME as CGI_get_header() finds it
     * (without regard to case), or an empty optional when it is not set.
     */
    [[nodiscard]] std::optional<std::string_view> header(const char *name) const
    {
        return detail::optional_view(CGI_get_header(name));
    }

    /* content_type_is - whether the body's media type is MEDIA_TYPE. */
    [[nodiscard]] bool content_type_is(const char *media_type) const
    {
        return CGI_content_type_is(media_type) != 0;
    }

    /*
     * cross_origin - whether the request changes state from another site
     * and must be answered with 403 (CGI_cross_origin()).
     */
    [[nodiscard]] bool cross_origin() const { return CGI_cross_origin() != 0; }

    /*
     * cookie_text - the first cookie called NAME, percent-decoded as
     * CGI_get_cookie_text() decodes it; an empty optional when there is
     * none.
     */
    [[nodiscard]] std::optional<std::string_view> cookie_text(const char *name) const
    {
        return detail::optional_view(CGI_get_cookie_text(name));
    }

    /*
     * value - the decoded value of the first parameter called NAME.
     *
     * An empty optional when no parameter has that name and when the first
     * one that has it was written without "=" (as for CGI_get_value(),
     * which returns NULL for both); an empty view for a value written as
     * "name=".  Names are compared byte for byte, case-sensitively.
     *
     * The `const char *` form calls CGI_get_value(NAME); a nullptr NAME
     * gives an empty optional.  The std::string_view form finds the same
     * parameter by walking cgidata; a NAME that contains a NUL byte matches
     * nothing, since no stored name can contain one.
     */
    [[nodiscard]] std::optional<std::string_view> value(const char *name) const
    {
        return detail::optional_view(CGI_get_value(name));
    }
    [[nodiscard]] std::optional<std::string_view> value(std::string_view name) const
    {
        if (name.find('\0') != std::string_view::npos)
            return std::nullopt;
        const CGI_namval *record = cgidata;
        const CGI_namval *end = record + CGI_number_of_parameters();
        for (; record != end; ++record) {
            if (record->name != nullptr && detail::same_name(record->name, name))
                return detail::optional_view(record->value);
        }
        return std::nullopt;
    }

    /*
     * value_at, name_at - the value and the name of the record at position
     * INDEX, counted from 0.
     *
     * Both give an empty optional when INDEX is not below size().
     * value_at() also gives one for a pair without "=", and name_at() for
     * a record that holds no name (see parameter).
     */
    [[nodiscard]] std::optional<std::string_view> value_at(std::size_t index) const
    {
        if (index >= size())
            return std::nullopt;
        return detail::optional_view(cgidata[index].value);
    }
    [[nodiscard]] std::optional<std::string_view> name_at(std::size_t index) const
    {
        if (index >= size())
            return std::nullopt;
        return detail::optional_view(cgidata[index].name);
    }

    /* size - the number of records in the table (0 when there is none). */
    [[nodiscard]] std::size_t size() const
    {
        return static_cast<std::size_t>(CGI_number_of_parameters());
    }

    /*
     * query - the raw, undecoded parameter string of the load, as
     * CGI_get_query() gives it: an empty optional before a load and after
     * a failed one; an empty view for a GET request without a query.
     */
    [[nodiscard]] std::optional<std::string_view> query() const
    {
        return detail::optional_view(CGI_get_query());
    }

    /*
     * parameters - every record of the table, in order, as (name, value):
     *
     *   for (auto [name, value] : request.parameters())
     *       ...
     *
     * The range reads the table as it is now; see parameter_range and
     * parameter.
     */
    [[nodiscard]] parameter_range parameters() const
    {
        return parameter_range(cgidata, size());
    }

    /*
     * cookie - the value of the first cookie called NAME, as
     * CGI_get_cookie() finds it: an empty optional when there is none (or
     * NAME is nullptr), an empty view for an empty value.  The
     * std::string_view form finds the same cookie by position; a NAME that
     * holds a NUL byte matches nothing.  The cookies are read from
     * HTTP_COOKIE on first use and released with the request.
     */
    [[nodiscard]] std::optional<std::string_view> cookie(const char *name) const
    {
        return detail::optional_view(CGI_get_cookie(name));
    }
    [[nodiscard]] std::optional<std::string_view> cookie(std::string_view name) const
    {
        if (name.find('\0') != std::string_view::npos)
            return std::nullopt;
        const std::size_t count = cookie_count();
        for (std::size_t i = 0; i < count; ++i) {
            const char *stored_name;
            const char *stored_value;
            CGI_get_cookie_pair(static_cast<int>(i), &stored_name, &stored_value);
            if (detail::same_name(stored_name, name))
                return std::string_view(stored_value);
        }
        return std::nullopt;
    }

    /* cookie_count - the number of cookies the request carries. */
    [[nodiscard]] std::size_t cookie_count() const
    {
        return static_cast<std::size_t>(CGI_number_of_cookies());
    }

    /*
     * cookie_at - the cookie at position INDEX as (name, value), or an
     * empty optional when INDEX is not below cookie_count().
     */
    [[nodiscard]] std::optional<std::pair<std::string_view, std::string_view>>
    cookie_at(std::size_t index) const
    {
        if (index >= cookie_count())
            return std::nullopt;
        const char *name;
        const char *value;
        CGI_get_cookie_pair(static_cast<int>(index), &name, &value);
        return std::make_pair(std::string_view(name), std::string_view(value));
    }

    /* files_size - the number of files of the load (0 when there is none). */
    [[nodiscard]] std::size_t files_size() const
    {
        return static_cast<std::size_t>(CGI_number_of_files());
    }

    /*
     * file_at - the file at position INDEX, from 0 in the order of the
     * form; an empty optional when INDEX is not below files_size().
     */
    [[nodiscard]] std::optional<norvel::file> file_at(std::size_t index) const
    {
        if (index >= files_size())
            return std::nullopt;
        return detail::file_of(*CGI_get_file_at(static_cast<int>(index)));
    }

    /*
     * file - the first file of the field called NAME, compared byte for
     * byte; an empty optional when there is none.  A NAME that contains a
     * NUL byte matches nothing.
     */
    [[nodiscard]] std::optional<norvel::file> file(std::string_view name) const
    {
        if (name.find('\0') != std::string_view::npos)
            return std::nullopt;
        for (std::size_t i = 0; i < files_size(); i++) {
            const CGI_file *record = CGI_get_file_at(static_cast<int>(i));
            if (detail::same_name(record->name, name))
                return detail::file_of(*record);
        }
        return std::nullopt;
    }
};

/*
 * set_body_limit - the largest body that load_form() reads, in bytes, as
 * CGI_set_body_limit() sets it (64 MiB until it is called).
 */
inline void set_body_limit(std::size_t bytes) noexcept
{
    CGI_set_body_limit(bytes);
}

/*
 * set_spool - from now on, a body above THRESHOLD bytes that load_form()
 * reads goes into a nameless file in DIRECTORY (nullptr: TMPDIR, else
 * /tmp) and is mapped, as CGI_set_spool() does; std::size_t(-1) turns
 * spooling off.  status::spool when DIRECTORY cannot be used (the setting
 * is then unchanged).  The files of a spooled load are the same views.
 */
[[nodiscard]] inline status set_spool(const char *directory, std::size_t threshold) noexcept
{
    return static_cast<status>(CGI_set_spool(directory, threshold));
}

/*
 * file_write - writes the bytes of F, a file of the load, to FD, a file the
 * program opened (never one named after F.filename), as CGI_file_write()
 * does: by the kernel from a spooled body where it can.  0, or EOF with
 * errno kept.
 */
inline int file_write(const file &f, int fd) noexcept
{
    const CGI_file *record = detail::load_record(f);
    CGI_file made = detail::record_from(f);
    return CGI_file_write(record != nullptr ? record : &made, fd);
}

/*
 * label - F's file name as CGI_file_label() makes it: a label to show or
 * store beside the file, never a path.  The view is valid until
 * CGI_cleanup(); it is empty only when no memory was left for the label.
 */
[[nodiscard]] inline std::string_view label(const file &f) noexcept
{
    // Asked of the load's own record, the label is made once per file.
    const CGI_file *record = detail::load_record(f);
    CGI_file made = detail::record_from(f);
    const char *text = CGI_file_label(record != nullptr ? record : &made);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

/*
 * accept - whether a request is ready, as CGI_accept() > 0: it ends the
 * request before it and, under FastCGI, waits for the next.  Keep the
 * request object inside the loop, so that each request's scope ends before
 * the next call:
 *
 *   while (norvel::accept()) {
 *       norvel::request request;
 *       ...
 *   }
 *
 * Under plain CGI the first call is true and the second false.
 */
[[nodiscard]] inline bool accept()
{
    return CGI_accept() > 0;
}

/*
 * encode - percent-encode TEXT for a URL query or a form value, as
 * CGI_encode() does: letters, digits and ! $ ( ) * , - . / _ ` ~ stay, a
 * space becomes "+", and every other byte "%" and two lower-case
 * hexadecimal digits.
 *
 * Returns the encoded text, or an empty optional where CGI_encode()
 * returns NULL (its memory could not be allocated).  The `const char *`
 * form encodes up to the first NUL and TEXT must not be nullptr.  The
 * std::string_view form encodes every byte of the view, and a NUL byte as
 * "%00", the way every other byte that is not kept is written (note that
 * CGI_decode() ends its string at a "%00").
 *
 * The std::string of the result, and the NUL-terminated copy that the
 * std::string_view form makes, are allocated as any std::string is: in a
 * program built with exceptions, a failure to allocate them throws
 * std::bad_alloc (and leaks nothing); in one built without, it ends the
 * program.  Only the library's own allocation is reported as an empty
 * optional.
 */
[[nodiscard]] inline std::optional<std::string> encode(const char *text)
{
    detail::malloced_string encoded{CGI_encode(text)};
    if (encoded.text == nullptr)
        return std::nullopt;
    return std::string(encoded.text);
}

namespace detail {

// TEXT encoded by ENCODE (CGI_encode or CGI_encode_component), a NUL byte
// as "%00": in a copy, each embedded NUL ends one piece for ENCODE.
inline std::optional<std::string> encode_pieces(std::string_view text,
                                                char *(*encode)(const char *))
{
    const std::string copy(text);
    const char *piece = copy.c_str();
    const char *const end = piece + copy.size();
    std::string encoded;
    for (;;) {
        malloced_string piece_encoded{encode(piece)};
        if (piece_encoded.text == nullptr)
            return std::nullopt;
        encoded += piece_encoded.text;
        piece += std::strlen(piece);
        if (piece == end)
            return std::optional<std::string>(std::move(encoded));
        encoded += "%00";
        ++piece;
    }
}

} // namespace detail

[[nodiscard]] inline std::optional<std::string> encode(std::string_view text)
{
    return detail::encode_pieces(text, CGI_encode);
}

/*
 * write_html_escaped - write TEXT into an HTML page on standard output,
 * with CGI_print_html_escaped(): & < > " and ' become &amp; &lt; &gt;
 * &quot; and &#x27;, a LF becomes "<br/>" followed by a LF, CR and
 * backspace are dropped, and every other byte is written as it is.  Does
 * not flush.
 *
 * The `const char *` form is CGI_print_html_escaped(TEXT) itself: it
 * stops at the first NUL, and nullptr writes nothing.  The
 * std::string_view form writes every byte of the view and drops each NUL
 * byte, as CR and backspace are dropped (and as a browser drops a NUL in a
 * page's text); the text after a NUL is written too.  It copies the view
 * through a buffer of 1 KiB on the stack to give the C function
 * NUL-terminated pieces, and allocates nothing.
 */
inline void write_html_escaped(const char *text)
{
    CGI_print_html_escaped(text);
}

namespace detail {

// Hands every byte of TEXT but its NUL bytes to PRINT, an escaper of
// norvel.h, in NUL-terminated pieces of a buffer on the stack.
inline void print_without_nul(std::string_view text, void (*print)(const char *))
{
    char piece[1024];
    const std::size_t room = sizeof piece - 1;
    std::size_t used = 0;
    const char *next = text.data();
    const char *const end = next + text.size();
    while (next != end) {
        std::size_t take = room - used;
        if (take > static_cast<std::size_t>(end - next))
            take = static_cast<std::size_t>(end - next);
        const void *nul = std::memchr(next, '\0', take);
        if (nul != nullptr)
            take = static_cast<std::size_t>(static_cast<const char *>(nul) - next);
        std::memcpy(piece + used, next, take);
        used += take;
        next += take;
        if (nul != nullptr)
            ++next;
        if (used == room || next == end) {
            piece[used] = '\0';
            print(piece);
            used = 0;
        }
    }
}

} // namespace detail

inline void write_html_escaped(std::string_view text)
{
    detail::print_without_nul(text, CGI_print_html_escaped);
}

/*
 * Responses (version 1.1): the header writers and escapers of norvel.h in
 * std::string_view forms.  Each returns what the C function returns: 0,
 * CGI_ERR_HEADER (nothing written) or EOF.
 *
 * The `const char *` forms call the C function with their arguments as
 * they are.  The std::string_view forms refuse a view that holds a NUL
 * byte with CGI_ERR_HEADER, as the C function refuses every control byte,
 * and otherwise hand it a NUL-terminated copy; that std::string is
 * allocated as any is (see encode()).
 */
namespace detail {

// A NUL-terminated copy of TEXT for a header writer, or nothing when TEXT
// holds a NUL byte, which no header may carry.
inline std::optional<std::string> header_text(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    return std::string(text);
}

} // namespace detail

/* header - one header line "NAME: VALUE", as CGI_header(). */
inline int header(const char *name, const char *value)
{
    return CGI_header(name, value);
}
inline int header(std::string_view name, std::string_view value)
{
    std::optional<std::string> n = detail::header_text(name);
    std::optional<std::string> v = detail::header_text(value);
    if (!n || !v)
        return CGI_ERR_HEADER;
    return CGI_header(n->c_str(), v->c_str());
}

/*
 * write_status - the status line, as CGI_status(); nullptr (or, in the
 * std::string_view form, an empty view) gives the standard reason phrase.
 */
inline int write_status(int code, const char *reason = nullptr)
{
    return CGI_status(code, reason);
}
inline int write_status(int code, std::string_view reason)
{
    std::optional<std::string> r = detail::header_text(reason);
    return r ? CGI_status(code, r->c_str()) : CGI_ERR_HEADER;
}

/* redirect - a whole redirect response, flushed, as CGI_redirect(). */
inline int redirect(int code, const char *location)
{
    return CGI_redirect(code, location);
}
inline int redirect(int code, std::string_view location)
{
    std::optional<std::string> l = detail::header_text(location);
    return l ? CGI_redirect(code, l->c_str()) : CGI_ERR_HEADER;
}

/*
 * set_cookie - "Set-Cookie: NAME=VALUE" and the ATTRIBUTES given, as
 * CGI_set_cookie(); an empty ATTRIBUTES adds none.
 */
inline int set_cookie(const char *name, const char *value, const char *attributes = nullptr)
{
    return CGI_set_cookie(name, value, attributes);
}
inline int set_cookie(std::string_view name, std::string_view value,
                      std::string_view attributes = {})
{
    std::optional<std::string> n = detail::header_text(name);
    std::optional<std::string> v = detail::header_text(value);
    std::optional<std::string> a = detail::header_text(attributes);
    if (!n || !v || !a)
        return CGI_ERR_HEADER;
    return CGI_set_cookie(n->c_str(), v->c_str(), a->c_str());
}

/*
 * set_cookie_text - "Set-Cookie: NAME=" and TEXT percent-encoded, as
 * CGI_set_cookie_text(), so that request::cookie_text() reads TEXT back.
 * The std::string_view form refuses a TEXT that holds a NUL byte with
 * CGI_ERR_HEADER, as it refuses one in NAME or ATTRIBUTES.
 */
inline int set_cookie_text(const char *name, const char *text, const char *attributes = nullptr)
{
    return CGI_set_cookie_text(name, text, attributes);
}
inline int set_cookie_text(std::string_view name, std::string_view text,
                           std::string_view attributes = {})
{
    std::optional<std::string> n = detail::header_text(name);
    std::optional<std::string> t = detail::header_text(text);
    std::optional<std::string> a = detail::header_text(attributes);
    if (!n || !t || !a)
        return CGI_ERR_HEADER;
    return CGI_set_cookie_text(n->c_str(), t->c_str(), a->c_str());
}

/* content_setup - end the header block with any content type, flushed. */
inline int content_setup(const char *content_type)
{
    return CGI_content_setup(content_type);
}
inline int content_setup(std::string_view content_type)
{
    std::optional<std::string> t = detail::header_text(content_type);
    return t ? CGI_content_setup(t->c_str()) : CGI_ERR_HEADER;
}

/*
 * write_attr_escaped - TEXT for an attribute value or a textarea, with
 * CGI_print_attr_escaped(): & < > " and ' escaped, every other byte as it
 * is.  Does not flush.  The std::string_view form drops each NUL byte, as
 * write_html_escaped() does, and allocates nothing.
 */
inline void write_attr_escaped(const char *text)
{
    CGI_print_attr_escaped(text);
}
inline void write_attr_escaped(std::string_view text)
{
    detail::print_without_nul(text, CGI_print_attr_escaped);
}

/*
 * write_json_string - TEXT as one JSON string, quotes included, with
 * CGI_print_json_string(); nullptr writes null.  Does not flush.
 *
 * The std::string_view form writes the whole view as one string.  A NUL
 * byte, which the C function cannot be given, is written as U+FFFD, as a
 * byte that is not UTF-8 is; the view is copied into a std::string for
 * that.
 */
inline void write_json_string(const char *text)
{
    CGI_print_json_string(text);
}
namespace detail {

// TEXT as a NUL-terminated copy, each NUL byte as U+FFFD (as a byte that is
// not UTF-8 is written).
inline std::string nul_as_replacement(std::string_view text)
{
    std::string copy;
    copy.reserve(text.size());
    for (char c : text) {
        if (c == '\0')
            copy += "\xEF\xBF\xBD";
        else
            copy += c;
    }
    return copy;
}

} // namespace detail

inline void write_json_string(std::string_view text)
{
    CGI_print_json_string(detail::nul_as_replacement(text).c_str());
}

/*
 * Version 1.2: the JSON document writer, downloads and URL components.
 *
 * json - the JSON writer of norvel.h as an object.  Every member calls
 * one C function and returns what it returns: 0, CGI_ERR_JSON (the call
 * would break the document's shape, and wrote nothing) or EOF.  The object
 * holds nothing: the document is the process's one document, whichever
 * json object writes to it, and the writer's rules (shape, flushing,
 * documents after a LF) are those of norvel.h.
 *
 *   norvel::json out;
 *   CGI_json_setup();
 *   out.obj();
 *   out.key("name");  out.value(name);      // std::string_view: every byte
 *   out.key("size");  out.value(size);      // any integer type
 *   out.key("ratio"); out.value(0.25);
 *   out.key("owner"); out.value(nullptr);
 *   out.end_obj();                          // complete: flushed
 *
 * value() takes: a `const char *` (nullptr writes null), a
 * std::string_view or std::string (every byte, NUL bytes as \u0000), bool,
 * any other integer type, float or double (finite, else CGI_ERR_JSON), and
 * nullptr.  An unsigned value beyond the range of long long, which the C
 * writer cannot take exactly, is refused with CGI_ERR_JSON.  key() takes a
 * `const char *` or a view; a view that holds a NUL byte, which a key
 * cannot, is refused with CGI_ERR_JSON.
 */
class json {
public:
    int obj() { return CGI_json_begin_object(); }
    int end_obj() { return CGI_json_end_object(); }
    int arr() { return CGI_json_begin_array(); }
    int end_arr() { return CGI_json_end_array(); }

    int key(const char *name) { return CGI_json_key(name); }
    int key(std::string_view name)
    {
        if (name.find('\0') != std::string_view::npos)
            return CGI_ERR_JSON;
        return CGI_json_key(std::string(name).c_str());
    }

    int value(const char *text) { return CGI_json_string(text); }
    int value(std::string_view text) { return CGI_json_string_n(text.data(), text.size()); }
    int value(const std::string &text) { return CGI_json_string_n(text.data(), text.size()); }
    int value(std::nullptr_t) { return CGI_json_null(); }
    int value(bool truth) { return CGI_json_bool(truth ? 1 : 0); }
    int value(double number) { return CGI_json_number(number); }
    int value(float number) { return CGI_json_number(static_cast<double>(number)); }

    template <class Integer,
              std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>,
                               int> = 0>
    int value(Integer number)
    {
        if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(long long)) {
            if (number > static_cast<Integer>(std::numeric_limits<long long>::max()))
                return CGI_ERR_JSON;
        }
        return CGI_json_integer(static_cast<long long>(number));
    }
};

/*
 * download_setup - end the header block for an attachment, flushed, as
 * CGI_download_setup(): the content type, the file name (nullptr, or in
 * the view form an empty optional, for none) and the length (-1 for none).
 * The view forms refuse a content type or a name that holds a NUL byte
 * with CGI_ERR_HEADER, and hand the C function NUL-terminated copies
 * (allocated as any std::string is; see encode()).
 */
inline int download_setup(const char *content_type, const char *filename,
                          long long length = -1)
{
    return CGI_download_setup(content_type, filename, length);
}
inline int download_setup(std::string_view content_type,
                          std::optional<std::string_view> filename, long long length = -1)
{
    std::optional<std::string> t = detail::header_text(content_type);
    if (!t)
        return CGI_ERR_HEADER;
    if (!filename)
        return CGI_download_setup(t->c_str(), nullptr, length);
    std::optional<std::string> n = detail::header_text(*filename);
    return n ? CGI_download_setup(t->c_str(), n->c_str(), length) : CGI_ERR_HEADER;
}

/*
 * print_file - send FD's bytes from its offset to its end, as
 * CGI_print_file() does: 0, or EOF with errno kept.
 */
inline int print_file(int fd)
{
    return CGI_print_file(fd);
}

/*
 * etag_matches - whether the request's If-None-Match names ETAG, as
 * CGI_etag_matches() decides it; the view form takes a copy (a view with a
 * NUL byte is no entity tag).
 */
inline bool etag_matches(const char *etag)
{
    return CGI_etag_matches(etag) != 0;
}
inline bool etag_matches(std::string_view etag)
{
    if (etag.find('\0') != std::string_view::npos)
        return false;
    return CGI_etag_matches(std::string(etag).c_str()) != 0;
}

/*
 * encode_component - percent-encode TEXT for any one part of a URL, as
 * CGI_encode_component() does: letters, digits and - . _ ~ stay, every
 * other byte becomes "%" and two upper-case hexadecimal digits.  An empty
 * optional where the C function returns NULL.  The `const char *` form
 * takes a NUL-terminated string (nullptr gives an empty optional); the
 * std::string_view form encodes every byte, a NUL byte as "%00".  The
 * result is allocated as encode()'s is.
 */
[[nodiscard]] inline std::optional<std::string> encode_component(const char *text)
{
    detail::malloced_string encoded{CGI_encode_component(text)};
    if (encoded.text == nullptr)
        return std::nullopt;
    return std::string(encoded.text);
}

[[nodiscard]] inline std::optional<std::string> encode_component(std::string_view text)
{
    return detail::encode_pieces(text, CGI_encode_component);
}

/*
 * serve_file - answer a GET or HEAD with the regular file at FD, as
 * CGI_serve_file() does: ranges, preconditions, Last-Modified, HEAD.  The
 * entity tag and the file name are optional (nullptr, or in the view form
 * std::nullopt, for none).  The view form refuses a NUL byte in any of its
 * texts with CGI_ERR_HEADER, and hands the C function NUL-terminated
 * copies.
 */
inline int serve_file(int fd, const char *content_type, const char *etag = nullptr,
                      const char *filename = nullptr, bool as_attachment = true)
{
    return CGI_serve_file(fd, content_type, etag, filename, as_attachment ? 1 : 0);
}
inline int serve_file(int fd, std::string_view content_type,
                      std::optional<std::string_view> etag,
                      std::optional<std::string_view> filename, bool as_attachment = true)
{
    std::optional<std::string> t = detail::header_text(content_type);
    std::optional<std::string> e, n;
    if (etag)
        e = detail::header_text(*etag);
    if (filename)
        n = detail::header_text(*filename);
    if (!t || (etag && !e) || (filename && !n))
        return CGI_ERR_HEADER;
    return CGI_serve_file(fd, t->c_str(), e ? e->c_str() : nullptr, n ? n->c_str() : nullptr,
                          as_attachment ? 1 : 0);
}

/*
 * print_file_range - send LENGTH bytes of FD from OFFSET, as
 * CGI_print_file_range() does: 0, or EOF.
 */
inline int print_file_range(int fd, long long offset, long long length)
{
    return CGI_print_file_range(fd, offset, length);
}

/*
 * Version 1.3: pages from templates that escape each value for the place
 * it lands in (see CGI_template_parse() in norvel.h).
 *
 * template_ - a parsed template, which frees it when it goes out of scope.
 * Movable, not copyable; a moved-from object (or a default-constructed
 * one) holds none and tests false.  Parse it once and render it any
 * number of times, as a FastCGI program does before its loop:
 *
 *   auto parsed = norvel::template_::parse(page_text);
 *   if (!parsed)
 *       fputs(parsed.message.c_str(), stderr);  // "line 3, column 14: ..."
 *   norvel::view v;
 *   v.text("title", title);
 *   v.list("rows", rows, [](norvel::view &row, const Row &r) {
 *       row.text("name", r.name);
 *       row.integer("size", r.size);
 *   });
 *   norvel::content_setup("text/html; charset=utf-8");
 *   parsed.value.render(v);
 *
 * parse() reads every byte of the view (a NUL byte is text the parser
 * refuses as the C function does); load() reads the file PATH.  Both
 * return a parsed_template: the template, or an empty one and the
 * parser's message.
 *
 * render() is CGI_render(): 0, CGI_ERR_TEMPLATE (no template, a view left
 * open, or a view whose memory ran out at its creation; nothing written)
 * or EOF.
 */
struct parsed_template;
class view;

class template_ {
public:
    template_() = default;
    ~template_() { CGI_template_free(template_ptr_); }
    template_(const template_ &) = delete;
    template_ &operator=(const template_ &) = delete;
    template_(template_ &&other) noexcept : template_ptr_(other.template_ptr_)
    {
        other.template_ptr_ = nullptr;
    }
    template_ &operator=(template_ &&other) noexcept
    {
        std::swap(template_ptr_, other.template_ptr_);
        return *this;
    }

    [[nodiscard]] static parsed_template parse(std::string_view text);
    [[nodiscard]] static parsed_template load(const char *path);

    explicit operator bool() const noexcept { return template_ptr_ != nullptr; }
    const CGI_template *get() const noexcept { return template_ptr_; }

    int render(const view &values) const;

private:
    explicit template_(CGI_template *parsed) noexcept : template_ptr_(parsed) {}
    CGI_template *template_ptr_ = nullptr;
};

/*
 * parsed_template - what template_::parse() and load() give: the
 * template, tested true, or an empty template_ and the parser's message
 * (line and column, 1-based, and what was refused).
 */
struct parsed_template {
    template_ value;
    std::string message;

    explicit operator bool() const noexcept { return static_cast<bool>(value); }
};

namespace detail {

// The parser's message from ERROR, or a general one when it left none.
inline std::string parse_message(const char *error)
{
    return error[0] != '\0' ? std::string(error) : std::string("the template is refused");
}

} // namespace detail

/*
 * view - the values a template is rendered with, as CGI_view holds them;
 * freed at the end of its scope.  Movable, not copyable.
 *
 * Names go to the top level, or inside the item that list() is filling:
 *
 *   text(name, text)        a text value; the `const char *` form as the C
 *                           function takes it, the view form every byte,
 *                           a NUL byte as U+FFFD
 *   integer(name, number)   any integer type (an unsigned one beyond long
 *                           long is refused with CGI_ERR_TEMPLATE)
 *   boolean(name, truth)    true or false, which also select sections
 *   list(name, range, fn)   a list of one item per element of RANGE: FN is
 *                           called as fn(view &, element) between the
 *                           item's begin and end, and adds the item's
 *                           values (lists too) through that view
 *   list(name, range)       a list of RANGE's elements as scalars ({{.}}):
 *                           texts (anything a std::string_view is made
 *                           from), integers or booleans
 *
 * Each returns 0, CGI_ERR_TEMPLATE (a shape error: a name given as
 * nullptr) or CGI_ERR_NO_MEMORY, as the C calls do; the first failure of
 * any call is also kept, and failure() gives it (0 when every call
 * succeeded), so that a view can be built whole and checked once.  A list
 * whose element failed is still closed, with the items before it, and the
 * first failure returned.  A view whose memory ran out when it was made
 * tests false; its calls then fail with CGI_ERR_NO_MEMORY.
 */
class view {
public:
    view() noexcept : view_ptr_(CGI_view_new()) {}
    ~view() { CGI_view_free(view_ptr_); }
    view(const view &) = delete;
    view &operator=(const view &) = delete;
    view(view &&other) noexcept
        : view_ptr_(other.view_ptr_), failure_(other.failure_), last_failure_(other.last_failure_),
          failures_(other.failures_)
    {
        other.view_ptr_ = nullptr;
    }
    view &operator=(view &&other) noexcept
    {
        std::swap(view_ptr_, other.view_ptr_);
        std::swap(failure_, other.failure_);
        std::swap(last_failure_, other.last_failure_);
        std::swap(failures_, other.failures_);
        return *this;
    }

    explicit operator bool() const noexcept { return view_ptr_ != nullptr; }
    const CGI_view *get() const noexcept { return view_ptr_; }
    int failure() const noexcept { return failure_; }

    int text(const char *name, const char *text)
    {
        return kept(view_ptr_ ? CGI_view_text(view_ptr_, name, text) : CGI_ERR_NO_MEMORY);
    }
    int text(const char *name, std::string_view text)
    {
        return this->text(name, detail::nul_as_replacement(text).c_str());
    }
    int text(const char *name, const std::string &text)
    {
        return this->text(name, std::string_view(text));
    }

    int boolean(const char *name, bool truth)
    {
        return kept(view_ptr_ ? CGI_view_bool(view_ptr_, name, truth ? 1 : 0) : CGI_ERR_NO_MEMORY);
    }

    template <class Integer,
              std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>,
                               int> = 0>
    int integer(const char *name, Integer number)
    {
        if constexpr (std::is_unsigned_v<Integer> && sizeof(Integer) >= sizeof(long long)) {
            if (number > static_cast<Integer>(std::numeric_limits<long long>::max()))
                return kept(CGI_ERR_TEMPLATE);
        }
        if (view_ptr_ == nullptr)
            return kept(CGI_ERR_NO_MEMORY);
        return kept(CGI_view_integer(view_ptr_, name, static_cast<long long>(number)));
    }

    template <class Range, class Fill> int list(const char *name, const Range &range, Fill fill)
    {
        int status = begin_list(name);
        if (status != 0)
            return status;
        for (const auto &element : range) {
            status = item(fill, element);
            if (status != 0)
                break;
        }
        int closed = end_list();
        return status != 0 ? status : closed;
    }

    template <class Range> int list(const char *name, const Range &range)
    {
        int status = begin_list(name);
        if (status != 0)
            return status;
        for (const auto &element : range) {
            status = scalar(element);
            if (status != 0)
                break;
        }
        int closed = end_list();
        return status != 0 ? status : closed;
    }

private:
    CGI_view *view_ptr_;
    int failure_ = 0;      // the first
    int last_failure_ = 0; // the latest
    unsigned long failures_ = 0;

    int kept(int status) noexcept
    {
        if (status != 0) {
            if (failure_ == 0)
                failure_ = status;
            last_failure_ = status;
            failures_++;
        }
        return status;
    }

    int begin_list(const char *name)
    {
        return kept(view_ptr_ ? CGI_view_begin_list(view_ptr_, name) : CGI_ERR_NO_MEMORY);
    }
    int end_list() { return kept(CGI_view_end_list(view_ptr_)); }

    // One item of the open list, filled by FILL; a call that failed inside
    // it makes the item fail.
    template <class Fill, class Element> int item(Fill &fill, const Element &element)
    {
        int status = kept(CGI_view_begin_item(view_ptr_));
        if (status != 0)
            return status;
        unsigned long before = failures_;
        fill(*this, element);
        int failed_inside = failures_ != before ? last_failure_ : 0;
        int closed = kept(CGI_view_end_item(view_ptr_));
        return failed_inside != 0 ? failed_inside : closed;
    }

    template <class Element> int scalar(const Element &element)
    {
        if constexpr (std::is_same_v<Element, bool>)
            return boolean(nullptr, element);
        else if constexpr (std::is_integral_v<Element>)
            return integer(nullptr, element);
        else
            return text(nullptr, std::string_view(element));
    }
};

inline parsed_template template_::parse(std::string_view text)
{
    char error[512] = "";
    CGI_template *parsed = CGI_template_parse(text.data(), text.size(), error, sizeof error);
    if (parsed == nullptr)
        return {template_(), detail::parse_message(error)};
    return {template_(parsed), std::string()};
}

inline parsed_template template_::load(const char *path)
{
    char error[512] = "";
    CGI_template *parsed = CGI_template_load(path, error, sizeof error);
    if (parsed == nullptr)
        return {template_(), detail::parse_message(error)};
    return {template_(parsed), std::string()};
}

inline int template_::render(const view &values) const
{
    return CGI_render(template_ptr_, values.get());
}

/*
 * Routes, error answers and the parse functions (version 1.3).
 *
 *   static const CGI_route routes[] = {{"GET", "/notes"}, {"GET", "/notes/{id}"}};
 *   switch (norvel::route(routes)) {
 *   case 1: show(norvel::parse<long>(norvel::path_value("id").value_or(""), 1, 999)); break;
 *   case norvel::route_not_allowed: norvel::error(405); break;
 *   default: norvel::error(404); break;
 *   }
 */
constexpr int route_not_found = CGI_ROUTE_NOT_FOUND;
constexpr int route_not_allowed = CGI_ROUTE_NOT_ALLOWED;

/*
 * route - the index of the route of ROUTES (an array of {method, pattern})
 * that the request takes, or route_not_found or route_not_allowed, as
 * CGI_route_request().
 */
template <std::size_t count> [[nodiscard]] inline int route(const CGI_route (&routes)[count])
{
    return CGI_route_request(routes, static_cast<int>(count));
}
[[nodiscard]] inline int route(const CGI_route *routes, std::size_t count)
{
    return CGI_route_request(routes, static_cast<int>(count));
}

/*
 * path_value - what {NAME} or {NAME...} matched in the route taken, as
 * CGI_path_value(); an empty optional where it returns NULL.  The view is
 * valid until CGI_cleanup() or the next route().
 */
[[nodiscard]] inline std::optional<std::string_view> path_value(const char *name)
{
    return detail::optional_view(CGI_path_value(name));
}

/*
 * parse - TEXT checked as the getters check a field, as a result<T>:
 *
 *   parse<long>(text, min, max)              CGI_parse_long()
 *   parse<double>(text, min, max)            CGI_parse_double()
 *   parse<std::string_view>(text, min, max)  CGI_check_text(), the bounds
 *                                            in bytes; the value is TEXT
 *
 * A view holds its own length: a NUL byte in it is status::invalid, and
 * for the numbers an empty view status::missing.  The numbers are read
 * from a NUL-terminated copy, allocated as any std::string is.
 */
template <class T>
[[nodiscard]] result<T> parse(std::string_view text, typename detail::getter_bound<T>::type min,
                              typename detail::getter_bound<T>::type max)
{
    if constexpr (std::is_same_v<T, std::string_view>) {
        int code = CGI_check_text(text.data() != nullptr ? text.data() : "", text.size(), min, max);
        return {static_cast<status>(code), code == CGI_SUCCESS ? text : std::string_view()};
    } else {
        T value = 0;
        if (text.find('\0') != std::string_view::npos)
            return {status::invalid, value};
        std::string copy(text);
        int code = 0;
        if constexpr (std::is_same_v<T, long>)
            code = CGI_parse_long(copy.c_str(), min, max, &value);
        else
            code = CGI_parse_double(copy.c_str(), min, max, &value);
        return {static_cast<status>(code), value};
    }
}

/*
 * parse_choice - which of CHOICES TEXT is, as CGI_parse_choice(): the
 * index of the first equal one.
 */
[[nodiscard]] inline result<int> parse_choice(std::string_view text,
                                              std::initializer_list<const char *> choices)
{
    int index = 0;
    if (text.find('\0') != std::string_view::npos)
        return {status::invalid, index};
    std::string copy(text);
    int code = CGI_parse_choice(copy.c_str(), choices.begin(), static_cast<int>(choices.size()),
                                &index);
    return {static_cast<status>(code), index};
}

/*
 * error - a whole error answer for CODE, as CGI_error(): problem+json for a
 * client that prefers JSON, a small page otherwise.  The std::string_view
 * form's DETAIL ends at its first NUL byte, if any.
 */
inline int error(int code, const char *detail = nullptr)
{
    return CGI_error(code, detail);
}
inline int error(int code, std::string_view detail)
{
    std::string copy(detail);
    return CGI_error(code, copy.c_str());
}

/* end_headers - end the header block with no content type, as CGI_end_headers(). */
inline int end_headers()
{
    return CGI_end_headers();
}

} // namespace norvel

#endif /* NORVEL_HPP */
