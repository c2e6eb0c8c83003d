// The settings file: whatever bytes pont.json holds go through the decoding that loadCfg lays over
// the defaults. The decoded settings must then survive what the bridge does with them next, being
// saved and read back at the next start: the same four values, in the file's fixed layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "state/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Config cfg = defaultConfig();
    decodeCfg(bytes, cfg);
    if (cfg.Address <= 0) cfg.Address = 1;  // as loadCfg does after decoding

    fuzzcheck::checkSavedReadsBack(cfg);
    return 0;
}
