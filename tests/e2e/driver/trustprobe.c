/* Asks the system about Authenticode signatures, for the signing tests:
 *   trustprobe addroot <certificate.der>   trusts the certificate as a root of this machine
 *   trustprobe verify <file>               prints WinVerifyTrust's answer for the file, 0x00000000 when trusted
 */
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static int AddRoot(const wchar_t* path) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return 2;
    /* Static, so 64 KiB is not placed on the stack; fread takes at most that much of the file. */
    static BYTE der[65536];
    const size_t size = fread(der, 1, sizeof der, f);
    fclose(f);
    /* Exit codes: 2 when the file cannot be opened, 3 when the machine's Root store cannot be
       opened, 1 when adding fails, 0 when the certificate was added. */
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return 3;
    /* With REPLACE_EXISTING, adding a certificate that is already there still succeeds, so the
       step can run twice. */
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, (DWORD)size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    CertCloseStore(store, 0);
    printf("%s\n", added ? "added" : "failed");
    return added ? 0 : 1;
}

static int Verify(const wchar_t* path) {
    WINTRUST_FILE_INFO file;
    ZeroMemory(&file, sizeof file);
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data;
    ZeroMemory(&data, sizeof data);
    data.cbStruct = sizeof data;
    /* No window is shown and no revocation is looked up, so the answer depends only on the file
       and the certificates on the machine. */
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    const LONG status = WinVerifyTrust(NULL, &action, &data);
    /* The second call, with CLOSE, releases the state the VERIFY call kept; the printed status is
       still the first call's. */
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(NULL, &action, &data);
    /* Always exits with 0, so a test reads the verdict from the printed value. */
    printf("0x%08lx\n", (unsigned long)status);
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"addroot") == 0) return AddRoot(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"verify") == 0) return Verify(argv[2]);
    fprintf(stderr, "usage: trustprobe addroot <certificate.der> | verify <file>\n");
    return 2;
}
