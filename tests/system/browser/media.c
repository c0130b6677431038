/* SPDX-License-Identifier: MIT */
/*
 * media.cgi - a page with an <audio> element, and the sound it plays
 * served with CGI_serve_file(), so that the browser's range requests for
 * playing and seeking are answered 206.
 *
 *   GET media.cgi          the page
 *   GET media.cgi?sound    the file MEDIA_FILE names, as audio/wav, inline
 */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <norvel.h>

int main(void)
{
    const char *query = getenv("QUERY_STRING");
    const char *path = getenv("MEDIA_FILE");
    if (query == NULL || strcmp(query, "sound") != 0) {
        CGI_html5_setup("Media");
        CGI_html_out("<audio id=\"sound\" preload=\"metadata\" src=\"media.cgi?sound\"></audio>\n");
        CGI_html_close();
        return 0;
    }
    int fd = path != NULL ? open(path, O_RDONLY) : -1;
    int status = CGI_serve_file(fd, "audio/wav", "\"sound-1\"", "sound.wav", 0);
    if (status == CGI_ERR_FILE || status == CGI_ERR_METHOD) {
        CGI_status(status == CGI_ERR_FILE ? 404 : 405, NULL);
        CGI_content_setup("text/plain");
        CGI_html_out("no sound\n");
    }
    if (fd >= 0)
        close(fd);
    return 0;
}
