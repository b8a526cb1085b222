// The GexBot response mapping: the fuzzer's bytes are one response body. It goes the way a served
// body goes (the lenient pass for bare NaN/Infinity, the bounded reader, the object check), then
// through every mapping an endpoint's body meets: the frame package with the body in each role,
// the state curve, the four expiry bundles, the order flow and the state greek levels. A body of
// the wrong shape may only be refused with the mapper's own error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/providers/gexbot/field_mapper.h"
#include "data/providers/gexbot/rest_client.h"
#include "fuzz_support.h"
#include "utils/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelko;
    GexJson doc;
    try {
        doc = read_json_text(lenient_json_text(fuzz::as_text(data, size)));
    } catch (const JsonReadError&) {
        return 0;  // the client logs it and the path fails
    }
    if (!doc.is_object()) return 0;

    try {
        (void)build_gex_package(doc);
    } catch (const GexMapError&) {
    }
    try {
        (void)build_gex_package(doc, &doc, &doc, &doc, &doc, &doc);
    } catch (const GexMapError&) {
    }
    try {
        (void)map_state_curve(doc);
    } catch (const GexMapError&) {
    }
    (void)build_expiry_bundle(&doc);
    (void)build_state_expiry_bundle(&doc);
    for (CurveKey key : CURVE_KEYS) (void)build_greek_expiry_bundle(&doc, key);
    (void)build_state_gamma_expiry_bundle(&doc);
    (void)map_orderflow(&doc);
    try {
        (void)state_greek_levels(doc);
    } catch (const GexMapError&) {
    }
    return 0;
}
