// The CA certificates installed in Windows for the download's CA file: the system stores "CA"
// and "ROOT", X.509 entries only (a PKCS #7 entry is no certificate of its own), trusted for
// server authentication (an entry that limits its uses must name it), and of these only the CA
// certificates (basic constraints say so; a root without the extension counts as one).
//
// Windows builds only; elsewhere this unit compiles to nothing.
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "managers/download_trust.h"

namespace pelko {
namespace {

bool trusted_for_server_auth(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size)) return false;
    std::vector<BYTE> buffer(size);
    auto* usage = reinterpret_cast<PCERT_ENHKEY_USAGE>(buffer.data());
    SetLastError(0);
    if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
    // An empty list is "every use" when the call says it found none, else "no use at all".
    if (usage->cUsageIdentifier == 0) return GetLastError() == static_cast<DWORD>(CRYPT_E_NOT_FOUND);
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        if (std::string(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_SERVER_AUTH) return true;
    return false;
}

bool is_ca_certificate(PCCERT_CONTEXT cert) {
    CERT_INFO* info = cert->pCertInfo;
    PCERT_EXTENSION ext = CertFindExtension(szOID_BASIC_CONSTRAINTS2, info->cExtension, info->rgExtension);
    if (ext == nullptr) {
        // Without basic constraints only a self-issued certificate (a root) is taken as a CA.
        return CertCompareCertificateName(X509_ASN_ENCODING, &info->Subject, &info->Issuer) != FALSE;
    }
    CERT_BASIC_CONSTRAINTS2_INFO constraints{};
    DWORD size = sizeof constraints;
    if (!CryptDecodeObject(X509_ASN_ENCODING, szOID_BASIC_CONSTRAINTS2, ext->Value.pbData, ext->Value.cbData, 0,
                           &constraints, &size))
        return false;
    return constraints.fCA != FALSE;
}

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};

}  // namespace

std::vector<std::string> windows_ca_certificates() {
    std::vector<std::string> out;
    for (const wchar_t* name : {L"CA", L"ROOT"}) {
        std::unique_ptr<void, StoreCloser> store(CertOpenSystemStoreW(0, name));
        if (!store) throw std::runtime_error("cannot open the certificate store");
        PCCERT_CONTEXT cert = nullptr;
        while ((cert = CertEnumCertificatesInStore(static_cast<HCERTSTORE>(store.get()), cert)) != nullptr) {
            if ((cert->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
            if (!trusted_for_server_auth(cert) || !is_ca_certificate(cert)) continue;
            out.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
        }
    }
    return out;
}

}  // namespace pelko

#endif
