#include <cstdio>

#include "version.h"

int main() {
    std::printf("%s: the window is not built yet.\n", pelko::APP_NAME);
    return 0;
}
