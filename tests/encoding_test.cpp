#include "support/cgi_fixture.h"
