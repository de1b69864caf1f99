// The relay's address (url.h).
#include "url.h"

#include <cctype>

namespace qc_online {

// Plain ASCII ranges, so the locale has no say; ':' and '/' are left out because they end the
// host.
static bool host_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// ws://HOST[:PORT][/PATH] or wss://...; HOST a name, an IPv4 address or an
// IPv6 one in brackets. The room goes into the query, so the URL has none.
bool parse_url(const std::string &text, Url &url, std::string &why)
{
    size_t at;
    // compare clamps to the text's length, so a text shorter than the scheme just fails to match.
    if (text.compare(0, 5, "ws://") == 0) {
        at = 5;
    } else if (text.compare(0, 6, "wss://") == 0) {
        // Nothing here sets tls back to false, so the caller passes a fresh Url.
        url.tls = true;
        at = 6;
    } else {
        why = "bad URL '" + text + "': it must start with ws:// or wss://";
        return false;
    }
    size_t end = at;
    if (at < text.size() && text[at] == '[') {
        end = text.find(']', at);
        if (end == std::string::npos || end == at + 1) {
            why = "bad URL '" + text + "': an IPv6 address needs its closing ]";
            return false;
        }
        for (size_t i = at + 1; i < end; i++)
            if (!isxdigit(static_cast<unsigned char>(text[i])) && text[i] != ':' && text[i] != '.') {
                why = "bad URL '" + text + "': not an IPv6 address";
                return false;
            }
        url.host = text.substr(at + 1, end - at - 1);
        end++;
    } else {
        while (end < text.size() && host_char(text[end]))
            end++;
        url.host = text.substr(at, end - at);
    }
    if (url.host.empty() || url.host.size() > 253) {
        why = "bad URL '" + text + "': no host name";
        return false;
    }
    url.port = url.tls ? 443 : 80;
    if (end < text.size() && text[end] == ':') {
        size_t digits = ++end;
        long port = 0;
        // The bound on port stops the loop before a long run of digits can overflow: 99999999
        // stops at 99999 and is refused below.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && port <= 65535)
            port = port * 10 + (text[end++] - '0');
        if (end == digits || port < 1 || port > 65535) {
            why = "bad URL '" + text + "': the port must be a number from 1 to 65535";
            return false;
        }
        url.port = static_cast<int>(port);
    }
    url.path = end < text.size() ? text.substr(end) : "/";
    if (url.path[0] != '/') {
        why = "bad URL '" + text + "': unexpected '" + url.path.substr(0, 1) + "' after the host";
        return false;
    }
    // Bytes past ASCII fail whether char is signed (below ' ') or unsigned (above '~').
    for (char c : url.path)
        if (c <= ' ' || c > '~' || c == '?' || c == '#') {
            why = "bad URL '" + text + "': the path may hold no spaces, '?' or '#'";
            return false;
        }
    return true;
}

}  // namespace qc_online
