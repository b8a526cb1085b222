/*
 * Renders the transform's two fields as one line of text, numbers through literal().
 */
#include "contract/futures_transform.h"

#include "core/literal.h"

namespace pelko {

std::string FuturesTransform::to_string() const {
    return "FuturesTransform(mult=" + literal(mult) + ", additive=" + literal(additive) + ")";
}

}  // namespace pelko
