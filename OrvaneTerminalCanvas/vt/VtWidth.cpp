#include "VtWidth.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <mutex>
#include <vector>

namespace orvane::vt {
namespace {

constexpr char32_t kLimit = 0x110000;

// Two bits per code point: 0, 1 or 2 columns.
std::vector<std::uint8_t> buildTable() {
    std::vector<std::uint8_t> table(kLimit / 4, 0x55); // every code point one column by default
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8) return table;
    locale_t previous = uselocale(utf8); // per thread: leaves the process locale alone
    for (char32_t cp = 0; cp < kLimit; ++cp) {
        int w = ::wcwidth(static_cast<wchar_t>(cp));
        // Unassigned and control code points draw as one column; controls never reach here.
        std::uint8_t bits = w == 0 ? 0 : w == 2 ? 2 : 1;
        if (bits == 1) continue;
        auto& byte = table[cp >> 2];
        int shift = (cp & 3) * 2;
        byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (bits << shift));
    }
    uselocale(previous);
    freelocale(utf8);
    return table;
}

} // namespace

int charWidth(char32_t cp) {
    if (cp < 0x300) return 1; // Latin, below the first combining block
    if (cp >= kLimit) return 1;
    static const std::vector<std::uint8_t> table = buildTable();
    return (table[cp >> 2] >> ((cp & 3) * 2)) & 3;
}

} // namespace orvane::vt
