// The build's recorder of the shipped demo day: pelko_make_sample --output FILE [--seed N].
// Prints one line with the rows written and the time taken; exits 1 on any failure.
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include "controllers/sample_day_recorder.h"

int main(int argc, char** argv) {
    pelko::SampleDayOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--output" && i + 1 < argc) {
            options.output = argv[++i];
        } else if (a == "--seed" && i + 1 < argc) {
            try {
                options.seed = std::stoull(argv[++i]);
            } catch (const std::exception&) {
                std::cerr << "pelko_make_sample: --seed takes a whole number\n";
                return 2;
            }
        } else {
            std::cerr << "usage: pelko_make_sample --output FILE [--seed N]\n";
            return 2;
        }
    }
    if (options.output.empty()) {
        std::cerr << "usage: pelko_make_sample --output FILE [--seed N]\n";
        return 2;
    }
    // The road logs a line per frame at INFO; only trouble is worth printing here.
    spdlog::set_level(spdlog::level::warn);
    QCoreApplication app(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    try {
        const pelko::SampleDayResult r = pelko::record_sample_day(options);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << "pelko_make_sample: " << r.rows << " rows (seed " << options.seed << ") into "
                  << r.file.string() << " in " << s << " s\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pelko_make_sample: " << e.what() << "\n";
        return 1;
    }
}
