// The translations of the setup's texts that scrpack ships (translations/ in the source tree,
// built into the program), for build --languages.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace scrpack {

struct BundledTranslation {
    std::string_view tag;  // de, pt-BR, zh-TW, ...
    std::uint16_t id;      // the Windows language identifier
    std::string_view name, nativeName;
    std::string_view bytes;  // the .lng file: UTF-8 with a byte-order mark
};

std::span<const BundledTranslation> BundledTranslations();

}  // namespace scrpack
