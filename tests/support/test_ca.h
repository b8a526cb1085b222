#pragma once
// A throw-away CA and a server certificate for 127.0.0.1 signed by it, made with the openssl tool
// into a test's temporary folder: ca.crt, server.crt and server.key. For the TLS cases of the
// outside data clients against the fake HTTPS server.

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace pelko::test {

// True when the files were made.
inline bool make_test_ca(const TempDir& dir) {
    const std::string d = dir.path().string();
    dir.write("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string cmd =
        "cd '" + d + "' && openssl req -x509" + key +
        " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Pelko Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " && openssl req" + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
        " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt"
        " -days 2 -extfile ext.cnf";
    return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace pelko::test
