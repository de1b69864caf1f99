// What the online link does differently on Windows (online/link.cpp).
#ifndef QUARRYCLASH_LINK_WINDOWS_H
#define QUARRYCLASH_LINK_WINDOWS_H

// Copies every certificate of Windows' trusted root store ("ROOT", the one
// that certmgr shows) into the trusted store of an OpenSSL client context
// (an SSL_CTX, as libwebsockets hands it over). Returns how many it added; 0
// when the store cannot be opened, which leaves OpenSSL's own store alone
// (SSL_CERT_FILE, else its certificate folder).
int add_windows_roots(void *ssl_ctx);

// Writes text to the standard output the program was started with, if it
// had one: SDLmain has sent the C library's stdout into stdout.txt by the
// time the game runs, so a script that starts the program with a pipe would
// otherwise never see the line.
void write_first_stdout(const char *text);

#endif
