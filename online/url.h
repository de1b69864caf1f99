// A relay's address as the programs take it on their command line:
// ws://HOST[:PORT][/PATH] or wss://..., HOST a name, an IPv4 address or an
// IPv6 one in brackets. Shared by the desktop's link and the page's.
#ifndef QUARRYCLASH_ONLINE_URL_H
#define QUARRYCLASH_ONLINE_URL_H

#include <string>

namespace qc_online {

struct Url {
    bool tls = false;
    std::string host;
    int port = 0;
    std::string path;
};

// False, with why (one line naming the URL), for anything else. The room
// goes into the query, so the URL has none.
bool parse_url(const std::string &text, Url &url, std::string &why);

}  // namespace qc_online

#endif
