#include "link_windows.h"

// wincrypt.h before OpenSSL's headers: it defines names such as X509_NAME
// that OpenSSL's own headers undefine again once they see it.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

// SDLmain's WinMain reopens stdout onto stdout.txt, which closes the handle
// the program was started with. Static initialisation runs before WinMain,
// so a copy made here outlives that. Null when there was none (started from
// Explorer, say).
HANDLE copy_first_stdout()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE copy = nullptr;
    if (out && out != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        copy = nullptr;
    return copy;
}

const HANDLE first_stdout = copy_first_stdout();

}  // namespace

void write_first_stdout(const char *text)
{
    if (!first_stdout)
        return;
    DWORD written = 0;
    // a closed pipe or a console handle of no console: nothing to be done
    WriteFile(first_stdout, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

int add_windows_roots(void *ssl_ctx)
{
    X509_STORE *store = SSL_CTX_get_cert_store(static_cast<SSL_CTX *>(ssl_ctx));
    if (!store)
        return 0;
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots)
        return 0;
    int added = 0;
    const CERT_CONTEXT *cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(roots, cert)) != nullptr) {
        if (cert->dwCertEncodingType != X509_ASN_ENCODING || cert->cbCertEncoded == 0)
            continue;
        const unsigned char *der = cert->pbCertEncoded;
        X509 *x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509)
            continue;  // one the store holds but OpenSSL cannot read: not trusted
        // one already there (SSL_CERT_FILE may name the same) is no error
        if (X509_STORE_add_cert(store, x509))
            ++added;
        X509_free(x509);
    }
    CertCloseStore(roots, 0);
    return added;
}
