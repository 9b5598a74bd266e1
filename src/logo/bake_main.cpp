// Draws the logo at the sizes given and writes them as a C++ source file of byte arrays (the
// images `logo_image` hands out without drawing). Usage: pn_logo_bake OUTPUT SIZE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "logo/canvas.hpp"

// Exits with 2 for too few arguments, 1 when a size cannot be drawn or the file cannot be written,
// and 0 otherwise; the output file is opened only after every size has been drawn.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pn_logo_bake OUTPUT SIZE...\n");
        return 2;
    }
    std::string out = "// Made at build time by pn_logo_bake: the logo as draw_logo draws it.\n"
                      "#include \"logo/baked.hpp\"\n\n";
    std::vector<uint32_t> sides;
    for (int i = 2; i < argc; ++i) {
        // Base-10 parse; text that is not a number gives 0, which draw_logo raises to 16.
        const uint32_t size = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
        Result<LogoImage> image = draw_logo(size);
        if (!image) {
            std::fprintf(stderr, "pn_logo_bake: %s\n", image.error().c_str());
            return 1;
        }
        // Each array is named by the drawn side, not the argument, since draw_logo raises small
        // sizes to 16.
        sides.push_back(image->side);
        out += "static const unsigned char LOGO_" + std::to_string(image->side) + "[] = {";
        for (size_t j = 0; j < image->rgba.size(); ++j) {
            // 32 byte values per line.
            if (j % 32 == 0) out += "\n";
            out += std::to_string(image->rgba[j]) + ",";
        }
        out += "\n};\n\n";
    }
    out += "extern const BakedLogo BAKED_LOGOS[] = {\n";
    // One table entry per size, in argument order; logo_image searches this table.
    for (uint32_t side : sides) out += "    {" + std::to_string(side) + ", LOGO_" + std::to_string(side) + "},\n";
    out += "};\nextern const size_t BAKED_LOGO_COUNT = " + std::to_string(sides.size()) + ";\n";
    FILE* f = std::fopen(argv[1], "wb");
    // A short write or a failing close also counts as a failure.
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "pn_logo_bake: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
