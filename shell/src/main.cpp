// The process entry: nothing but the shell's start function.
#include "app.hpp"

namespace tamsa::generated {
const tamsa::asset_table& dist_assets();
}

int main() { return tamsa::start(tamsa::generated::dist_assets()); }
