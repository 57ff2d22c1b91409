# Writes OUTPUT, a C++ source holding every translation languages.tsv lists in DIR, for
# scrpack's bundled translations (src/scrpack/bundled.h).
file(STRINGS "${DIR}/languages.tsv" rows ENCODING UTF-8)
set(arrays "")
set(entries "")
foreach(row IN LISTS rows)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 tag)
  list(GET fields 1 id)
  list(GET fields 2 name)
  list(GET fields 3 native)
  string(MAKE_C_IDENTIFIER "k_${tag}" symbol)
  file(READ "${DIR}/${tag}.lng" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "constexpr unsigned char ${symbol}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${tag}\", ${id}, \"${name}\", u8\"${native}\", Bytes(${symbol})},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cmake/embed_translations.cmake from translations/: do not edit.
#include \"bundled.h\"

namespace scrpack {

namespace {
${arrays}
template <std::size_t N>
std::string_view Bytes(const unsigned char (&b)[N]) { return {reinterpret_cast<const char*>(b), N}; }

// The native names as UTF-8 bytes.
struct Row {
    std::string_view tag;
    std::uint16_t id;
    std::string_view name;
    const char8_t* native;
    std::string_view bytes;
};
const Row kRows[] = {
${entries}};

}  // namespace

std::span<const BundledTranslation> BundledTranslations() {
    static const auto all = [] {
        static BundledTranslation list[std::size(kRows)];
        for (std::size_t i = 0; i < std::size(kRows); ++i)
            list[i] = {kRows[i].tag, kRows[i].id, kRows[i].name,
                       reinterpret_cast<const char*>(kRows[i].native), kRows[i].bytes};
        return std::span<const BundledTranslation>(list);
    }();
    return all;
}

}  // namespace scrpack
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
