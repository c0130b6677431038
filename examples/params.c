/*
 * params.cgi - answers with the parameters of the request, as plain text.
 *
 * Handles GET requests and POST requests whose form-encoded body may come
 * with a query string too.
 */
#include <stdio.h>

#include <norvel.h>

int main(void)
{
    int status = CGI_save_params_in_query_and_body();

    CGI_plain_setup_RFC();
    if (status != CGI_SUCCESS) {
        printf("could not read the request (status %d)\n", status);
        CGI_cleanup();
        return 0;
    }

    int count = CGI_number_of_parameters();
    printf("%d parameter%s\n", count, count == 1 ? "" : "s");
    for (int i = 0; i < count; i++) {
        char *name;
        char *value;
        CGI_get_name_value_pair(i, &name, &value);
        printf("%s = %s\n", name ? name : "(none)", value ? value : "(no value)");
    }

    const char *user = CGI_get_value("user");
    if (user != NULL)
        printf("hello, %s\n", user);

    CGI_cleanup();
    return 0;
}
