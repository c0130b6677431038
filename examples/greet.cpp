// SPDX-License-Identifier: MIT
/*
 * greet.cgi - the C++ interface: greets the user named in the form, lists
 * every parameter it received and links to a greeting for the next name.
 *
 * Everything that comes from the request reaches the page through
 * norvel::write_html_escaped(); the link's name is percent-encoded first.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./greet.cgi '/greet.cgi?user=Ann+%26+Bob&x'
 */
#include <norvel.hpp>

int main()
{
    // Once under CGI; request after request as a FastCGI responder.
    while (CGI_accept() > 0) {
        norvel::request request;                      // CGI_cleanup() at the end of each
        norvel::status status = request.load_query_and_body();

        CGI_html_setup_RFC("Greetings");
        CGI_html_out("<meta charset=\"utf-8\">\n");
        if (status != norvel::status::success) {
            CGI_html_out("<p>The request could not be read (status %d).</p>\n",
                         static_cast<int>(status));
            CGI_html_close();
            continue;
        }

        std::string_view user = request.value("user").value_or("stranger");
        CGI_html_out("<p>Hello, ");
        norvel::write_html_escaped(user);
        CGI_html_out("!</p>\n<ul>\n");
        for (auto [name, value] : request.parameters()) {
            CGI_html_out("<li>");
            norvel::write_html_escaped(name);
            if (value) {                              // a pair without "=" has none
                CGI_html_out(" = ");
                norvel::write_html_escaped(*value);
            }
            CGI_html_out("</li>\n");
        }
        CGI_html_out("</ul>\n");

        if (std::optional<std::string> next = norvel::encode(std::string(user) + " junior")) {
            CGI_html_out("<p><a href=\"greet.cgi?user=");
            norvel::write_html_escaped(*next);
            CGI_html_out("\">Greet the next one</a></p>\n");
        }
        CGI_html_close();
    }
    return 0;
}
