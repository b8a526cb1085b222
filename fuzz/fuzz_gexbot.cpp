// The GexBot response mapping: the fuzzer's bytes are one response body. It goes the way a served
// body goes (the lenient pass for bare NaN/Infinity, the bounded reader, the object check), then
// through every mapping an endpoint's body meets: the frame package with the body in each role,
// the state curve, the four expiry bundles, the order flow and the state greek levels.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/providers/gexbot/field_mapper.h"
#include "data/providers/gexbot/rest_client.h"
#include "fuzz_support.h"
#include "core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelko;
    GexJson doc;
    try {
        doc = read_json_text(lenient_json_text(fuzz::as_text(data, size)));
    } catch (const JsonReadError&) {
        return 0;  // the client logs it and the path fails
    }
    if (!doc.is_object()) return 0;

    // A body of the wrong shape is refused with the mapper's own error (the fetch logs it and
    // leaves that part out); anything else escaping is a finding.
    const auto refused_or_mapped = [](auto&& map) {
        try {
            map();
        } catch (const GexMapError&) {
        }
    };
    refused_or_mapped([&] { (void)build_gex_package(doc); });
    refused_or_mapped([&] { (void)build_gex_package(doc, &doc, &doc, &doc, &doc, &doc); });
    refused_or_mapped([&] { (void)map_state_curve(doc); });
    refused_or_mapped([&] { (void)build_expiry_bundle(&doc); });
    refused_or_mapped([&] { (void)build_state_expiry_bundle(&doc); });
    for (CurveKey key : CURVE_KEYS) refused_or_mapped([&] { (void)build_greek_expiry_bundle(&doc, key); });
    refused_or_mapped([&] { (void)build_state_gamma_expiry_bundle(&doc); });
    refused_or_mapped([&] { (void)map_orderflow(&doc); });
    refused_or_mapped([&] { (void)state_greek_levels(doc); });
    return 0;
}
