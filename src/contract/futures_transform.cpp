#include "contract/futures_transform.h"

#include "utils/literal.h"

namespace pelko {

std::string FuturesTransform::to_string() const {
    return "FuturesTransform(mult=" + literal(mult) + ", additive=" + literal(additive) + ")";
}

}  // namespace pelko
