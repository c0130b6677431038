// SPDX-License-Identifier: MIT
// Sends COUNT requests for the W4 page to the FastCGI responder on a Unix
// socket, in turn on one kept connection, and writes the first answer to
// standard output: norvel-bench-fcgi-client SOCKET COUNT QUERY [few]
// Each request carries what nginx's fastcgi_params sends (20 parameters),
// or with "few" only the 4 the page needs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fastcgi_client.h"

namespace fcgi = norvel_run::fastcgi;

int main(int argc, char **argv)
{
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "few")) {
        fputs("usage: norvel-bench-fcgi-client SOCKET COUNT QUERY [few]\n", stderr);
        return 2;
    }
    int fd = fcgi::connect_to(std::string("unix:") + argv[1]);
    if (fd < 0) {
        perror("norvel-bench-fcgi-client: connect");
        return 1;
    }
    long count = atol(argv[2]);
    // What nginx's fastcgi_params sends for the request, and the request
    // headers wrk's requests carry.
    std::string uri = std::string("/page?") + argv[3];
    fcgi::Pairs variables = {{"QUERY_STRING", argv[3]},
                             {"REQUEST_METHOD", "GET"},
                             {"CONTENT_TYPE", ""},
                             {"CONTENT_LENGTH", ""},
                             {"SCRIPT_NAME", "/page"},
                             {"REQUEST_URI", uri},
                             {"DOCUMENT_URI", "/page"},
                             {"DOCUMENT_ROOT", "/srv/www"},
                             {"SERVER_PROTOCOL", "HTTP/1.1"},
                             {"REQUEST_SCHEME", "http"},
                             {"GATEWAY_INTERFACE", "CGI/1.1"},
                             {"SERVER_SOFTWARE", "nginx/1.26.3"},
                             {"REMOTE_ADDR", "127.0.0.1"},
                             {"REMOTE_PORT", "51234"},
                             {"REMOTE_USER", ""},
                             {"SERVER_ADDR", "127.0.0.1"},
                             {"SERVER_PORT", "8080"},
                             {"SERVER_NAME", "localhost"},
                             {"REDIRECT_STATUS", "200"},
                             {"HTTP_HOST", "127.0.0.1:8080"}};
    if (argc == 5)
        variables = {{"REQUEST_METHOD", "GET"},
                     {"QUERY_STRING", argv[3]},
                     {"SCRIPT_NAME", "/page"},
                     {"SERVER_PROTOCOL", "HTTP/1.1"}};
    fcgi::Reader reader(fd);
    for (long i = 0; i < count; i++) {
        fcgi::send_bytes(fd, fcgi::request(1, variables, "", true));
        fcgi::Reply reply = fcgi::read_reply(reader, 1, 10000);
        if (!reply.ended) {
            fprintf(stderr, "norvel-bench-fcgi-client: request %ld got no answer\n", i + 1);
            return 1;
        }
        if (i == 0)
            fwrite(reply.out.data(), 1, reply.out.size(), stdout);
    }
    close(fd);
    return 0;
}
