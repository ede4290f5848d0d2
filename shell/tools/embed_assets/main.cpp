// embed_assets <production-dir> <output.cpp> [--function ns::name] [--quality 0..11]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "embed.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: embed_assets <production-dir> <output.cpp> [--function ns::name] [--quality N]\n";
        return 2;
    }
    tamsa::embed::generate_options options;
    // Flags are read as flag and value pairs after the two positional arguments; a trailing flag
    // with no value is ignored, because the loop needs i + 1 < argc.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--function") options.qualified_function = argv[i + 1];
        else if (flag == "--quality") options.quality = std::atoi(argv[i + 1]);
        else {
            std::cerr << "embed_assets: unknown option " << flag << "\n";
            return 2;
        }
    }
    try {
        // Read and generation errors throw std::runtime_error and are caught below, so the tool
        // exits with 1 and a message.
        const auto files = tamsa::embed::collect_files(argv[1]);
        const auto source = tamsa::embed::generate_source(files, options);
        // Write beside and rename, so an interrupted run never leaves half a table for the compiler.
        const std::string tmp = std::string(argv[2]) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            out << source;
            // The stream state is checked after writing, so a failed open or a short write is
            // reported before the rename.
            if (!out) throw std::runtime_error("cannot write " + tmp);
        }
        // The rename happens only after the temporary file is closed at the end of the block
        // above.
        std::filesystem::rename(tmp, argv[2]);
        std::cout << "embed_assets: " << files.size() << " files\n";
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
