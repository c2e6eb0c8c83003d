// trustca <certificate.pem>: adds the certificate to CurrentUser\Root. Exit 0 on success, 1 when the
// file cannot be read or decoded, 2 when the store refuses it.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "common/files.h"
#include "common/winstr.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 1;
    const auto pem = readFile(narrow(argv[1]));
    if (!pem) return 1;
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr))
        return 1;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem->data(), static_cast<DWORD>(pem->size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
        return 1;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!root) return 2;
    const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(der.data()), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added ? 0 : 2;
}
