// The web release that the relay serves beside its WebSocket (--web DIR):
// which file a request names, its type, which of its precompressed copies
// goes to the browser, and the validators. No sockets here; relay_main.cpp
// writes the answer.
//
// What is easy to get wrong: the path comes from the network. A request is
// taken apart into its segments and refused when any of them could leave the
// folder ("..", a leading dot, a NUL, a backslash); what is left is resolved
// with every symlink followed and must still lie inside the folder and be a
// regular file. Folders are never listed.
#ifndef QUARRYCLASH_RELAY_WEB_FILES_H
#define QUARRYCLASH_RELAY_WEB_FILES_H

#include <cstdint>
#include <map>
#include <string>

namespace qc_relay {

struct WebFile {
    std::string path;      // the file to send, resolved, inside the folder
    std::string type;      // Content-Type, of the file asked for
    std::string encoding;  // "", "br" or "gzip": Content-Encoding
    bool varies = false;   // the file has a compressed copy: Vary: Accept-Encoding
    int64_t size = 0;
    int64_t mtime = 0;     // seconds since 1970
    std::string etag;      // quoted, strong, of the bytes sent
    std::string cache_control;
};

// What the validators were made from, so that a file hashed once is not read
// again until it changes.
struct EtagEntry {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0, ctime_ns = 0;  // a write moves ctime, which no one can set back
    std::string etag;
};

struct WebRoot {
    std::string dir;  // resolved, no trailing slash
    std::map<std::string, EtagEntry> etags;
};

// False (with why) when dir is no readable folder.
bool web_root_open(WebRoot &root, const std::string &dir, std::string &why);

// The type a browser needs for a file of this name.
std::string web_content_type(const std::string &name);

// Which encodings the Accept-Encoding header takes ("br", "gzip"), with q=0
// meaning no.
bool web_accepts(const std::string &accept_encoding, const std::string &coding);

// The file for the request's path (no query), and false for 404.
bool web_find(WebRoot &root, const std::string &uri, const std::string &accept_encoding, WebFile &file);

// Whether the request's validators still match: 304 Not Modified. An
// If-None-Match is judged alone when there is one.
bool web_not_modified(const WebFile &file, const std::string &if_none_match, const std::string &if_modified_since);

// An HTTP date (RFC 9110's IMF-fixdate).
std::string web_http_date(int64_t seconds);

}  // namespace qc_relay

#endif
