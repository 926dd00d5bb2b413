// Feeds arbitrary bytes to the INI reader and checks that a rewrite is stable: parsing what
// was written and writing it again gives the same bytes and the same value.
#include "files/inidocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    IniDocument doc = IniDocument::parse(bytes);
    const auto before = doc.value("Settings", "LastFolder");
    const std::string written = doc.toBytes();
    const IniDocument reread = IniDocument::parse(written);
    if (reread.toBytes() != written || reread.value("Settings", "LastFolder") != before)
        std::abort();

    doc.setValue("Settings", "LastFolder", "/data/site");
    if (IniDocument::parse(doc.toBytes()).value("Settings", "LastFolder") != "/data/site")
        std::abort();
    return 0;
}
