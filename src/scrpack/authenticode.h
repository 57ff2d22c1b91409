// The Authenticode signature of a Windows program, as `scrpack info` describes it: who signed,
// when a time-stamping authority saw the signature, and whether the signed bytes are still the
// ones the signature names. Neither the signature's cryptography nor the certificate chain is
// checked: a matching digest says the file is unchanged only if the signature itself is genuine.
#pragma once

#include <optional>
#include <string>

#include "common/bytes.h"

namespace scrpack {

struct SignatureInfo {
    bool present = false;  // the image names a certificate table
    // The signer's certificate subject, most specific attribute first (RFC 4514), UTF-8.
    std::string subject;
    // UTC, "2026-12-12T10:20:30Z": an RFC 3161 token's genTime, or a countersignature's signingTime.
    std::optional<std::string> timestamp;
    std::string digestAlgorithm;  // "SHA-256", "SHA-1", ..., or the dotted identifier
    // The image's Authenticode digest equals the signed one; unset for an algorithm not computed here.
    std::optional<bool> digestMatches;
    // What could not be read; the other fields then hold what was read before.
    std::string problem;
};

// Reads the first signature of the image (nested ones are not followed). Whatever the image
// holds, the answer comes back: what cannot be read is told in problem.
SignatureInfo ReadSignature(ByteSource& image);

}  // namespace scrpack
