#pragma once
// A PathStore over a table the test builds: counts its reads, can throw on the next read.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/charts/path_store.h"

namespace pelko::testing {

class FakePathStore final : public PathStore {
public:
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    // A table of `rows` rows one `step_s` apart from `t0_s` (epoch seconds) with the given columns.
    static std::shared_ptr<DayFrame> table(std::int64_t t0_s, std::int64_t step_s, std::size_t rows,
                                           std::vector<std::string> columns) {
        auto f = std::make_shared<DayFrame>();
        f->columns = std::move(columns);
        f->values.assign(f->columns.size(), std::vector<double>(rows, NaN));
        for (std::size_t i = 0; i < rows; ++i)
            f->index.push_back(UtcTime::from_unix(t0_s + static_cast<std::int64_t>(i) * step_s));
        return f;
    }

    std::int64_t get_count() override {
        ++count_reads;
        return count;
    }
    DayFramePtr get_full_day_level_data() override {
        ++table_reads;
        if (throw_next) {
            throw_next = false;
            throw std::runtime_error("table read failed");
        }
        return frame;
    }

    std::int64_t count = 0;
    DayFramePtr frame;
    bool throw_next = false;
    int count_reads = 0;
    int table_reads = 0;
};

}  // namespace pelko::testing
