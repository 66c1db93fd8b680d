// The texture scan on code and data it was not made with: big-endian MIPS ELF files named by
// GRAINPEEK_BENCH_ELF (paths separated by ':'), such as Debian's libc6-mips-cross libraries
// (`apt-get download libc6-mips-cross`, then `dpkg-deb -x`). Other compilers, position-
// independent code, other tables: none of it holds a texture.
//
// - texture_scan/elf: "text_regions_per_MiB" is the regions listed in the files' .text
//   sections, per MiB of them (meant to be 0, as for the ROMs' code), "rodata_regions_per_MiB"
//   the same for their .rodata (constants, tables and strings; some of them laid out in rows).
//   GRAINPEEK_BENCH_LIST=1 prints each region with its file and section.
// Skips, saying so, when GRAINPEEK_BENCH_ELF is not set.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "sys/file.h"
#include "texscan/texscan.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t be32(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                              : 0;
}
uint32_t be16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? uint32_t(b[at]) << 8 | b[at + 1] : 0; }

// The bytes of the section `name` of a 32-bit big-endian ELF file; empty when there is none.
Bytes elf_section(const Bytes& elf, const char* name) {
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7F" "ELF\x01\x02", 6) != 0) return {};
    const uint32_t table = be32(elf, 32), entry = be16(elf, 46), count = be16(elf, 48), names = be16(elf, 50);
    const size_t names_at = be32(elf, size_t(table) + size_t(names) * entry + 16);
    for (uint32_t i = 0; i < count; i++) {
        const size_t header = size_t(table) + size_t(i) * entry;
        const size_t name_at = names_at + be32(elf, header);
        const size_t offset = be32(elf, header + 16), size = be32(elf, header + 20);
        if (be32(elf, header + 4) != 1 || name_at >= elf.size() || offset + size > elf.size()) continue;  // PROGBITS only
        if (std::strncmp(reinterpret_cast<const char*>(elf.data() + name_at), name, elf.size() - name_at) == 0)
            return Bytes(elf.begin() + long(offset), elf.begin() + long(offset + size));
    }
    return {};
}

void texture_scan_elf(benchmark::State& state) {
    const char* list = std::getenv("GRAINPEEK_BENCH_ELF");
    if (!list || !*list) {
        state.SkipWithError("GRAINPEEK_BENCH_ELF names no MIPS ELF files");
        return;
    }
    const bool print = std::getenv("GRAINPEEK_BENCH_LIST") != nullptr;
    double text_bytes = 0, rodata_bytes = 0, text_regions = 0, rodata_regions = 0;
    for (auto _ : state) {
        std::string paths = list;
        for (size_t from = 0; from <= paths.size();) {
            const size_t to = std::min(paths.find(':', from), paths.size());
            const std::string path = paths.substr(from, to - from);
            from = to + 1;
            FileBuffer file = load_file(path.c_str(), false, 0x00);
            if (!file) continue;
            const Bytes elf(file.data(), file.data() + file.size);
            for (const char* section : {".text", ".rodata"}) {
                const Bytes bytes = elf_section(elf, section);
                const std::vector<FoundTexture> found = texture_scan(bytes);
                const bool text = section[1] == 't';
                (text ? text_bytes : rodata_bytes) += double(bytes.size());
                (text ? text_regions : rodata_regions) += double(found.size());
                if (print)
                    for (const FoundTexture& t : found)
                        std::fprintf(stderr, "%s %s %08X %s %ux%u %.2f\n", path.c_str(), section, t.offset,
                                     codec_name(t.codec), t.width, t.height, double(t.score));
            }
        }
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["text_MiB"] = text_bytes / mib;
    state.counters["rodata_MiB"] = rodata_bytes / mib;
    state.counters["text_regions_per_MiB"] = text_bytes ? text_regions / (text_bytes / mib) : 0;
    state.counters["rodata_regions_per_MiB"] = rodata_bytes ? rodata_regions / (rodata_bytes / mib) : 0;
}
BENCHMARK(texture_scan_elf)->Name("texture_scan/elf")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
